// The next page of a page, over small pages that show each rule: rel="next", the words and
// symbols of pagers in Chinese and English, page numbers in addresses, and what must never be
// taken (another site, the page itself, scripts, "更多", the other direction).
#include "acquire/NextPage.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// One table drives the whole search. Each row is a small page with the address it is served from,
// and the row passes when the address, the recorded reason and, for a refusal, the score all
// agree. The checks are EXPECT, so one broken row doesn't hide the rows after it.
TEST(NextPage, EachRuleFindsTheNextPageOrNone) {
    struct Case {
        const char* why;
        const char* page; // the page's address
        // Raw bytes in the encoding named by charset. The GBK rows use ordinary literals because a
        // raw string would keep \xCF as four characters.
        std::string html;
        // Expected in absolute form with references decoded, so &amp; in an href appears here as a
        // plain &.
        const char* next; // "" for none
        // A fragment to look for within Why, not the whole text. A row that leaves it out passes
        // this check whatever Why says.
        const char* reason = "";
        // Fields are filled by position, so a row that sets the charset must give a reason first.
        const char* charset = "UTF-8";
    };
    // The reasons show how points add up against the limit of 30. A numbered link one page on gets
    // 25 for the step and 10 for its text being the number, 35 in all, and is taken; the news
    // article one number on has no such text and stays below 30. A lone » counts as next, but
    // beside › it is the last page, so l_3.html must beat l_9.html. In a raw string the first )"
    // ends the literal; the semicolon after go(2) keeps the script row whole.
    const Case cases[] = {
        {"rel=next on a <link> wins over a text link", "http://h/a/list_3.html",
         R"(<head><link rel="stylesheet" href="s.css"><link rel="next" href="list_4.html"></head>
            <a href="other.html">下一页</a>)",
         "http://h/a/list_4.html", "rel=next"},
        {"rel=next on an <a>, among other rel words", "http://h/t?id=9",
         R"(<a rel="nofollow NEXT" href="/t?id=9&amp;p=2">2</a>)", "http://h/t?id=9&p=2",
         "rel=next"},
        {"下一页 among 首页 and 上一页", "http://h/b/12.html",
         R"(<a href="/">首页</a> <a href="/b/11.html">上一页</a>
            <a href="/b/show.php?id=13">下一页</a>)",
         "http://h/b/show.php?id=13", "text 下一页 +50"},
        {"下一页 with an arrow", "http://h/x", R"(<a href="/y">下一页&gt;&gt;</a>)", "http://h/y",
         "text 下一页"},
        {"» in a pager, no numbers to go by", "http://h/t/abc",
         R"(<div class="pagination"><ul><li><a href="/t/aaa">&laquo;</a></li>
            <li><a href="/t/def">&raquo;</a></li></ul></div>)",
         "http://h/t/def", "text » +30, in a pagination +15"},
        {"numbered links only: 1 2 [3] 4 5", "http://h/g/list_3.html",
         R"(<p><a href="list_1.html">1</a> <a href="list_2.html">2</a> <b>3</b>
            <a href="list_4.html">4</a> <a href="list_5.html">5</a></p>)",
         "http://h/g/list_4.html", "page number +1 +25, numbered 4 +10"},
        {"?page=3 to ?page=4", "http://h/s?q=cat&page=3",
         R"(<a href="s?q=cat&amp;page=2">2</a> <a href="s?q=cat&amp;page=4">4</a>)",
         "http://h/s?q=cat&page=4"},
        {"/page/3/ to /page/4/ with Next", "http://h/blog/page/3/",
         R"(<nav class="nav-links"><a class="prev page-numbers" href="/blog/page/2/">Previous</a>
            <a class="next page-numbers" href="/blog/page/4/">Next Page</a></nav>)",
         "http://h/blog/page/4/"},
        {"the first page has no number", "http://h/album/",
         R"(<div class="pages"><a href="/album/2/">2</a><a href="/album/3/">3</a></div>)",
         "http://h/album/2/"},
        {"› is next when » is the last page", "http://h/l_2.html",
         R"(<div class="pager"><a href="l_1.html">&lsaquo;</a> <a href="l_3.html">&rsaquo;</a>
            <a href="l_9.html">&raquo;</a></div>)",
         "http://h/l_3.html"},
        {"prev and next both there", "http://h/p3.html",
         R"(<a href="p2.html">上一页</a> <a href="p4.html">下一页</a>)", "http://h/p4.html"},
        {"a title says it", "http://h/a.html",
         R"(<a href="b.html" title="下一页"><img src="n.gif"></a>)", "http://h/b.html",
         "titled 下一页 +50"},
        {"the alt text of a picture button", "http://h/a.html",
         R"(<a href="b.html"><img src="n.gif" alt="Next"></a>)", "http://h/b.html", "text next"},
        {"GBK page", "http://h/c/1.html",
         "<meta charset=\"gbk\"><a href=\"2.html\">\xCF\xC2\xD2\xBB\xD2\xB3</a>",
         "http://h/c/2.html", "text 下一页", "GBK"},
        {"GBK page with a reference beside the words", "http://h/c/1.html",
         "<a href=\"2.html\">\xCF\xC2\xD2\xBB\xD2\xB3&raquo;</a>", "http://h/c/2.html",
         "text 下一页", "GBK"},
        // Never taken.
        {"更多 in a menu alone", "http://h/index.html",
         R"(<ul class="menu"><li><a href="/list/more.html">更多</a></li></ul>)", ""},
        {"更多 with an arrow", "http://h/index.html", R"(<a href="/list/">更多 &raquo;</a>)", ""},
        {"another host", "http://h/list_3.html",
         R"(<a href="http://other.example/list_4.html">下一页</a>)", "",
         "no link to another page of this site"},
        {"another scheme", "http://h/list_3.html", R"(<a href="https://h/list_4.html">下一页</a>)",
         ""},
        {"another port", "http://h/list_3.html", R"(<a href="http://h:8080/list_4.html">Next</a>)",
         ""},
        {"rel=next to another host", "http://h/list_3.html",
         R"(<link rel="next" href="http://other.example/list_4.html">)", ""},
        {"the page itself (the last page)", "http://h/list_9.html",
         R"(<a href="list_9.html">下一页</a> <a href="list_9.html#top">Next</a>)", ""},
        {"a script and a bare fragment", "http://h/a.html",
         R"(<a href="javascript:go(2);">下一页</a> <a href="#">Next</a>)", ""},
        {"a picture", "http://h/a.html", R"(<a href="big.jpg">下一张</a>)", ""},
        {"a long text that mentions next", "http://h/a.html",
         R"(<a href="story2.html">Read the next chapter of our long story about cats</a>)", "",
         "long text -40"},
        {"a page number alone is another article", "http://h/news/1234.html",
         R"(<a href="/news/1235.html">Cats win the election</a>)", "", "below 30"},
        {"first and last only", "http://h/l_3.html",
         R"(<a href="l_1.html">First</a> <a href="l_9.html">Last</a>)", ""},
        {"comments", "http://h/t.html",
         R"(<a href="t.html?c=2" class="comment-next">下一页评论</a>)", ""},
        {"context is not next", "http://h/a.html", R"(<a class="context" href="b.html">b</a>)", ""},
    };
    for (const Case& c : cases) {
        const NextPageChoice got = FindNextPage(c.html, c.page, c.charset);
        EXPECT_EQ(got.Address, c.next) << c.why << " (" << got.Why << ")";
        // The GBK rows look for the same 下一页 literal as the UTF-8 rows, so Why must hold the
        // decoded text, not the page's own bytes.
        EXPECT_NE(got.Why.find(c.reason), std::string::npos) << c.why << ": " << got.Why;
        // For a refusal, an empty address isn't enough: the score must also lie under the
        // threshold, so the two results can't contradict each other.
        if (*c.next == '\0') {
            EXPECT_LT(got.Score, NextPageThreshold) << c.why;
        }
    }
}

// Tests the address comparison by itself, with no link text or markup involved.
TEST(NextPage, PageNumbersInAddresses) {
    struct Case {
        const char* page;
        const char* link;
        // False means no step is returned at all, so the zeros that follow in such a row are never
        // compared.
        bool differs; // in a page number alone
        // The link's number minus the page's, so going back is negative: from list_3 to list_1 is
        // -2.
        long long step;
        // The number in the link's address, not the page's.
        long long number;
    };
    // Numbers are compared by value, so 09 to 10 is a step of 1. A page without a number counts as
    // page 1, but only towards a link numbered 2: list.html to list_2.html is a step of 1, while
    // list_3.html gives none. Two numbers changing at once, as in 05/list_3 to 06/list_4, give
    // none either.
    const Case cases[] = {
        {"http://h/list_3.html", "http://h/list_4.html", true, 1, 4},
        {"http://h/list_3.html", "http://h/list_1.html", true, -2, 1},
        {"http://h/list_3.html", "http://h/list_10.html", true, 7, 10},
        {"http://h/list_09.html", "http://h/list_10.html", true, 1, 10},
        {"http://h/s?page=3", "http://h/s?page=4", true, 1, 4},
        {"http://h/page/3/", "http://h/page/4/", true, 1, 4},
        // Host and default port are spelt one way before comparing.
        {"HTTP://H:80/list_3.html", "http://h/list_4.html", true, 1, 4},
        {"http://h/list.html", "http://h/list_2.html", true, 1, 2},
        {"http://h/album/", "http://h/album/page/2/", true, 1, 2},
        {"http://h/s?q=a", "http://h/s?q=a&page=2", true, 1, 2},
        {"http://h/list.html", "http://h/list_3.html", false, 0, 0},
        {"http://h/list.html", "http://h/list_12.html", false, 0, 0},
        {"http://h/a1.html", "http://h/a12.html", true, 11, 12},
        {"http://h/2023/05/list_3.html", "http://h/2023/06/list_4.html", false, 0, 0},
        {"http://h/a/b.html", "http://h/a/c.html", false, 0, 0},
        {"http://h/a/b.html", "http://h/a/b.html#x", false, 0, 0},
        {"http://h/list_3.html", "http://other/list_4.html", false, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<PageNumberStep> got = PageNumberStepBetween(c.page, c.link);
        // ASSERT ends the test at the first row that disagrees, so rows after it go unchecked
        // until that one is mended.
        ASSERT_EQ(got.has_value(), c.differs) << c.page << " -> " << c.link;
        // Past the assertion this is the same as c.differs, and it keeps the empty optional from
        // being read.
        if (got) {
            EXPECT_EQ(got->Step, c.step) << c.page << " -> " << c.link;
            EXPECT_EQ(got->Number, c.number) << c.page << " -> " << c.link;
        }
    }
}

} // namespace
