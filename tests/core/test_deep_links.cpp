// Deep acquisition without a server: which values of a page become addresses, how they are
// made absolute, and in which order they come out.
#include "acquire/DeepLinks.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using Links = std::vector<std::string>;

// One row of the table: html is read as if it came from the address in page. No charset is handed
// over, so bytes that are not UTF-8 have to come out percent-encoded as they stand.
struct Case {
    const char* what;
    const char* page;
    const char* html;
    // Compared as a whole vector, so order, number and spelling count: a link too many fails the
    // row just as a missing one does.
    Links expected;
};

// Relative values replace page.html, the part after the last slash: a.jpg becomes /dir/a.jpg on
// the same host, and ../up/b.png first drops dir and becomes /up/b.png.
const char* const Page = "http://host/dir/page.html";

// Small details of the markup decide several rows. In the srcset row a comma ends a candidate
// after its descriptor but not inside an address, so "1280w,x,y.jpg 2x" splits after 1280w and
// leaves x,y.jpg whole. In the row about letter case, A.jpg, the a.jpg on HOST and a.jpg#2 are one
// address, because the fragment is dropped and case is ignored. Rows whose markup holds a closing
// parenthesis followed by a double quote need the html delimiter, since that pair would end a
// plain raw string.
const Case Cases[] = {
    {"short relative names, dot segments and root-relative values",
     Page,
     R"(<img src="a.jpg"><img src="../up/b.png"><img src="/c.gif"><img src="./d/./e.jpg">)",
     {"http://host/dir/a.jpg", "http://host/up/b.png", "http://host/c.gif",
      "http://host/dir/d/e.jpg"}},
    {"scheme-relative values take the page's scheme",
     "https://host/p",
     R"(<img src="//cdn.example/x.jpg">)",
     {"https://cdn.example/x.jpg"}},
    {"srcset candidates with width and density descriptors, commas inside an address",
     Page,
     R"(<img src="s.jpg" srcset="m.jpg 640w, l.jpg 1280w,x,y.jpg 2x, /q.jpg?a=1,2 3x">)",
     {"http://host/dir/s.jpg", "http://host/dir/m.jpg", "http://host/dir/l.jpg",
      "http://host/dir/x,y.jpg", "http://host/q.jpg?a=1,2"}},
    {"lazy-loading attributes",
     Page,
     R"(<img src="data:image/gif;base64,R0lGOD" data-src="l1.jpg" data-original="l2.jpg"
           data-lazy-src="l3.jpg" data-srcset="l4.jpg 1x, l5.jpg 2x" data-lazy-srcset="l6.jpg">)",
     {"http://host/dir/l1.jpg", "http://host/dir/l2.jpg", "http://host/dir/l3.jpg",
      "http://host/dir/l4.jpg", "http://host/dir/l5.jpg", "http://host/dir/l6.jpg"}},
    {"picture sources; sources of video and audio are not pictures",
     Page,
     R"(<picture><source srcset="p.avif" type="image/avif"><source srcset="p.webp 1x">
        <img src="p.jpg"></picture><video poster="poster.jpg"><source src="v.mp4"
        srcset="v.jpg"></video>)",
     {"http://host/dir/p.avif", "http://host/dir/p.webp", "http://host/dir/p.jpg",
      "http://host/dir/poster.jpg"}},
    {"links count only when their path ends in a picture suffix",
     Page,
     R"(<a href="big.JPG"><img src="thumb.jpg"></a><a href="next.html">n</a>
        <a href="img.php?f=a.jpg">q</a><a href="w.webp?size=2#top">w</a><a href="/">h</a>)",
     {"http://host/dir/big.JPG", "http://host/dir/thumb.jpg", "http://host/dir/w.webp?size=2"}},
    {"CSS in style attributes and style blocks; fonts, sheets and fragments left out",
     Page,
     R"html(<style>@import url("t.css"); @font-face{src:url(f.woff2)}
        .h{background:URL( 'h.png' )} .s{filter:url(#shadow)} .e{background:url(e\(1\).png)}
        </style><div style="background-image: url(&quot;bg.jpg&quot;), url(bg2.png)"></div>)html",
     {"http://host/dir/h.png", "http://host/dir/e(1).png", "http://host/dir/bg.jpg",
      "http://host/dir/bg2.png"}},
    {"share-card meta tags, by property or by name",
     Page,
     R"(<head><meta property="og:image" content="https://cdn/og.jpg">
        <meta name="twitter:image" content="/tw.png"><meta property="og:title"
        content="t.jpg"><meta name="description" content="x.png"></head>)",
     {"https://cdn/og.jpg", "http://host/tw.png"}},
    {"the first base href counts, also for values written before it",
     Page,
     R"(<img src="a.jpg"><base href="http://other/base/"><base href="http://third/">
        <img src="b.jpg">)",
     {"http://other/base/a.jpg", "http://other/base/b.jpg"}},
    {"a relative base href is resolved against the page",
     Page,
     R"(<base href="../pics/"><img src="a.jpg">)",
     {"http://host/pics/a.jpg"}},
    {"character references are decoded; blanks around a value and line breaks in it go",
     Page,
     "<img src=\"x.jpg?a=1&amp;b=2\"><img src=\"  y\n.jpg  \"><img src=\"sp ace.jpg\">",
     {"http://host/dir/x.jpg?a=1&b=2", "http://host/dir/y.jpg", "http://host/dir/sp%20ace.jpg"}},
    {"bytes of a page that is not UTF-8 reach the server as written; UTF-8 likewise",
     Page,
     "<img src=\"\xCD\xBC.jpg\"><img src=\"\xE5\x9B\xBE.png\">",
     {"http://host/dir/%CD%BC.jpg", "http://host/dir/%E5%9B%BE.png"}},
    {"only web addresses; empty values and bare fragments are not pictures",
     Page,
     R"html(<img src=""><img src="#"><img src="javascript:void(0)"><img src="mailto:a@b">
        <img src="ftp://h/a.jpg"><img src="data:image/png;base64,AA"><img src="ok.jpg">
        <img data-src="pic_{width}x.jpg">)html",
     {"http://host/dir/ok.jpg"}},
    {"each address once, letter case ignored, the first spelling wins",
     Page,
     R"(<img src="A.jpg"><a href="http://HOST/dir/a.jpg">x</a><img src="a.jpg#2">)",
     {"http://host/dir/A.jpg"}},
    {"page order even where the tree builder moves elements",
     Page,
     R"(<table><img src="1.jpg"><tr><td><img src="2.jpg"></td></tr></table>
        <noscript><img src="3.jpg"></noscript><template><img src="4.jpg"></template>)",
     {"http://host/dir/1.jpg", "http://host/dir/2.jpg", "http://host/dir/3.jpg",
      "http://host/dir/4.jpg"}},
    {"image inputs only; an svg image is not an HTML picture, an img breaks out of svg",
     Page,
     R"(<input type="IMAGE" src="go.gif"><input type="text" src="no.gif">
        <svg><image href="s.png" src="s2.png"/><img src="out.png"/></svg>)",
     {"http://host/dir/go.gif", "http://host/dir/out.png"}},
    {"without a usable page address only absolute values survive",
     "",
     R"(<img src="a.jpg"><img src="http://cdn/b.jpg">)",
     {"http://cdn/b.jpg"}},
};

TEST(DeepLinks, TakesWhatModernPagesUse) {
    // The call leaves the charset at its default. EXPECT lets the remaining rows run after a
    // failure, and the label tells which row it was.
    for (const Case& c : Cases)
        EXPECT_EQ(ExtractDeepImageLinks(c.html, c.page), c.expected) << c.what;
}

// A page in another encoding: browsers send what stands before the query in UTF-8 and the
// query in the page's encoding; bytes the encoding does not know are sent as written.
TEST(DeepLinks, PathsOfPagesInOtherEncodingsGoOutAsBrowsersSendThem) {
    // Adds the name of the page's encoding to a row. The page address is the same for all of these
    // rows, so it is no field here.
    struct EncodedCase {
        const char* what;
        const char* charset;
        // Written with byte escapes, so what the parser receives does not depend on the encoding
        // this source file is saved in.
        std::string html;
        Links expected;
    };
    // The bytes CD BC are one GBK character whose UTF-8 form is E5 9B BE. Before the question mark
    // it therefore comes out as %E5%9B%BE, while in the query the same two bytes stay %CD%BC. FF
    // FE is no GBK text, and an unknown charset offers no conversion, so in those rows each byte
    // is percent-encoded unchanged. In the base href row both the base and the value joined to it
    // are converted.
    const EncodedCase cases[] = {
        {"a GBK name (\"图片.jpg\")",
         "GBK",
         "<img src=\"\xCD\xBC\xC6\xAC.jpg\">",
         {"http://host/dir/%E5%9B%BE%E7%89%87.jpg"}},
        {"GB2312 is read as its superset",
         "GB2312",
         "<img src=\"\xCD\xBC\xC6\xAC.jpg\">",
         {"http://host/dir/%E5%9B%BE%E7%89%87.jpg"}},
        {"a Big5 name (\"中文.jpg\")",
         "Big5",
         "<img src=\"/\xA4\xA4\xA4\xE5.jpg\">",
         {"http://host/%E4%B8%AD%E6%96%87.jpg"}},
        {"the query stays in the page's encoding",
         "GBK",
         "<img src=\"http://cdn/\xCD\xBC.jpg?q=\xCD\xBC&n=1\">",
         {"http://cdn/%E5%9B%BE.jpg?q=%CD%BC&n=1"}},
        {"a base href is read the same way",
         "GBK",
         "<base href=\"/\xCD\xBC/\"><img src=\"a.jpg\"><img srcset=\"\xC6\xAC.png 2x\">",
         {"http://host/%E5%9B%BE/a.jpg", "http://host/%E5%9B%BE/%E7%89%87.png"}},
        {"bytes that are not GBK go as written",
         "GBK",
         "<img src=\"\xFF\xFE.jpg\">",
         {"http://host/dir/%FF%FE.jpg"}},
        {"a UTF-8 page is unchanged",
         "UTF-8",
         "<img src=\"\xE5\x9B\xBE.png?q=\xE5\x9B\xBE\">",
         {"http://host/dir/%E5%9B%BE.png?q=%E5%9B%BE"}},
        {"an encoding Qt does not know keeps the bytes",
         "x-no-such-charset",
         "<img src=\"\xCD\xBC.jpg\">",
         {"http://host/dir/%CD%BC.jpg"}},
    };
    for (const EncodedCase& c : cases)
        EXPECT_EQ(ExtractDeepImageLinks(c.html, Page, c.charset), c.expected) << c.what;
}

// Saved pages of the kinds users bring (a news article, a shop, a blog with a lazy-loading
// plugin, an old-style thumbnail gallery): the deep list holds every picture of the page,
// the full pictures behind thumbnails included, and no template, style sheet, font, script
// or page.
TEST(DeepLinks, SavedPages) {
    // Hides the constant Page inside this test, so relative values are resolved against the
    // address field of each row.
    struct Page {
        const char* file;
        const char* address;
        // The exact length of the list, after repeated addresses are merged. It has to change
        // together with the saved file when pictures are added or removed there.
        std::size_t count;
        // A sample tested for membership; the order of the links is not checked for saved pages.
        std::vector<const char*> someOfThem;
    };
    const Page pages[] = {
        {"news_article.html",
         "https://news.example/city/2026/12/15/night-photo.html",
         25,
         {"https://img.news.example/2026/12/night-city-og.jpg",
          "https://news.example/assets/img/masthead-bg.png",
          "https://img.news.example/2026/12/night-city-1600.avif",
          "https://img.news.example/2026/12/river-full.jpg"}},
        {"shop_product.html",
         "https://shop.example/products/pour-over-set",
         20,
         {"https://cdn.shop.example/products/pour-over/main_1200x1200.jpg?v=1702",
          "https://cdn.shop.example/theme/banner_2000x.jpg?v=88",
          "https://cdn.shop.example/products/pour-over/detail_2048x.webp?v=1702",
          "https://shop.example/payment/visa.svg"}},
        {"blog_lazy.html",
         "https://trailnotes.example/2026/10/three-days/",
         18,
         {"https://trailnotes.example/wp-content/uploads/2026/10/stars.jpg",
          "https://trailnotes.example/wp-content/uploads/2026/10/valley-cover.jpg",
          "https://secure.gravatar.example/avatar/c0de?s=96&d=mm&r=g"}},
        {"photo_gallery.html",
         "http://photo.example/2026/spring/index.html",
         20,
         {"http://photo.example/2026/spring/photos/007.JPG",
          "http://photo.example/2026/spring/img/bg.gif"}},
    };
    for (const Page& p : pages) {
        // The macro must expand to the folder that holds the saved pages. Binary mode hands over
        // the bytes of the file without any translation of line ends.
        std::ifstream file(std::string(GALVORA_TEST_PAGES) + "/" + p.file, std::ios::binary);
        // A missing file ends the whole test here. Otherwise its empty text would show up as a
        // wrong count and a row of absent links.
        ASSERT_TRUE(file) << p.file;
        // This iterator reads the raw buffer and so keeps blanks and line breaks; the empty braces
        // are the end-of-stream iterator.
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        const Links links = ExtractDeepImageLinks(text, p.address);
        // Catches lost or extra pictures that neither the sample nor the forbidden parts below
        // would reveal.
        EXPECT_EQ(links.size(), p.count) << p.file;
        for (const char* expected : p.someOfThem)
            EXPECT_NE(std::find(links.begin(), links.end(), expected), links.end())
                << p.file << ": " << expected;
        // Searches the whole address, query included, so a saved page cannot hold a wanted picture
        // whose address contains one of these parts; .js would also hit .json. An opening brace
        // betrays a template placeholder that was never filled in.
        for (const std::string& link : links)
            for (const char* wrong : {"{", ".css", ".woff", ".js", ".html", ".pdf", "data:"})
                EXPECT_EQ(link.find(wrong), std::string::npos) << p.file << ": " << link;
    }
}

TEST(DeepLinks, SurvivesDeepNestingAndBrokenMarkup) {
    std::string deep;
    // Deep enough to overflow a recursive walk of the tree.
    for (int i = 0; i < 20000; ++i)
        deep += "<div>";
    // The divs are never closed, so in the markup this picture lies inside all 20000 of them.
    deep += "<img src=\"deep.jpg\">";
    EXPECT_EQ(ExtractDeepImageLinks(deep, Page), Links{"http://host/dir/deep.jpg"});

    // The length is passed because the text contains a zero byte: built from the bare pointer, the
    // string would stop after a.jpg. The number must not exceed the length of the literal. The
    // text ends inside a quoted value that is still open.
    const std::string broken = std::string("<img src=\"a.jpg\0\xFF\" <<<img src='b.png", 34);
    // Which links such markup yields is left open; the check is that the call returns without an
    // exception.
    EXPECT_NO_THROW(ExtractDeepImageLinks(broken, Page));
    EXPECT_TRUE(ExtractDeepImageLinks("", Page).empty());
}

} // namespace
