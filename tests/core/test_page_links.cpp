// The links of a page with what a reader sees of each: the text (also of a GBK page, also with
// character references), the names of the element and of the elements around it.
#include "acquire/PageLinks.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(PageLinks, EachLinkWithItsTextAndNames) {
    const std::string page = R"(<html><head><link rel="Next" href="p2.html">
        <link rel="stylesheet" href="/s.css"></head><body>
        <div id="Nav" class="Pager Top"><ul><li class="item">
          <a href="p2.html#top" class="Next Btn" title="Go On">  Next
             <b>page</b>&nbsp;&raquo; </a></li></ul></div>
        <a href="#">up</a> <a href="javascript:;">js</a> <a href="mailto:a@b">mail</a>
        <a href="/photo/1.html"><img src="t1.jpg" alt="Cat 1"></a>
        <map><area href="../x.html" alt="x"></map></body></html>)";
    const std::vector<PageLink> links = ExtractPageLinks(page, "http://h/dir/p1.html");
    ASSERT_EQ(links.size(), 5u);
    EXPECT_EQ(links[0].Tag, "link");
    EXPECT_EQ(links[0].Rel, "next");
    EXPECT_EQ(links[0].Address, "http://h/dir/p2.html");
    EXPECT_EQ(links[1].Address, "http://h/s.css");

    EXPECT_EQ(links[2].Tag, "a");
    EXPECT_EQ(links[2].Address, "http://h/dir/p2.html"); // no fragment
    EXPECT_EQ(links[2].Text, "Next page \u00BB");
    EXPECT_EQ(links[2].Hints, "next btn go on");
    // Parent first, up to a few levels.
    EXPECT_EQ(links[2].ParentHints, "item pager top nav");

    EXPECT_EQ(links[3].Address, "http://h/photo/1.html");
    EXPECT_EQ(links[3].Text, "Cat 1");
    EXPECT_EQ(links[4].Tag, "area");
    EXPECT_EQ(links[4].Address, "http://h/x.html");
}

TEST(PageLinks, TextOfPagesInOtherEncodings) {
    // "下一页" and "第2页" in GBK, with references the parser would decode only as UTF-8.
    const std::string page = "<base href=\"/base/\"><div class=\"\xB7\xD6\xD2\xB3 fenye\">"
                             "<a href=\"\xCD\xBC.html\" title=\"\xB5\xDA"
                             "2\xD2\xB3\">"
                             "\xCF\xC2\xD2\xBB\xD2\xB3&gt;&#187;&#x2192;</a></div>";
    const std::vector<PageLink> links = ExtractPageLinks(page, "http://h/a/b.html", "GBK");
    ASSERT_EQ(links.size(), 1u);
    // The path in UTF-8 as browsers send it, under the <base href>.
    EXPECT_EQ(links[0].Address, "http://h/base/%E5%9B%BE.html");
    EXPECT_EQ(links[0].Text, "下一页>»→");
    EXPECT_EQ(links[0].Hints, "第2页");
    EXPECT_EQ(links[0].ParentHints, "分页 fenye");
}

TEST(PageLinks, AVeryLongLinkTextIsCut) {
    const std::string page = "<a href=\"x.html\">" + std::string(5000, 'w') + "</a>";
    const std::vector<PageLink> links = ExtractPageLinks(page, "http://h/");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_LE(links[0].Text.size(), 300u);
    EXPECT_GT(links[0].Text.size(), 30u);
}

} // namespace
