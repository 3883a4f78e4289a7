// The next page: rel="next" first, then the links scored part by part.
#include "acquire/NextPage.h"

#include "acquire/WebAddress.h"
#include "text/TextParts.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <utility>

namespace {

// Points of each part. A word in the text is the surest sign; a symbol alone is weaker (it also
// marks "last" in some pagers); a page number one up is strong enough together with a number
// as the text or a pager, but not alone: an article's address with the next article's number
// is not the next page of it.
constexpr int NextWordInText = 50;
// Equal to NextPageThreshold, so a link whose whole text is "»" still passes by itself, but any
// negative part sinks it: with a page number going down it has 30 - 25 = 5.
constexpr int NextSymbolText = 30;
constexpr int NextInHints = 25;
constexpr int PagerAround = 15;
// Kept below NextPageThreshold (30) so that it can't decide alone. With the number as the text it
// makes 25 + 10 = 35, with a pager around it 25 + 15 = 40.
constexpr int NumberOneUp = 25;
constexpr int NumberFurtherUp = 10;
constexpr int NumberDown = -25;
constexpr int NumberAsText = 10;
// Must outweigh NextWordInText: a text holding both 上一页 and 下一页 ends at 50 - 60 = -10 and can't
// win on its words.
constexpr int OtherWayInText = -60;
constexpr int OtherWayInHints = -40;
constexpr int GenericWord = -30;
constexpr int LongText = -40;
constexpr std::size_t LongTextCharacters = 30;

// Looked for as substrings, in the link's text after its blanks are removed and in its hints as
// they are. The earliest entry that matches is the one named in the explanation.
constexpr std::array<std::string_view, 8> NextWords = {"下一页", "下页", "下一頁", "下頁",
                                                       "后页",   "後頁", "下一张", "下一張"};
constexpr std::array<std::string_view, 18> OtherWayWords = {
    "上一页", "上页", "上一頁", "上頁",   "前页",   "前頁", "首页", "首頁", "尾页",
    "尾頁",   "末页", "末頁",   "上一张", "上一張", "评论", "評論", "回复", "回覆"};
// Texts made of these alone point onwards.
constexpr std::array<std::string_view, 10> NextSymbols = {
    "\u00BB", "\u203A", ">", "\u2192", "\uFF1E", "\u27E9", "\u3009", "\u25B6", "\u25BA", "\u21D2"};
// These anywhere in a text point back.
constexpr std::array<std::string_view, 3> BackSymbols = {"\u00AB", "\u2039", "\u2190"};
// Texts made of these alone point back.
constexpr std::array<std::string_view, 6> BackOnlySymbols = {"<",      "\uFF1C", "\u27E8",
                                                             "\u3008", "\u25C0", "\u25C4"};
// Words that lead to more of something, not to the next page; "more" is a word of its own.
constexpr std::array<std::string_view, 3> GenericWords = {"更多", "閱讀全文", "阅读全文"};
// What the class or id of a pager holds.
constexpr std::array<std::string_view, 17> PagerNames = {
    "pagination", "pager",    "paging",    "page-nav",  "page_nav",  "pagenav",
    "pages",      "pagelist", "page-list", "page_list", "pagebar",   "page-numbers",
    "pagelink",   "fenye",    "fanye",     "nav-links", "page-links"};

// One reason for or against a link: the wording that Explained() shows and the points that Sum()
// adds. Several parts, or none, may belong to a link.
struct Part {
    std::string what;
    int points;
};

bool Contains(std::string_view Text, std::string_view Piece) {
    return Text.find(Piece) != std::string_view::npos;
}

// The order of Pieces decides which match is returned, not the position in Text. The pointer leads
// into Pieces itself, so the array must outlive its use; the constant tables here do.
template <std::size_t N>
const std::string_view* FirstIn(std::string_view Text,
                                const std::array<std::string_view, N>& Pieces) {
    for (const std::string_view& piece : Pieces)
        if (Contains(Text, piece))
            return &piece;
    return nullptr;
}

// The runs of ASCII letters and digits of Text (already in lower case).
std::vector<std::string_view> Words(std::string_view Text) {
    // The words are views into Text and own nothing, so the caller has to keep the underlying
    // string alive as long as it uses them.
    std::vector<std::string_view> words;
    std::size_t begin = std::string_view::npos;
    for (std::size_t i = 0; i <= Text.size(); ++i) {
        // A blank imagined after the end closes a word that runs up to the last character. Bytes
        // of Chinese characters are no ASCII letters either, so "第2页next" gives "2" and "next".
        const char c = i < Text.size() ? Text[i] : ' ';
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum && begin == std::string_view::npos)
            begin = i;
        if (!alnum && begin != std::string_view::npos) {
            words.push_back(Text.substr(begin, i - begin));
            begin = std::string_view::npos;
        }
    }
    return words;
}

bool StartsWith(std::string_view S, std::string_view Prefix) {
    return S.substr(0, Prefix.size()) == Prefix;
}
bool EndsWith(std::string_view S, std::string_view Suffix) {
    return S.size() >= Suffix.size() && S.substr(S.size() - Suffix.size()) == Suffix;
}

// "next", "nextpage", "page-next" (a word of its own), but not "context".
bool SaysNext(std::string_view Word, bool InNames) {
    // In visible text only the whole word counts. Class and id names are often glued together, so
    // there "nextpage" and "pagenext" count as well.
    if (!InNames)
        return Word == "next";
    return StartsWith(Word, "next") || (EndsWith(Word, "next") && !EndsWith(Word, "context"));
}

bool SaysOtherWay(std::string_view Word) {
    // "prev" and "comment" are prefixes, which takes in "previous" and "comments"; "first" and
    // "last" have to be the whole word.
    return StartsWith(Word, "prev") || Word == "first" || Word == "last" ||
           StartsWith(Word, "comment");
}

// Text without its blanks.
std::string Compact(std::string_view Text) {
    std::string out;
    for (const char c : Text)
        if (c != ' ')
            out += c;
    return out;
}

// Text is nothing but pieces of Symbols (and is not empty).
template <std::size_t N>
bool OnlySymbols(std::string_view Text, const std::array<std::string_view, N>& Symbols) {
    // Without this an empty text, such as that of a picture link with no alt text, would pass the
    // loop below and score as an arrow.
    if (Text.empty())
        return false;
    // Each round cuts one symbol off the front, so ">>" takes two rounds. This ends only because
    // no entry of the symbol tables is empty; an empty one would match forever without shortening
    // Text.
    while (!Text.empty()) {
        const auto found = std::find_if(Symbols.begin(), Symbols.end(),
                                        [&](std::string_view s) { return StartsWith(Text, s); });
        if (found == Symbols.end())
            return false;
        Text.remove_prefix(found->size());
    }
    return true;
}

std::size_t Characters(std::string_view Text) {
    return static_cast<std::size_t>(std::count_if(Text.begin(), Text.end(), [](char c) {
        // Every byte but the UTF-8 continuation bytes (10xxxxxx) starts a character, so 下一页 counts
        // as 3, not as its 9 bytes. A limit in bytes would hit Chinese texts much sooner than
        // English ones.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Adds at most one part from each of four independent groups: onwards, other way, generic word,
// length. Within a group the first match ends the search, so a text saying "next" twice, or in two
// languages, isn't paid twice.
void ScoreText(const PageLink& Link, std::vector<Part>& Parts) {
    // Has to stay a named local: the views in words point into it.
    const std::string text = LowerAscii(Link.Text);
    const std::string compact = Compact(text);
    const std::vector<std::string_view> words = Words(text);
    const auto any = [&](auto test) { return std::any_of(words.begin(), words.end(), test); };
    if (const std::string_view* word = FirstIn(compact, NextWords))
        Parts.push_back({"text " + std::string(*word), NextWordInText});
    else if (any([](std::string_view w) { return SaysNext(w, false); }))
        Parts.push_back({"text next", NextWordInText});
    else if (OnlySymbols(compact, NextSymbols))
        Parts.push_back({"text " + compact, NextSymbolText});

    // Tested whatever the group above found, so that a contradicting text loses its points again.
    // "last »" gets nothing above, as it isn't made of symbols alone, and -60 here.
    if (const std::string_view* word = FirstIn(compact, OtherWayWords))
        Parts.push_back({"text " + std::string(*word), OtherWayInText});
    else if (const std::string_view* symbol = FirstIn(compact, BackSymbols))
        Parts.push_back({"text " + std::string(*symbol), OtherWayInText});
    else if (OnlySymbols(compact, BackOnlySymbols))
        Parts.push_back({"text " + compact, OtherWayInText});
    else if (const auto w = std::find_if(words.begin(), words.end(), SaysOtherWay);
             w != words.end())
        Parts.push_back({"text " + std::string(*w), OtherWayInText});

    if (const std::string_view* word = FirstIn(compact, GenericWords))
        Parts.push_back({"text " + std::string(*word), GenericWord});
    else if (any([](std::string_view w) { return w == "more"; }))
        Parts.push_back({"text more", GenericWord});

    // Exactly 30 characters are still free of the penalty. Past that, a sentence that happens to
    // contain "next" falls to 50 - 40 = 10.
    if (Characters(Link.Text) > LongTextCharacters)
        Parts.push_back({"long text", LongText});
}

void ScoreNames(const PageLink& Link, std::vector<Part>& Parts) {
    // Hyphens and underscores separate words, so a class "page-next" gives "page" and "next".
    // Upper-case letters would separate too; the hints arrive in lower case from PageLinks.
    const std::vector<std::string_view> words = Words(Link.Hints);
    const auto next = std::find_if(words.begin(), words.end(),
                                   [](std::string_view w) { return SaysNext(w, true); });
    if (next != words.end())
        Parts.push_back({"named " + std::string(*next), NextInHints});
    else if (const std::string_view* word = FirstIn(Link.Hints, NextWords))
        // Only a title or a label holds such words: the text of a picture button.
        Parts.push_back({"titled " + std::string(*word), NextWordInText});

    // Independent of the search above: a link named both "next" and "prev" gets 25 - 40 = -15.
    const auto back = std::find_if(words.begin(), words.end(), SaysOtherWay);
    if (back != words.end())
        Parts.push_back({"named " + std::string(*back), OtherWayInHints});
    else if (const std::string_view* word = FirstIn(Link.Hints, OtherWayWords))
        Parts.push_back({"titled " + std::string(*word), OtherWayInHints});

    // Paid once, however many pager names the surrounding elements hold.
    if (const std::string_view* pager = FirstIn(Link.ParentHints, PagerNames))
        Parts.push_back({"in a " + std::string(*pager), PagerAround});
}

bool AllDigits(std::string_view Text) {
    // all_of is true for an empty range, so emptiness is tested apart; the callers hand the text
    // to std::stoll, which throws when there are no digits.
    return !Text.empty() &&
           std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void ScoreNumber(const PageLink& Link, std::string_view Page, std::vector<Part>& Parts) {
    const std::optional<PageNumberStep> step = PageNumberStepBetween(Page, Link.Address);
    if (!step)
        return;
    // The step is never 0, because PageNumberStepBetween refuses equal numbers. A negative one
    // brings its own minus sign, so only the plus has to be added.
    std::string signedStep = std::to_string(step->Step);
    if (step->Step > 0)
        signedStep.insert(0, 1, '+');
    if (step->Step == 1)
        Parts.push_back({"page number +1", NumberOneUp});
    else if (step->Step > 1)
        Parts.push_back({"page number " + signedStep, NumberFurtherUp});
    else
        Parts.push_back({"page number " + signedStep, NumberDown});
    // The limit of 18 digits must be tested before std::stoll, which throws on a value too big for
    // long long. On page 3, a link "4" in a pager gets 25 + 10 + 15 = 50 and so beats "5" with 10
    // + 10 + 15 = 35.
    if (step->Step > 0 && AllDigits(Link.Text) && Link.Text.size() <= 18 &&
        std::stoll(Link.Text) == step->Number)
        Parts.push_back({"numbered " + Link.Text, NumberAsText});
}

int Sum(const std::vector<Part>& Parts) {
    int sum = 0;
    for (const Part& part : Parts)
        sum += part.points;
    return sum;
}

std::string Explained(int Score, const std::vector<Part>& Parts) {
    std::string why = "score " + std::to_string(Score);
    for (std::size_t i = 0; i < Parts.size(); ++i) {
        why += i == 0 ? ": " : ", ";
        why += Parts[i].what;
        // std::to_string writes the minus but no plus, so a gain reads "in a pager +15" and a loss
        // "long text -40".
        why += Parts[i].points >= 0 ? " +" : " ";
        why += std::to_string(Parts[i].points);
    }
    return why;
}

bool HasRelNext(std::string_view Rel) {
    // rel may list several values, so "nofollow next" counts too.
    const std::vector<std::string_view> words = Words(Rel);
    return std::find(words.begin(), words.end(), "next") != words.end();
}

// A link that may be the next page at all: a page of the same site, not this one.
bool MayBeNext(const PageLink& Link, const QUrl& Page, std::string_view PageNormal) {
    const QUrl url = UrlAsBrowsersSend(Link.Address, "UTF-8");
    return IsWebUrl(url) && SameSite(url, Page) && !PathIsPicture(url) &&
           NormalPageAddress(Link.Address) != PageNormal;
}

// Tokens of an address: runs of digits and runs of anything else.
std::vector<std::string_view> NumberTokens(std::string_view S) {
    // "list_12.html" gives "list_", "12" and ".html". The tokens are views into S and, put
    // together, are S again; an empty S gives none.
    std::vector<std::string_view> tokens;
    std::size_t begin = 0;
    for (std::size_t i = 1; i <= S.size(); ++i) {
        const auto digit = [&](std::size_t at) { return S[at] >= '0' && S[at] <= '9'; };
        // The test for the end comes first, since digit(i) would read past S there.
        if (i == S.size() || digit(i) != digit(i - 1)) {
            tokens.push_back(S.substr(begin, i - begin));
            begin = i;
        }
    }
    return tokens;
}

std::optional<long long> NumberOf(std::string_view Digits) {
    // Longer runs are not taken for page numbers. With at most 15 digits neither std::stoll nor
    // the difference of two numbers can overflow.
    if (!AllDigits(Digits) || Digits.size() > 15)
        return std::nullopt;
    return std::stoll(std::string(Digits));
}

// Link adds "2" with a few characters around it where Page has nothing ("_2", "/page/2/",
// "&page=2").
bool AddsSecondPage(std::string_view Page, std::string_view Link) {
    if (Link.size() <= Page.size())
        return false;
    // Finds the one place where Link has something inserted. For "list.html" and "list_2.html" the
    // common start is 4 characters and the common end 5, together all 9 of Page, which leaves "_2"
    // as the insertion.
    std::size_t prefix = 0;
    while (prefix < Page.size() && Page[prefix] == Link[prefix])
        ++prefix;
    std::size_t suffix = 0;
    // Bounded by what the prefix left over, so that no character of Page is counted in both.
    while (suffix < Page.size() - prefix &&
           Page[Page.size() - 1 - suffix] == Link[Link.size() - 1 - suffix])
        ++suffix;
    if (prefix + suffix != Page.size())
        return false;
    const std::string_view added = Link.substr(prefix, Link.size() - Page.size());
    // A digit just before or after the insertion would make it part of a longer number.
    const auto digitAt = [&](std::size_t at) {
        return at < Link.size() && Link[at] >= '0' && Link[at] <= '9';
    };
    if ((prefix > 0 && digitAt(prefix - 1)) || digitAt(prefix + added.size()))
        return false;
    std::string digits;
    std::size_t others = 0;
    for (const char c : added) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if ((c >= 'a' && c <= 'z') || c == '_' || c == '-' || c == '/' || c == '?' ||
                 c == '&' || c == '=' || c == '.')
            ++others;
        else
            return false;
    }
    const std::vector<std::string_view> runs = NumberTokens(added);
    const auto digitRuns = std::count_if(runs.begin(), runs.end(), AllDigits);
    // Only a plain 2 will do: "_3" or "_02" is no step from an unnumbered first page. At most 8
    // other characters may come with it; "page/2/" has 6.
    return digits == "2" && digitRuns == 1 && others <= 8;
}

} // namespace

std::optional<PageNumberStep> PageNumberStepBetween(std::string_view Page, std::string_view Link) {
    // Both strings must live to the end of the function, as the tokens below are views into them.
    const std::string page = NormalPageAddress(Page);
    const std::string link = NormalPageAddress(Link);
    if (page.empty() || link.empty() || page == link)
        return std::nullopt;
    const std::vector<std::string_view> a = NumberTokens(page);
    const std::vector<std::string_view> b = NumberTokens(link);
    if (a.size() == b.size()) {
        std::optional<PageNumberStep> step;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] == b[i])
                continue;
            const std::optional<long long> from = NumberOf(a[i]);
            const std::optional<long long> to = NumberOf(b[i]);
            // Refuses a second difference, a difference that isn't in numbers, and the same number
            // written in two ways, such as "3" and "03".
            if (step || !from || !to || *from == *to)
                return std::nullopt;
            step = PageNumberStep{*to - *from, *to};
        }
        // Always set here: the addresses differ, so at least one pair of tokens did.
        return step;
    }
    // Reached only when the token counts differ, as they do when a number is inserted between
    // other characters. The unnumbered page counts as page 1, hence a step of 1 to number 2.
    if (AddsSecondPage(page, link))
        return PageNumberStep{1, 2};
    return std::nullopt;
}

NextPageChoice FindNextPage(const std::vector<PageLink>& Links, std::string_view PageAddress) {
    const QUrl page = UrlAsBrowsersSend(PageAddress, "UTF-8");
    const std::string pageNormal = NormalPageAddress(PageAddress);
    if (!IsWebUrl(page))
        return {{}, 0, "no next page: the page is not a web address"};
    // A pass of its own before any scoring: the first fitting rel="next" in the order of Links
    // wins, whatever the other links would score. One that leads to another site or back to this
    // page is passed over.
    for (const PageLink& link : Links)
        if (HasRelNext(link.Rel) && MayBeNext(link, page, pageNormal))
            return {link.Address, 100, "rel=next"};

    NextPageChoice best;
    std::vector<Part> bestParts;
    // Needed because scores can be negative: the first candidate has to become the best even at
    // -60, which is less than the initial Score of 0.
    bool any = false;
    for (const PageLink& link : Links) {
        // PageLinks gives <link> elements no text or hints, so they count only through their rel
        // above.
        if (link.Tag == "link" || !MayBeNext(link, page, pageNormal))
            continue;
        std::vector<Part> parts;
        ScoreText(link, parts);
        ScoreNames(link, parts);
        ScoreNumber(link, pageNormal, parts);
        const int score = Sum(parts);
        // Strictly greater, so among equals the earliest link stays, for example when the same
        // pager stands above and below the content.
        if (!any || score > best.Score) {
            best = {link.Address, score, Explained(score, parts)};
            bestParts = std::move(parts);
        }
        any = true;
    }
    if (!any)
        return {{}, 0, "no next page: no link to another page of this site"};
    // A score of exactly 30 passes. Below it Address stays empty while Score keeps the best link's
    // points, so a caller has to go by Address to know whether a page was found.
    if (best.Score < NextPageThreshold)
        return {{},
                best.Score,
                "no next page: the best link " + best.Address + " has " + best.Why + ", below " +
                    std::to_string(NextPageThreshold)};
    return best;
}

NextPageChoice FindNextPage(std::string_view PageText, std::string_view PageAddress,
                            std::string_view Charset) {
    // PageAddress serves twice: to resolve the relative links, and as the page that the candidates
    // are compared with.
    return FindNextPage(ExtractPageLinks(PageText, PageAddress, Charset), PageAddress);
}
