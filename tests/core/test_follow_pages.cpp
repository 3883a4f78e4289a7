// One level of pages below a start page: what lies in its folder is followed, in page order and
// once; the parent, other branches, other sites, pictures and the page itself are not; an
// accept list narrows by file name or by path.
#include "acquire/FollowPages.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Pages = std::vector<std::string>;

const char* const IndexPage = R"(<html><head><link rel="stylesheet" href="site.css">
  <link rel="alternate" href="feed.html"></head><body>
  <a href="/">home</a> <a href="../">up</a> <a href="/gallery/">gallery</a>
  <a href="/other/cats/p1.html">another branch</a>
  <a href="http://elsewhere.example/cats/p1.html">another site</a>
  <a href="https://h/cats/p9.html">another scheme</a>
  <a href="http://h:81/cats/p9.html">another port</a>
  <a href="index.html">this page</a> <a href="index.html#top">this page too</a>
  <a href="p1.html"><img src="t1.jpg"></a> <a href="p1.html">the same again</a>
  <a href="big/2.JPG">a picture</a> <a href="x.js">a script</a>
  <a href="sub/p2.php?id=2"><img src="t2.jpg"></a>
  <a href="./p3.html#c"><img src="t3.jpg"></a>
  <a href="Sub/../p4.htm">dots</a>
  <a href="javascript:;">script</a> <a href="#">top</a>
  <map><area href="p5.html" alt="five"></map>
  </body></html>)";

TEST(FollowPages, OneLevelInTheStartPagesFolder) {
    const std::vector<PageLink> links = ExtractPageLinks(IndexPage, "http://h/cats/index.html");
    EXPECT_EQ(PagesToFollow("http://h/cats/index.html", links),
              (Pages{"http://h/cats/p1.html", "http://h/cats/sub/p2.php?id=2",
                     "http://h/cats/p3.html", "http://h/cats/p4.htm", "http://h/cats/p5.html"}));
    // A start address without a file name has its folder in itself.
    const std::vector<PageLink> fromFolder = ExtractPageLinks(IndexPage, "http://h/cats/");
    const Pages followed = PagesToFollow("http://h/cats/", fromFolder);
    ASSERT_FALSE(followed.empty());
    EXPECT_EQ(followed.front(), "http://h/cats/index.html");
}

TEST(FollowPages, TheAcceptListNarrowsByNameOrPath) {
    const std::vector<PageLink> links = ExtractPageLinks(IndexPage, "http://h/cats/index.html");
    struct Case {
        const char* accept;
        Pages want;
    };
    const Case cases[] = {
        {"",
         {"http://h/cats/p1.html", "http://h/cats/sub/p2.php?id=2", "http://h/cats/p3.html",
          "http://h/cats/p4.htm", "http://h/cats/p5.html"}},
        // A name pattern: the file name, without the query, without regard to case.
        {"*.HTML", {"http://h/cats/p1.html", "http://h/cats/p3.html", "http://h/cats/p5.html"}},
        {"p?.php", {"http://h/cats/sub/p2.php?id=2"}},
        // Without a wildcard: the end of the file name.
        {"htm", {"http://h/cats/p4.htm"}},
        {"php, htm", {"http://h/cats/sub/p2.php?id=2", "http://h/cats/p4.htm"}},
        // With a "/": the whole path.
        {"/cats/sub/*", {"http://h/cats/sub/p2.php?id=2"}},
        {"*/p1.html", {"http://h/cats/p1.html"}},
        {"nothing*", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PagesToFollow("http://h/cats/index.html", links, c.accept), c.want) << c.accept;
}

TEST(FollowPages, PatternsOnTheirOwn) {
    struct Case {
        const char* address;
        const char* accept;
        bool accepted;
    };
    const Case cases[] = {
        {"http://h/a/photo_12.html", "photo_*", true},
        {"http://h/a/photo_12.html", "photo_*.htm", false},
        {"http://h/a/12/", "12", true}, // the last segment that is not empty
        {"http://h/a/view.php?p=x.html", "*.html", false},
        {"http://h/a/b.html", "*", true},
        {"http://h/a/b.html", " , ", true}, // nothing to narrow by
        {"http://h/a/b.html", "a*b", false},
        {"http://h/a/aXb", "a*b", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AcceptedByPattern(c.address, c.accept), c.accepted)
            << c.address << " " << c.accept;
}

} // namespace
