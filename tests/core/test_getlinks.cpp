// The extraction without a server: PosText, the base address and host part, and the scanner.
#include "acquire/GetLinks.h"

#include "text/TextParts.h"

#include <gtest/gtest.h>
#include <random>
#include <string_view>

namespace {

using namespace std::string_literals;
using Links = std::vector<std::string>;

// Positions count from 1, in the offset as well as in the result, and a result of 0 means not
// found. Looking for "ab" in "abab" from position 2 passes over the match at 1 and gives 3.
TEST(PosText, FindsThroughTheFoldTable) {
    struct Case {
        // A std::string carries its own length, so the pattern of a NUL byte and a "b" stays two
        // bytes long. Through a plain C string it would end at the NUL and become empty.
        std::string pattern;
        std::string text;
        int offset;
        int expected;
    };
    // For "aab" in "aaab" the try at position 1 fails on its third character, and the real match
    // begins at 2, inside the part already compared. A search that jumped ahead by the length
    // matched so far would miss it.
    const Case cases[] = {
        {"src=", "<img src=x>", 1, 6},
        {"SRC=", "<img src=x>", 1, 6},
        {"src=", "<IMG SRC=x>", 1, 6},
        {"src=", "<img src=x>", 0, 6},  // 0 counts as 1
        {"src=", "<img src=x>", -5, 6}, // so does anything below
        {"src=", "<img src=x>", 6, 6},  // the offset itself is a candidate
        {"src=", "<img src=x>", 7, 0},
        {"ab", "abab", 2, 3},
        {"aab", "aaab", 1, 2}, // a failed partial match must not skip the real one
        {"<<i", "<<<i", 1, 2},
        {"abc", "ab", 1, 0}, // pattern longer than the text
        {"c", "abc", 3, 3},
        {"c", "abc", 4, 0}, // past the end
        {"", "abc", 1, 0},
        {"a", "", 1, 0},
        {std::string("\0b", 2), std::string("a\0b", 3), 1, 2},
        // The fold table beyond ASCII: letter pairs of its code page fold together ...
        {"\xE0", "x\xC0", 1, 2},
        {"\xC0", "x\xE0", 1, 2},
        {"\x83", "\x81", 1, 1},
        {"\xBC", "\xA3", 1, 1},
        {"\xB4", "\xA5", 1, 1},
        {"\xBF", "\xAF", 1, 1},
        // ... bytes outside them do not, and nothing folds onto ASCII.
        {"\xA5", "\xB5", 1, 0},
        {"\xB5", "\xA5", 1, 0},
        {"a", "\xE1\xC1", 1, 0},
        {"\xC1", "a", 1, 0},
        {"<img", "\xBC\x3Cimg", 1, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosText(c.pattern, c.text, c.offset), c.expected)
            << "pattern '" << c.pattern << "' text '" << c.text << "' offset " << c.offset;
}

TEST(GetLinks, BaseAddressAndHostPart) {
    struct Case {
        const char* page;
        const char* base;
        const char* host;
    };
    const Case cases[] = {
        {"http://host/dir/page.html", "http://host/dir/", "http://host/"},
        {"http://host", "http://host/", "http://host/"},
        {"http://h", "", ""}, // 8 characters
        {"http://hh", "http://hh/", "http://hh/"},
        {"http://host/p?x=/y", "http://host/p?x=/", "http://host/"},
        {"https://host/x/y.htm", "https://host/x/", "https://host/"},
        {"http://Host/Dir/", "http://Host/Dir/", "http://Host/"},
        {"http:///////x", "http:///////", "http:////"}, // slashes from position 9 on
        {"", "", ""},
        {"abcdefghijkl", "abcdefghijkl/", "abcdefghijkl/"},
        {"http:// ", "", ""}, // 8 characters too
        {"http:// x", "http:// x/", "http:// x/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BaseAddress(c.page), c.base) << c.page;
        EXPECT_EQ(HostPart(BaseAddress(c.page)), c.host) << c.page;
    }
}

// One page, the address it came from and the links wanted from it. Whole lists are compared, so
// the order in expected counts, and an empty list means that nothing may come out.
struct ExtractCase {
    const char* name;
    // Has to be a std::string: one case holds a NUL inside a literal with the s suffix, and a
    // const char* would end the page there, before the rest of the tag.
    std::string page;
    std::string address;
    Links expected;
};

// Makes the values for the length cases. A root-relative "/" with 150 letters comes out as the
// host part and 100 letters; the leading slash is not one of the 100, as the host part already
// ends in a slash.
std::string Repeat(char c, std::size_t n) {
    return std::string(n, c);
}

// The minimum length is judged before the address is put together: "logo.gif" with 8 characters is
// dropped, "logo1.gif" with 9 is kept. A value in a new case therefore needs at least 9
// characters, or it yields nothing whatever else the case is about. Mind the hex escapes as well:
// they take in every hex digit that follows, so a plain A behind \xC1 would become part of the
// escape; it is written \x41.
const ExtractCase extractCases[] = {
    {"relative, root-relative and absolute, in page order",
     "<html><IMG SRC=\"Pics/A.jpg\"><img src=\"/img/b.png\"><img src='http://cdn/c.gif'>",
     "http://host/dir/page.html",
     {"http://host/dir/Pics/A.jpg", "http://host/img/b.png", "http://cdn/c.gif"}},
    {"root-relative keeps the scheme",
     "<img src=\"/pics/q.jpg\">",
     "https://host/x/y.htm",
     {"https://host/pics/q.jpg"}},
    {"eight characters are too few, nine are enough",
     "<img src=\"logo.gif\"><img src=\"logo1.gif\">",
     "http://host/a/index.html",
     {"http://host/a/logo1.gif"}},
    {"the length test is on the value as written",
     "<img src=\"/a.jpg.x\">",
     "http://host/a/index.html",
     {}},
    {"anything with .js is dropped",
     "<img src=\"http://cdn/app.jsp?id=1.jpg\"><img src=\"http://cdn/ok.jpg\">",
     "http://host/",
     {"http://cdn/ok.jpg"}},
    {"mail and script addresses are dropped",
     "<img src=\"mailto:someone@host.example\"><img src=\"javascript:void(0)\">"
     "<img src=\"JavaScript:go('x')\">",
     "http://host/",
     {}},
    {"an input tag reads like a picture tag",
     "<INPUT TYPE=\"image\" SRC=\"btn/go.gif\">",
     "http://host/a/page.htm",
     {"http://host/a/btn/go.gif"}},
    {"input tags among picture tags keep their order",
     "<img src=\"http://cdn/1.jpg\"><Input src=\"http://cdn/2.jpg\"><img src=\"http://cdn/3.jpg\">",
     "http://host/",
     {"http://cdn/1.jpg", "http://cdn/2.jpg", "http://cdn/3.jpg"}},
    {"unquoted value", "<img src=http://cdn/c.gif>", "http://host/", {"http://cdn/c.gif"}},
    {"a blank before the quote gives an empty value",
     "<img src= \"http://cdn/c.gif\">",
     "http://host/",
     {}},
    {"quotes and apostrophes read alike",
     "<img src=\"http://cdn/q.jpg\"><img src='http://cdn/q.jpg'>",
     "http://host/",
     {"http://cdn/q.jpg"}},
    {"a run of quotes at the beginning is passed over, the next one ends",
     "<img src=\"'http://cdn/d.jpg'x\">",
     "http://host/",
     {"http://cdn/d.jpg"}},
    {"a quote inside the value ends it",
     "<img src=http://cdn/e.jpg\"more>",
     "http://host/",
     {"http://cdn/e.jpg"}},
    {"blank, hash, 0xFF, grave accent and angle brackets end the value",
     "<img src=\"http://cdn/a b.jpg\"><img src=\"http://cdn/b.jpg#frag\">"
     "<img src=\"http://cdn/c\xFF.jpg\"><img src=http://cdn/d.jpg`x>"
     "<img src=http://cdn/e.jpg<f><img src=http://cdn/g.jpg>h>",
     "http://host/",
     {"http://cdn/a", "http://cdn/b.jpg", "http://cdn/c", "http://cdn/d.jpg", "http://cdn/e.jpg",
      "http://cdn/g.jpg"}},
    {"control characters and ! end the value",
     "<img src=http://cdn/a.jpg\tx><img src=http://cdn/b.jpg!x><img src=http://cdn/c.jpg\0x>"s,
     "http://host/",
     {"http://cdn/a.jpg", "http://cdn/b.jpg", "http://cdn/c.jpg"}},
    {"every other printable byte belongs to the value",
     "<img src=http://cdn/$%&()*+,-.:;=?@[\\]^_{|}~\x7F.jpg>",
     "http://host/",
     {"http://cdn/$%&()*+,-.:;=?@[\\]^_{|}~\x7F.jpg"}},
    {"GBK bytes belong to the value as written, a second byte in A-Z included",
     "<img src=\"http://cdn/\xCD\xBC\xC6\xAC\xC1\x41.JPG\">",
     "http://host/",
     {"http://cdn/\xCD\xBC\xC6\xAC\xC1\x41.JPG"}},
    {"a doubled slash is root-relative",
     "<img src=\"//cdn/p.jpg\">",
     "http://host/a/page.htm",
     {"http://host//cdn/p.jpg"}},
    {"a data address is relative",
     "<img src=\"data:image/png;base64,AbCd\">",
     "http://host/a/",
     {"http://host/a/data:image/png;base64,AbCd"}},
    {"no other normalising",
     "<img src=\"../up/./x.jpg?a=1&amp;b=2\">",
     "http://host/a/",
     {"http://host/a/../up/./x.jpg?a=1&amp;b=2"}},
    {"\"://\" anywhere makes the value absolute",
     "<img src=\"pic.php?u=http://x/y.jpg\">",
     "http://host/a/",
     {"pic.php?u=http://x/y.jpg"}},
    {"a long root-relative value keeps 100 characters",
     "<img src=\"/" + Repeat('p', 150) + "\">",
     "http://host/a/",
     {"http://host/" + Repeat('p', 100)}},
    {"a long relative value is not cut",
     "<img src=\"" + Repeat('r', 150) + "\">",
     "http://host/",
     {"http://host/" + Repeat('r', 150)}},
    {"letter case is kept as written: servers tell Photo_A.JPG from photo_a.jpg",
     "<IMG SRC=\"Photo_A.JPG\"><Input Src=\"/Up/B.Png\"><img src=\"HTTP://CDN.Example/C.GIF\">"
     "<img src=\"photo_a.jpg\">",
     "http://Host/Dir/page.html",
     {"http://Host/Dir/Photo_A.JPG", "http://Host/Up/B.Png", "HTTP://CDN.Example/C.GIF"}},
    {"an empty base address",
     "<img src=\"pics/a.jpg\"><img src=\"/img/b.png\">",
     "http://h",
     {"pics/a.jpg", "img/b.png"}},
    {"the base address keeps the typed case; duplicates ignore case, the first stays",
     "<img src=\"photo1.jpg\"><img src=\"http://host/dir/photo1.jpg\">",
     "http://Host/Dir/",
     {"http://Host/Dir/photo1.jpg"}},
    {"the same address twice gives one entry",
     "<img src=\"http://cdn/a.jpg\"><p><img src=\"http://cdn/a.jpg\">",
     "http://host/",
     {"http://cdn/a.jpg"}},
    {"the first src= after <img wins, whatever attribute it ends",
     "<img data-src=\"http://cdn/lazy.jpg\" src=\"http://cdn/ph.gif\">",
     "http://host/",
     {"http://cdn/lazy.jpg"}},
    {"the src= may lie in a later tag",
     "<img alt=\"x\"><script src=\"http://cdn/s.php?u=1\"></script>",
     "http://host/",
     {"http://cdn/s.php?u=1"}},
    {"without <img the first src= of the text is taken, a second one is not",
     "<iframe src=\"http://cdn/frame.html\"></iframe><iframe src=\"http://cdn/frame2.html\">",
     "http://host/",
     {"http://cdn/frame.html"}},
    {"after the last <img the search from the start ends the scan",
     "<script src=\"http://cdn/s1.php?x\"></script><img src=\"http://cdn/i.jpg\">"
     "<script src=\"http://cdn/s2.php?x\"></script>",
     "http://host/",
     {"http://cdn/i.jpg"}},
    {"a second src= in the same tag is not taken",
     "<img src=\"http://cdn/a.jpg\" src=\"http://cdn/b.jpg\">",
     "http://host/",
     {"http://cdn/a.jpg"}},
    {"a value running to the end of the text",
     "<p><img src=\"http://cdn/tail.jpg",
     "http://host/",
     {"http://cdn/tail.jpg"}},
    {"src= at the very end", "<img src=", "http://host/", {}},
    {"a page without tags", "just some text, no markup at all", "http://host/", {}},
    {"an empty page", "", "http://host/", {}},
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same namespace as ExtractCase. Without it a failing case would be shown as a dump of the
// object's bytes instead of its name.
void PrintTo(const ExtractCase& c, std::ostream* out) {
    *out << c.name;
}

// The fixture holds no state; it only ties the parameter type to the suite, so that GetParam
// returns an ExtractCase.
class Extract : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(Extract, GivesTheAddresses) {
    const auto& c = GetParam();
    // Comparing the vectors as a whole checks order, number and spelling at once; a duplicate that
    // was let through fails here too.
    EXPECT_EQ(ExtractImageLinks(c.page, c.address), c.expected);
}

// The test name is built from the index because GoogleTest allows only letters, digits and
// underscores there, and the case names hold blanks and punctuation. A case inserted in the middle
// shifts the numbers of those after it; adding at the end keeps them.
INSTANTIATE_TEST_SUITE_P(Pages, Extract, ::testing::ValuesIn(extractCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The seed is fixed and the C++ standard lays down the sequence of mt19937, so each run builds the
// same 200 pages and a failure can be repeated.
TEST(GetLinks, BadInputGivesConsistentAddresses) {
    // Random bytes sprinkled with tag fragments: whatever comes out must be a list without
    // case-free duplicates whose entries are long enough and made from the page address.
    std::mt19937 random(20101024);
    // Raw random bytes alone would hardly ever form a tag. The last piece is a two-byte character
    // whose second byte is an ASCII capital, which must come through unchanged.
    const std::string pieces[] = {"<img", "<INPUT", "src=", "SRC=", "\"", "'", "/",       "://",
                                  ".js",  " ",      "#",    "\xFF", "a",  "B", "\xC1\x41"};
    for (int round = 0; round < 200; ++round) {
        std::string page;
        const int n = static_cast<int>(random() % 400);
        for (int i = 0; i < n; ++i) {
            // An odd number appends one of the pieces, an even one a single byte of any value, NUL
            // included.
            if (random() % 2)
                page += pieces[random() % std::size(pieces)];
            else
                page += static_cast<char>(random() % 256);
        }
        for (const std::string address : {"http://host/dir/x", "http://h", ""}) {
            const Links links = ExtractImageLinks(page, address);
            const std::string host = HostPart(BaseAddress(address));
            for (std::size_t i = 0; i < links.size(); ++i) {
                const std::string& link = links[i];
                EXPECT_TRUE(link.find("://") != std::string::npos || link.starts_with(host))
                    << link;
                // Lowering the link first makes the check cover ".JS" and mixed case as well.
                EXPECT_EQ(LowerAscii(link).find(".js"), std::string::npos) << link;
                // Every value comes out as the page wrote it, behind the base or host part.
                const std::string_view value =
                    link.find("://") != std::string::npos && !link.starts_with(host) ? link
                    : link.starts_with(BaseAddress(address))
                        ? std::string_view(link).substr(BaseAddress(address).size())
                        : std::string_view(link).substr(host.size());
                EXPECT_NE(page.find(value), std::string::npos) << link;
                // Comparing with the earlier links only is enough to meet each pair once.
                for (std::size_t j = 0; j < i; ++j)
                    EXPECT_FALSE(SameText(links[j], link)) << link;
            }
        }
    }
}

TEST(GetLinks, LargeRepetitivePage) {
    // 50,000 tags over 1,000 distinct addresses: one entry each, in first-seen order.
    std::string page;
    // The number repeats after 1,000 tags: tag 1000 has the address of tag 0 again, and each
    // address occurs 50 times.
    for (int i = 0; i < 50000; ++i)
        page +=
            "<div><IMG class=\"pic\" SRC=\"/p/" + std::to_string(i % 1000) + "_photo.jpg\"></div>";
    const Links links = ExtractImageLinks(page, "http://host/a/b.html");
    // An ASSERT, so that front() and back() are not called on an empty list.
    ASSERT_EQ(links.size(), 1000u);
    EXPECT_EQ(links.front(), "http://host/p/0_photo.jpg");
    // Sorted as text, the list would end with "9_photo.jpg"; 999 at the end shows that page order
    // was kept.
    EXPECT_EQ(links.back(), "http://host/p/999_photo.jpg");
}

} // namespace
