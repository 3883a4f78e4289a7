// Deep acquisition on libgumbo: walk the parsed tree, collect every candidate value with the
// byte offset at which the page wrote it, put them back into page order (the tree builder
// moves some elements around), resolve them against the page and keep each address once.
#include "acquire/DeepLinks.h"

#include "acquire/HtmlTree.h"
#include "acquire/WebAddress.h"

#include "text/CaseFreeSet.h"
#include "text/TextParts.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <array>

namespace {

constexpr std::size_t npos = std::string_view::npos;

// A value found in the page, before it is made absolute.
struct Candidate {
    std::size_t offset; // where the page wrote it
    std::string value;  // as the page meant it (character references decoded)
    bool onlyPictures;  // a link: kept only when its path ends in a picture suffix
    bool fromCss;       // a url(...): fonts and style sheets are left out
};

bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::size_t OffsetOf(const GumboAttribute& A) {
    return A.value_start.offset;
}

// The tag name as written, for the elements the parser has no number for (<picture>).
std::string_view WrittenTagName(const GumboElement& E) {
    GumboStringPiece tag = E.original_tag;
    if (!tag.data || tag.length < 2)
        return {};
    gumbo_tag_from_original_text(&tag);
    return PieceOf(tag);
}

bool IsPicture(const GumboNode* Node) {
    return Node && Node->type == GUMBO_NODE_ELEMENT && Node->v.element.tag == GUMBO_TAG_UNKNOWN &&
           SameText(WrittenTagName(Node->v.element), "picture");
}

// The candidates of a srcset: a list of "address descriptors" separated by commas, read as
// browsers read it (an address may itself hold commas; descriptors may hold parentheses).
void AddSrcset(std::string_view Set, std::size_t Offset, std::vector<Candidate>& Out) {
    std::size_t i = 0;
    while (i < Set.size()) {
        while (i < Set.size() && (IsAsciiSpace(Set[i]) || Set[i] == ','))
            ++i;
        if (i >= Set.size())
            break;
        const std::size_t begin = i;
        while (i < Set.size() && !IsAsciiSpace(Set[i]))
            ++i;
        std::string_view address = Set.substr(begin, i - begin);
        if (address.back() == ',') {
            while (!address.empty() && address.back() == ',')
                address.remove_suffix(1);
        } else {
            int depth = 0;
            for (; i < Set.size(); ++i) {
                const char c = Set[i];
                if (c == '(')
                    ++depth;
                else if (c == ')' && depth > 0)
                    --depth;
                else if (c == ',' && depth == 0)
                    break;
            }
        }
        if (!address.empty())
            Out.push_back({Offset + begin, std::string(address), false, false});
    }
}

bool IsCssNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Every url(...) of a piece of CSS, quoted or not; a backslash takes the next byte literally.
void AddCssUrls(std::string_view Css, std::size_t Offset, std::vector<Candidate>& Out) {
    for (std::size_t at = 0; at + 4 <= Css.size(); ++at) {
        if (!SameText(Css.substr(at, 4), "url(") || (at > 0 && IsCssNameChar(Css[at - 1])))
            continue;
        std::size_t i = at + 4;
        while (i < Css.size() && IsAsciiSpace(Css[i]))
            ++i;
        char quote = 0;
        if (i < Css.size() && (Css[i] == '"' || Css[i] == '\''))
            quote = Css[i++];
        const std::size_t begin = i;
        std::string value;
        for (; i < Css.size(); ++i) {
            const char c = Css[i];
            if (quote ? c == quote : (c == ')' || IsAsciiSpace(c)))
                break;
            if (c == '\\' && i + 1 < Css.size())
                ++i;
            value += Css[i];
        }
        if (!value.empty())
            Out.push_back({Offset + begin, std::move(value), false, true});
        at = i > at ? i - 1 : at;
    }
}

void AddAttribute(const GumboElement& E, const char* Name, std::vector<Candidate>& Out,
                  bool OnlyPictures = false) {
    if (const GumboAttribute* a = FindAttribute(E, Name))
        Out.push_back({OffsetOf(*a), AttributeValue(*a), OnlyPictures, false});
}

void AddSrcsetAttribute(const GumboElement& E, const char* Name, std::vector<Candidate>& Out) {
    if (const GumboAttribute* a = FindAttribute(E, Name))
        AddSrcset(AttributeValue(*a), OffsetOf(*a), Out);
}

constexpr std::array<const char*, 5> ShareImageNames = {
    "og:image", "og:image:url", "og:image:secure_url", "twitter:image", "twitter:image:src"};

bool IsShareImageMeta(const GumboElement& E) {
    for (const char* key : {"property", "name"})
        if (const GumboAttribute* a = FindAttribute(E, key))
            for (const char* name : ShareImageNames)
                if (SameText(a->value ? a->value : "", name))
                    return true;
    return false;
}

// The candidates one element gives, attributes in the order the page wrote them.
void CollectElement(const GumboNode* Node, std::vector<Candidate>& Out) {
    const GumboElement& e = Node->v.element;
    switch (e.tag) {
    case GUMBO_TAG_IMG:
        AddAttribute(e, "src", Out);
        AddSrcsetAttribute(e, "srcset", Out);
        AddAttribute(e, "data-src", Out);
        AddAttribute(e, "data-original", Out);
        AddAttribute(e, "data-lazy-src", Out);
        AddSrcsetAttribute(e, "data-srcset", Out);
        AddSrcsetAttribute(e, "data-lazy-srcset", Out);
        break;
    case GUMBO_TAG_INPUT:
        if (const GumboAttribute* type = FindAttribute(e, "type");
            type && SameText(type->value ? type->value : "", "image"))
            AddAttribute(e, "src", Out);
        break;
    case GUMBO_TAG_SOURCE:
        if (IsPicture(Node->parent)) {
            AddSrcsetAttribute(e, "srcset", Out);
            AddSrcsetAttribute(e, "data-srcset", Out);
        }
        break;
    case GUMBO_TAG_VIDEO:
        AddAttribute(e, "poster", Out);
        break;
    case GUMBO_TAG_A:
        AddAttribute(e, "href", Out, true);
        break;
    case GUMBO_TAG_META:
        if (IsShareImageMeta(e))
            AddAttribute(e, "content", Out);
        break;
    case GUMBO_TAG_STYLE:
        for (unsigned i = 0; i < e.children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(e.children.data[i]);
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
                AddCssUrls(PieceOf(child->v.text.original_text), child->v.text.start_pos.offset,
                           Out);
        }
        break;
    default:
        break;
    }
    if (const GumboAttribute* style = FindAttribute(e, "style"))
        AddCssUrls(AttributeValue(*style), OffsetOf(*style), Out);
    // Sort by place below keeps this order for values written at the same place.
}

} // namespace

std::vector<std::string> ExtractDeepImageLinks(std::string_view PageText,
                                               std::string_view PageAddress,
                                               std::string_view Charset) {
    const HtmlTree tree = ParseHtml(PageText);
    if (!tree)
        return {};
    std::vector<Candidate> candidates;
    // Pictures inside <svg> or <math> are not HTML elements of the same name: only HTML ones
    // are visited.
    const GumboAttribute* baseHref = VisitHtmlElements(
        tree->document, [&](const GumboNode* Node) { CollectElement(Node, candidates); });
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& A, const Candidate& B) { return A.offset < B.offset; });

    // The address the user gave is UTF-8 like every text of the program.
    QUrl base = UrlAsBrowsersSend(PageAddress, "UTF-8");
    if (baseHref) {
        // A <base href> that does not give a web address leaves the page address in charge.
        const QUrl declared = base.resolved(UrlAsBrowsersSend(AttributeValue(*baseHref), Charset));
        if (IsWebUrl(declared))
            base = declared;
    }

    std::vector<std::string> links;
    CaseFreeSet seen;
    for (const Candidate& c : candidates) {
        // An empty value or a bare fragment points at the page itself (or at an element in it,
        // as url(#shadow) does in CSS), never at a picture.
        const std::size_t first = c.value.find_first_not_of(" \t\n\f\r");
        if (first == npos || c.value[first] == '#')
            continue;
        // "main_{width}x.jpg" is a template that a script fills in; as written it names
        // nothing on the server.
        if (c.value.find('{') != npos)
            continue;
        const QUrl address = base.resolved(UrlAsBrowsersSend(c.value, Charset));
        if (!IsWebUrl(address))
            continue;
        if (c.onlyPictures && !PathIsPicture(address))
            continue;
        if (c.fromCss && PathIsStyleOrFont(address))
            continue;
        std::string link = EncodedAddress(address);
        if (seen.insert(link))
            links.push_back(std::move(link));
    }
    return links;
}
