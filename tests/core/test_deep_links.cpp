// Deep acquisition without a server: which values of a page become addresses, how they are
// made absolute, and in which order they come out.
#include "DeepLinks.h"

#include <gtest/gtest.h>

namespace {

using Links = std::vector<std::string>;

struct Case {
    const char* what;
    const char* page;
    const char* html;
    Links expected;
};

const char* const Page = "http://host/dir/page.html";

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
           data-lazy-src="l3.jpg" data-srcset="l4.jpg 1x, l5.jpg 2x">)",
     {"http://host/dir/l1.jpg", "http://host/dir/l2.jpg", "http://host/dir/l3.jpg",
      "http://host/dir/l4.jpg", "http://host/dir/l5.jpg"}},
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
        <img src="ftp://h/a.jpg"><img src="data:image/png;base64,AA"><img src="ok.jpg">)html",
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
    for (const Case& c : Cases)
        EXPECT_EQ(ExtractDeepImageLinks(c.html, c.page), c.expected) << c.what;
}

TEST(DeepLinks, SurvivesDeepNestingAndBrokenMarkup) {
    std::string deep;
    // Deep enough to overflow a recursive walk of the tree.
    for (int i = 0; i < 20000; ++i)
        deep += "<div>";
    deep += "<img src=\"deep.jpg\">";
    EXPECT_EQ(ExtractDeepImageLinks(deep, Page), Links{"http://host/dir/deep.jpg"});

    const std::string broken = std::string("<img src=\"a.jpg\0\xFF\" <<<img src='b.png", 34);
    EXPECT_NO_THROW(ExtractDeepImageLinks(broken, Page));
    EXPECT_TRUE(ExtractDeepImageLinks("", Page).empty());
}

} // namespace
