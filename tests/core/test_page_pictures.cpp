// The picture list of a page, as the window and galvora-get both get it: what the blacklist
// keeps out (and what still counts), the Referer of each picture, the encoding that goes along,
// and why a load failed.
#include "acquire/PagePictures.h"

#include "ClosedPort.h"
#include "PageServer.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using galvora_test::ClosedPort;
using galvora_test::PageServer;

const Extraction BothWays[] = {Extraction::Exact, Extraction::Deep};

const char* NameOf(Extraction How) {
    return How == Extraction::Deep ? "deep" : "exact";
}

TEST(PagePictures, TheBlacklistKeepsPicturesOutButTheyStillCount) {
    PageServer server;
    server.Serve("/dir/page.html", R"(<img src="photo-a.jpg"><IMG SRC="/Ads/Banner.GIF">
        <img src="http://cdn.galvora.invalid/b.png">)");
    const std::string page = server.Url("/dir/page.html");
    // The entry differs in letter case only: the window's list and file compare that way.
    const CaseFreeSet blacklist(std::vector<std::string>{server.Url("/ads/banner.gif")});
    for (const Extraction how : BothWays) {
        PageFetch fetch;
        const Result<PagePictures> got = LoadPagePictures(fetch, page, how, blacklist);
        EXPECT_EQ(got.FailReason, "") << NameOf(how);
        ASSERT_TRUE(got.Value) << NameOf(how);
        EXPECT_EQ(got.Value->PageAddress, page);
        EXPECT_EQ(got.Value->Found, (std::vector<std::string>{server.Url("/dir/photo-a.jpg"),
                                                              server.Url("/Ads/Banner.GIF"),
                                                              "http://cdn.galvora.invalid/b.png"}))
            << NameOf(how);
        // Each picture names the page as the browsers' rule says: all of it to the page's own
        // site, the site alone to another.
        ASSERT_EQ(got.Value->Kept.size(), 2u) << NameOf(how);
        EXPECT_EQ(got.Value->Kept[0].Address, server.Url("/dir/photo-a.jpg"));
        EXPECT_EQ(got.Value->Kept[0].Referer, page);
        EXPECT_EQ(got.Value->Kept[1].Address, "http://cdn.galvora.invalid/b.png");
        EXPECT_EQ(got.Value->Kept[1].Referer, server.Url("/"));
    }
}

// "中文01.jpg" in the page's own encoding. The plain scanner keeps those bytes; the deep reading
// asks for the path in UTF-8, as browsers do, which only the declared encoding makes possible.
TEST(PagePictures, TheDeclaredEncodingGoesWithTheList) {
    PageServer server;
    struct Case {
        const char* why;
        std::string contentType;
        std::string body;
        std::string charset;
        std::string written; // the picture name as the page holds it
    };
    const Case cases[] = {
        {"GBK in the header", "text/html; charset=gbk",
         "<img src=\"\xD6\xD0\xCE\xC4"
         "01.jpg\">",
         "GBK",
         "\xD6\xD0\xCE\xC4"
         "01.jpg"},
        {"Big5 in a meta tag", "text/html",
         "<meta charset=\"big5\"><img src=\"\xA4\xA4\xA4\xE5"
         "01.jpg\">",
         "Big5",
         "\xA4\xA4\xA4\xE5"
         "01.jpg"},
    };
    for (const Case& c : cases) {
        server.Serve("/p.html", c.body, 200, c.contentType);
        for (const Extraction how : BothWays) {
            PageFetch fetch;
            const Result<PagePictures> got =
                LoadPagePictures(fetch, server.Url("/p.html"), how, CaseFreeSet());
            ASSERT_TRUE(got.Value) << c.why;
            EXPECT_EQ(got.Value->Charset, c.charset) << c.why << ", " << NameOf(how);
            const std::string expected = server.Url(
                "/" + (how == Extraction::Deep ? "%E4%B8%AD%E6%96%8701.jpg" : c.written));
            EXPECT_EQ(got.Value->Found, std::vector<std::string>{expected})
                << c.why << ", " << NameOf(how);
        }
    }
}

// A page that failed still gives the pictures of what arrived (the window shows them beside
// the reason); one that never answered gives none, and says why.
TEST(PagePictures, AFailedLoadCarriesItsReasonAndWhatArrived) {
    PageServer server;
    server.Serve("/gone.html", "<img src=\"sorry.png\">", 404);
    server.ServeCut("/cut.html", "<img src=\"first.jpg\"><img src=\"sec", 100'000);
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    struct Case {
        std::string address;
        bool cancelled;
        std::string reasonStart;
        std::optional<std::vector<std::string>> found; // nullopt: no value at all
    };
    const Case cases[] = {
        {server.Url("/gone.html"), false, "HTTP 404",
         std::vector<std::string>{server.Url("/sorry.png")}},
        {server.Url("/cut.html"), false, "cut short after",
         std::vector<std::string>{server.Url("/first.jpg")}},
        {refused, false, "connection refused", std::nullopt},
        {server.Url("/gone.html"), true, "cancelled", std::nullopt},
    };
    for (const Case& c : cases) {
        PageFetch fetch;
        if (c.cancelled)
            fetch.Cancel();
        const Result<PagePictures> got =
            LoadPagePictures(fetch, c.address, Extraction::Exact, CaseFreeSet());
        EXPECT_TRUE(got.FailReason.starts_with(c.reasonStart))
            << c.address << ": " << got.FailReason;
        ASSERT_EQ(got.Value.has_value(), c.found.has_value()) << c.address;
        if (c.found) {
            EXPECT_EQ(got.Value->Found, *c.found) << c.address;
        }
    }
}

} // namespace
