// The walk of an album over a site on the loopback interface: paging by each kind of pager,
// loops, the cap, a page that adds nothing, one level of photo pages below a thumbnail index
// (but not another site or the parent folder), the Referer of each page and picture, the order
// of the pictures whatever order the pages finish in, and a cancel between pages.
#include "acquire/PageWalk.h"

#include "browser/BrowserLocation.h"

#include "PageServer.h"
#include "RenderedSite.h"

#include <QCoreApplication>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using galvora_test::PageServer;
using Addresses = std::vector<std::string>;

WalkPageLoads Plain() {
    return FetchedPages({});
}

WalkResult WalkFrom(const Addresses& Starts, WalkOptions Options, WalkPageLoads Loads = Plain()) {
    PageWalk walk(std::move(Loads), std::move(Options));
    return walk.Run(Starts);
}

Addresses PictureAddresses(const WalkResult& Result) {
    Addresses addresses;
    for (const WalkPicture& picture : Result.Pictures)
        addresses.push_back(picture.Address);
    return addresses;
}

std::set<std::string> RequestedPaths(const PageServer& Server) {
    std::set<std::string> paths;
    for (const PageServer::Request& request : Server.Requests())
        paths.insert(request.Path);
    return paths;
}

std::string RefererOf(const PageServer& Server, const std::string& Path) {
    for (const PageServer::Request& request : Server.Requests())
        if (request.Path == Path)
            return request.Referer;
    return "(not asked for)";
}

std::string N(int I) {
    return std::to_string(I);
}

// Page I of an album of Count pages, /album/pI.html, with picture pictureI.jpg, and the pager
// Kind draws.
enum class Pager { RelNext, ChineseWords, Guillemet, NumbersOnly };

std::string AlbumPage(Pager Kind, int I, int Count) {
    std::string head, pager;
    const std::string next = "p" + N(I + 1) + ".html";
    const bool last = I == Count;
    switch (Kind) {
    case Pager::RelNext:
        if (!last)
            head = "<link rel=\"next\" href=\"" + next + "\">";
        break;
    case Pager::ChineseWords:
        pager = "<a href=\"/\">首页</a>";
        if (I > 1)
            pager += " <a href=\"p" + N(I - 1) + ".html\">上一页</a>";
        if (!last)
            pager += " <a href=\"" + next + "\">下一页</a>";
        break;
    case Pager::Guillemet:
        pager = "<div class=\"pagination\">";
        if (I > 1)
            pager += "<a href=\"p" + N(I - 1) + ".html\">&laquo;</a>";
        if (!last)
            pager += "<a href=\"" + next + "\">&raquo;</a>";
        pager += "</div>";
        break;
    case Pager::NumbersOnly:
        for (int k = 1; k <= Count; ++k)
            pager += k == I ? " <b>" + N(k) + "</b>"
                            : " <a href=\"p" + N(k) + ".html\">" + N(k) + "</a>";
        break;
    }
    return "<html><head>" + head + "</head><body><img src=\"picture" + N(I) + ".jpg\">" + pager +
           "</body></html>";
}

void ServeAlbum(PageServer& Server, Pager Kind, int Count) {
    for (int i = 1; i <= Count; ++i)
        Server.Serve("/album/p" + N(i) + ".html", AlbumPage(Kind, i, Count));
}

Addresses AlbumPictures(const PageServer& Server, int Count) {
    Addresses pictures;
    for (int i = 1; i <= Count; ++i)
        pictures.push_back(Server.Url("/album/picture" + N(i) + ".jpg"));
    return pictures;
}

TEST(PageWalk, EachKindOfPagerIsFollowedToTheEnd) {
    struct Case {
        const char* why;
        Pager kind;
        int count;
    };
    const Case cases[] = {
        {"rel=\"next\"", Pager::RelNext, 30},
        {"下一页", Pager::ChineseWords, 6},
        {"» in a pager", Pager::Guillemet, 6},
        {"numbered links only", Pager::NumbersOnly, 6},
    };
    for (const Case& c : cases) {
        PageServer server;
        ServeAlbum(server, c.kind, c.count);
        const WalkResult got = WalkFrom({server.Url("/album/p1.html")}, {.NextPages = 50});
        EXPECT_EQ(PictureAddresses(got), AlbumPictures(server, c.count)) << c.why;
        EXPECT_EQ(got.PagesRead, static_cast<std::size_t>(c.count)) << c.why;
        EXPECT_EQ(got.PagesFailed, 0u) << c.why;
        EXPECT_FALSE(got.Cancelled) << c.why;
        ASSERT_EQ(got.Pages.size(), static_cast<std::size_t>(c.count)) << c.why;
        EXPECT_EQ(got.Pages[0].Role, WalkRole::Start);
        EXPECT_EQ(got.Pages[1].Role, WalkRole::Next);
        EXPECT_EQ(got.Pages[1].Parent, server.Url("/album/p1.html"));
        // Each page once, the next ones asked for from the page before them.
        EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(c.count)) << c.why;
        EXPECT_EQ(RefererOf(server, "/album/p1.html"), "") << c.why;
        EXPECT_EQ(RefererOf(server, "/album/p3.html"), server.Url("/album/p2.html")) << c.why;
        // Each picture names its own page.
        EXPECT_EQ(got.Pictures[2].Referer, server.Url("/album/p3.html")) << c.why;
        EXPECT_EQ(got.Pictures[2].Page, server.Url("/album/p3.html")) << c.why;
    }
}

TEST(PageWalk, PagingStops) {
    PageServer server;
    // A loop: page 5's next page is page 2.
    for (int i = 1; i <= 5; ++i)
        server.Serve("/loop/p" + N(i) + ".html", "<link rel=\"next\" href=\"p" +
                                                     N(i == 5 ? 2 : i + 1) +
                                                     ".html\"><img src=\"loop-" + N(i) + ".jpg\">");
    WalkResult got = WalkFrom({server.Url("/loop/p1.html")}, {.NextPages = 50});
    EXPECT_EQ(got.PagesRead, 5u);
    EXPECT_EQ(server.Requests().size(), 5u);
    EXPECT_NE(got.Pages.back().Paging.find("read already"), std::string::npos)
        << got.Pages.back().Paging;

    // Page 3 shows what page 2 showed: page 4 is never asked for.
    server.Serve("/same/p1.html", "<link rel=\"next\" href=\"p2.html\"><img src=\"same-a.jpg\">");
    server.Serve("/same/p2.html", "<link rel=\"next\" href=\"p3.html\"><img src=\"same-b.jpg\">");
    server.Serve("/same/p3.html", "<link rel=\"next\" href=\"p4.html\"><IMG SRC=\"SAME-B.JPG\">");
    server.Serve("/same/p4.html", "<img src=\"same-d.jpg\">");
    got = WalkFrom({server.Url("/same/p1.html")}, {.NextPages = 50});
    EXPECT_EQ(PictureAddresses(got),
              (Addresses{server.Url("/same/same-a.jpg"), server.Url("/same/same-b.jpg")}));
    EXPECT_EQ(got.PagesRead, 3u);
    EXPECT_EQ(RequestedPaths(server).count("/same/p4.html"), 0u);
    EXPECT_NE(got.Pages.back().Paging.find("nothing new"), std::string::npos);

    // The cap: the start page and 4 next pages of 30.
    ServeAlbum(server, Pager::RelNext, 30);
    got = WalkFrom({server.Url("/album/p1.html")}, {.NextPages = 4});
    EXPECT_EQ(PictureAddresses(got), AlbumPictures(server, 5));
    EXPECT_EQ(RequestedPaths(server).count("/album/p6.html"), 0u);

    // A next page that fails ends the paging, and counts as failed.
    server.Serve("/gone/p1.html", "<link rel=\"next\" href=\"p2.html\"><img src=\"gone-a.jpg\">");
    got = WalkFrom({server.Url("/gone/p1.html")}, {.NextPages = 50});
    EXPECT_EQ(got.PagesRead, 1u);
    EXPECT_EQ(got.PagesFailed, 1u);
    EXPECT_EQ(got.Pages.back().FailReason, "HTTP 404");
    EXPECT_EQ(PictureAddresses(got), Addresses{server.Url("/gone/gone-a.jpg")});

    // No paging asked for: the start page alone.
    got = WalkFrom({server.Url("/album/p1.html")}, {});
    EXPECT_EQ(got.PagesRead, 1u);
}

// A thumbnail index whose photo pages hold the pictures in full, with links that must not be
// followed: another site, the parent folder, another branch, the index itself.
void ServeThumbnailIndex(PageServer& Server) {
    std::string index = "<a href=\"http://other.galvora.invalid/cats/photo1.html\">there</a>"
                        "<a href=\"../\">up</a><a href=\"/dogs/photo1.html\">dogs</a>"
                        "<a href=\"index.html\">this</a>";
    for (int i = 1; i <= 5; ++i) {
        index += "<a href=\"photo" + N(i) + ".html\"><img src=\"thumb" + N(i) + ".jpg\"></a>";
        Server.Serve("/cats/photo" + N(i) + ".html",
                     "<a href=\"index.html\">back</a><img src=\"full" + N(i) + ".jpg\">");
    }
    Server.Serve("/cats/index.html", index);
    Server.Serve("/dogs/photo1.html", "<img src=\"dog.jpg\">");
    Server.Serve("/", "<img src=\"home.jpg\">");
}

TEST(PageWalk, OneLevelOfPhotoPagesBelowAThumbnailIndex) {
    PageServer server;
    ServeThumbnailIndex(server);
    std::vector<WalkProgress> progress;
    PageWalk walk(Plain(), {.FollowPages = true});
    walk.OnProgress = [&](const WalkProgress& P) { progress.push_back(P); };
    const WalkResult got = walk.Run({server.Url("/cats/index.html")});

    Addresses want;
    for (int i = 1; i <= 5; ++i)
        want.push_back(server.Url("/cats/thumb" + N(i) + ".jpg"));
    for (int i = 1; i <= 5; ++i)
        want.push_back(server.Url("/cats/full" + N(i) + ".jpg"));
    EXPECT_EQ(PictureAddresses(got), want);
    EXPECT_EQ(got.PagesRead, 6u);
    EXPECT_EQ(
        RequestedPaths(server),
        (std::set<std::string>{"/cats/index.html", "/cats/photo1.html", "/cats/photo2.html",
                               "/cats/photo3.html", "/cats/photo4.html", "/cats/photo5.html"}));
    // Followed pages name the index; their pictures name their own page.
    EXPECT_EQ(RefererOf(server, "/cats/photo4.html"), server.Url("/cats/index.html"));
    EXPECT_EQ(got.Pictures[7].Referer, server.Url("/cats/photo3.html"));
    ASSERT_EQ(got.Pages.size(), 6u);
    EXPECT_EQ(got.Pages[3].Role, WalkRole::Followed);
    EXPECT_EQ(got.Pages[3].Address, server.Url("/cats/photo3.html"));
    // One word per page, as it begins: "读取第 3/6 页".
    ASSERT_EQ(progress.size(), 6u);
    EXPECT_EQ(progress[0].Index, 1u);
    EXPECT_EQ(progress[0].Address, server.Url("/cats/index.html"));
    EXPECT_EQ(progress[5].Index, 6u);
    EXPECT_EQ(progress[5].Total, 6u);

    // The cap on followed pages, and an accept list.
    const WalkResult capped =
        WalkFrom({server.Url("/cats/index.html")}, {.FollowPages = true, .MaxFollowed = 2});
    EXPECT_EQ(capped.PagesRead, 3u);
    const WalkResult accepted = WalkFrom({server.Url("/cats/index.html")},
                                         {.FollowPages = true, .Accept = "photo2*,photo4.*"});
    EXPECT_EQ(accepted.PagesRead, 3u);
    EXPECT_EQ(accepted.Pages.back().Address, server.Url("/cats/photo4.html"));
}

// Pages given from memory; the load of one page is held until another has finished, so the
// pages finish out of page order.
class HeldLoad : public WalkPageLoad {
public:
    struct Site {
        std::map<std::string, std::string> pages;
        std::string held, until; // Held's load waits until Until's load is over
        std::mutex mutex;
        std::condition_variable changed;
        std::set<std::string> over;
    };
    explicit HeldLoad(Site& S) : FSite(S) {}
    Result<WalkedPage> Load(const std::string& Address, const std::string&) override {
        if (Address == FSite.held) {
            std::unique_lock lock(FSite.mutex);
            FSite.changed.wait(lock, [&] { return FSite.over.count(FSite.until) != 0; });
        }
        WalkedPage page;
        page.Pictures = *LoadFromMemory(Address).Value;
        page.Links = ExtractPageLinks(FSite.pages.at(Address), Address);
        {
            std::lock_guard lock(FSite.mutex);
            FSite.over.insert(Address);
        }
        FSite.changed.notify_all();
        return Result<WalkedPage>::Success(std::move(page));
    }
    void Cancel() override {}

private:
    Result<PagePictures> LoadFromMemory(const std::string& Address) {
        PagePictures pictures;
        pictures.PageAddress = Address;
        pictures.Found = ExtractImageLinks(FSite.pages.at(Address), Address);
        for (const std::string& picture : pictures.Found)
            pictures.Kept.push_back({picture, Address});
        return Result<PagePictures>::Success(std::move(pictures));
    }
    Site& FSite;
};

TEST(PageWalk, PicturesComeInPageOrderWhateverOrderPagesFinishIn) {
    HeldLoad::Site site;
    site.pages["http://h/a/index.html"] = "<img src=\"index-1.jpg\"><a href=\"p1.html\">1</a>"
                                          "<a href=\"p2.html\">2</a><a href=\"p3.html\">3</a>"
                                          "<a rel=\"next\" href=\"index_2.html\">下一页</a>";
    site.pages["http://h/a/index_2.html"] = "<img src=\"index-2.jpg\"><a href=\"p4.html\">4</a>";
    for (int i = 1; i <= 4; ++i)
        site.pages["http://h/a/p" + N(i) + ".html"] = "<img src=\"full-" + N(i) + ".jpg\">";
    site.held = "http://h/a/p1.html";
    site.until = "http://h/a/p4.html";
    PageWalk walk([&site] { return std::make_unique<HeldLoad>(site); },
                  {.NextPages = 5, .FollowPages = true, .Parallel = 4});
    // What is handed on as pages settle, and whether the held page was over by then.
    Addresses settledPictures;
    std::vector<std::string> settledPages;
    std::vector<bool> heldWasOver;
    walk.OnSettled = [&](const WalkResult& SoFar, std::size_t NewPages, std::size_t NewPictures) {
        EXPECT_EQ(NewPages, settledPages.size());
        EXPECT_EQ(NewPictures, settledPictures.size());
        for (std::size_t i = NewPages; i < SoFar.Pages.size(); ++i)
            settledPages.push_back(SoFar.Pages[i].Address);
        for (std::size_t i = NewPictures; i < SoFar.Pictures.size(); ++i)
            settledPictures.push_back(SoFar.Pictures[i].Address);
        std::lock_guard lock(site.mutex);
        heldWasOver.push_back(site.over.count(site.held) != 0);
    };
    const WalkResult got = walk.Run({"http://h/a/index.html"});
    EXPECT_EQ(
        PictureAddresses(got),
        (Addresses{"http://h/a/index-1.jpg", "http://h/a/full-1.jpg", "http://h/a/full-2.jpg",
                   "http://h/a/full-3.jpg", "http://h/a/index-2.jpg", "http://h/a/full-4.jpg"}));
    EXPECT_EQ(got.PagesRead, 6u);

    // The index's own picture was handed on while the held page still loaded; in the end all
    // of it, in the result's order.
    EXPECT_EQ(settledPictures, PictureAddresses(got));
    std::vector<std::string> pages;
    for (const WalkPageRecord& page : got.Pages)
        pages.push_back(page.Address);
    EXPECT_EQ(settledPages, pages);
    ASSERT_GE(heldWasOver.size(), 2u);
    EXPECT_FALSE(heldWasOver.front());
}

TEST(PageWalk, ACancelBetweenPagesKeepsWhatWasRead) {
    PageServer server;
    ServeAlbum(server, Pager::RelNext, 10);
    PageWalk walk(Plain(), {.NextPages = 50});
    walk.OnProgress = [&](const WalkProgress& P) {
        if (P.Index == 3)
            walk.Cancel();
    };
    const WalkResult got = walk.Run({server.Url("/album/p1.html")});
    EXPECT_TRUE(got.Cancelled);
    EXPECT_EQ(PictureAddresses(got), AlbumPictures(server, 2));
    EXPECT_EQ(got.PagesRead, 2u);
    EXPECT_EQ(got.PagesFailed, 0u);
    EXPECT_EQ(server.Requests().size(), 2u);

    // Cancelled before it runs: nothing is asked for.
    PageWalk early(Plain(), {.NextPages = 50});
    early.Cancel();
    const WalkResult none = early.Run({server.Url("/album/p1.html")});
    EXPECT_TRUE(none.Cancelled);
    EXPECT_TRUE(none.Pages.empty());
    EXPECT_EQ(server.Requests().size(), 2u);
}

// Pages from memory; the load of one page calls a hook (as a key press would come) before it
// gives its page.
class HookedLoad : public WalkPageLoad {
public:
    HookedLoad(const std::map<std::string, std::string>& Pages, std::string At,
               std::function<void()> Hook)
        : FPages(Pages), FAt(std::move(At)), FHook(std::move(Hook)) {}
    Result<WalkedPage> Load(const std::string& Address, const std::string&) override {
        if (Address == FAt)
            FHook();
        WalkedPage page;
        page.Pictures.PageAddress = Address;
        page.Pictures.Found = ExtractImageLinks(FPages.at(Address), Address);
        for (const std::string& picture : page.Pictures.Found)
            page.Pictures.Kept.push_back({picture, Address});
        page.Links = ExtractPageLinks(FPages.at(Address), Address);
        return Result<WalkedPage>::Success(std::move(page));
    }
    void Cancel() override {}

private:
    const std::map<std::string, std::string>& FPages;
    std::string FAt;
    std::function<void()> FHook;
};

TEST(PageWalk, AStopLetsThePageThatLoadsFinish) {
    std::map<std::string, std::string> pages;
    for (int i = 1; i <= 5; ++i)
        pages["http://h/s/p" + N(i) + ".html"] = "<link rel=\"next\" href=\"p" + N(i + 1) +
                                                 ".html\"><img src=\"stop-" + N(i) + ".jpg\">";
    std::vector<std::string> begun;
    PageWalk walk(
        [&] {
            return std::make_unique<HookedLoad>(pages, "http://h/s/p2.html", [&] { walk.Stop(); });
        },
        {.NextPages = 50});
    walk.OnProgress = [&](const WalkProgress& P) { begun.push_back(P.Address); };
    const WalkResult got = walk.Run({"http://h/s/p1.html"});
    // The page that loaded when the stop came is kept; none begins after it.
    EXPECT_EQ(PictureAddresses(got), (Addresses{"http://h/s/stop-1.jpg", "http://h/s/stop-2.jpg"}));
    EXPECT_EQ(begun, (Addresses{"http://h/s/p1.html", "http://h/s/p2.html"}));
    EXPECT_EQ(got.PagesRead, 2u);
    EXPECT_EQ(got.PagesFailed, 0u);
    EXPECT_TRUE(got.Cancelled);
    ASSERT_EQ(got.Pages.size(), 2u);
    EXPECT_EQ(got.Pages[1].Paging, "paging stops: the walk was stopped");
}

// The window closes, or the program is told to end, while a page that never answers loads.
TEST(PageWalk, TheApplicationQuittingCancelsTheWalk) {
    PageServer server;
    server.ServeSilence("/silent.html");
    PageWalk walk(Plain(), {.NextPages = 5});
    walk.OnProgress = [](const WalkProgress&) {
        QTimer::singleShot(0, [] { QCoreApplication::exit(); });
    };
    const WalkResult got = walk.Run({server.Url("/silent.html")});
    EXPECT_TRUE(got.Cancelled);
    ASSERT_EQ(got.Pages.size(), 1u);
    EXPECT_EQ(got.Pages[0].FailReason, "cancelled");
    EXPECT_EQ(got.PagesFailed, 0u);
    // Event loops of this thread return at once after that until the application's own loop
    // runs again: run it once, for the tests that follow.
    QTimer::singleShot(0, [] { QCoreApplication::exit(); });
    QCoreApplication::exec();
}

TEST(PageWalk, SeveralStartAddresses) {
    PageServer server;
    server.Serve(
        "/a/1.html",
        "<link rel=\"next\" href=\"2.html\"><img src=\"album-a1.jpg\"><img src=\"/shared.jpg\">");
    server.Serve("/a/2.html", "<img src=\"album-a2.jpg\">");
    server.Serve("/b/1.html", "<img src=\"/shared.jpg\"><img src=\"album-b1.jpg\">");
    server.Serve("/pic.jpg", "JPEG", 200, "image/jpeg");
    const WalkResult got = WalkFrom({server.Url("/a/1.html"), server.Url("/b/1.html"),
                                     server.Url("/a/1.html#again"), server.Url("/pic.jpg")},
                                    {.NextPages = 5});
    // Each start page once; a picture given as a start address is a picture of its own,
    // asked for without a Referer as an address given by hand is.
    EXPECT_EQ(PictureAddresses(got),
              (Addresses{server.Url("/a/album-a1.jpg"), server.Url("/shared.jpg"),
                         server.Url("/a/album-a2.jpg"), server.Url("/b/album-b1.jpg"),
                         server.Url("/pic.jpg")}));
    EXPECT_EQ(got.Pictures.back().Referer, "");
    EXPECT_TRUE(got.Pages.back().AnsweredWithPicture);
    EXPECT_FALSE(got.Pages.front().AnsweredWithPicture);
    EXPECT_EQ(got.PagesRead, 4u);
}

// Pages whose pictures and pager only scripts put there: the walk renders them, and goes on
// by the links of the rendered document.
TEST(PageWalk, RenderedPagesArePagedByTheirRenderedLinks) {
    const Result<std::string> browser = FindBrowser();
    ASSERT_TRUE(browser.Value) << browser.FailReason;
    PageServer server;
    for (int i = 1; i <= 3; ++i) {
        std::string written = "<img src=\"shown-" + N(i) + ".gif\">";
        if (i > 1)
            written += "<a href=\"p" + N(i - 1) + ".html\">上一页</a>";
        if (i < 3)
            written += "<a href=\"p" + N(i + 1) + ".html\">下一页</a>";
        server.Serve("/r/p" + N(i) + ".html",
                     "<html><head><meta charset=\"utf-8\"></head><body><script>document.write('" +
                         written + "')</script></body></html>");
        server.Serve("/r/shown-" + N(i) + ".gif", galvora_test::TinyPicture, 200, "image/gif");
    }
    using namespace std::chrono_literals;
    const WalkResult got = WalkFrom({server.Url("/r/p1.html")}, {.NextPages = 5, .Parallel = 1},
                                    RenderedPages({.Browser = *browser.Value, .Cap = 45s}));
    EXPECT_EQ(PictureAddresses(got),
              (Addresses{server.Url("/r/shown-1.gif"), server.Url("/r/shown-2.gif"),
                         server.Url("/r/shown-3.gif")}));
    EXPECT_EQ(got.PagesRead, 3u);
    ASSERT_FALSE(got.Pages.empty());
    EXPECT_EQ(got.Pages[0].Paging.substr(0, 10), "next page ") << got.Pages[0].Paging;
    // The browser asks for the next page as a click would, naming the page before.
    EXPECT_EQ(RefererOf(server, "/r/p2.html"), server.Url("/r/p1.html"));
    EXPECT_EQ(RefererOf(server, "/r/p1.html"), "");
    // Their pictures go to the site as the browser that read their pages.
    for (const WalkPicture& picture : got.Pictures)
        EXPECT_NE(picture.Agent.find("Chrom"), std::string::npos) << picture.Address;
}

// An album a browser sent, read with "浏览器渲染": its cookies go into every page's context and
// its User-Agent into every render, so a members-only album is read as the member sees it.
TEST(PageWalk, RenderedPagesCarryTheCookiesAndAgentTheyAreGiven) {
    const Result<std::string> browser = FindBrowser();
    ASSERT_TRUE(browser.Value) << browser.FailReason;
    PageServer server;
    server.Serve("/m/p1.html", "<html><head><meta charset=\"utf-8\"></head><body>"
                               "<img src=\"a.gif\"><a href=\"p2.html\">下一页</a></body></html>");
    server.Serve("/m/p2.html", "<html><body><img src=\"b.gif\"></body></html>");
    for (const char* name : {"/m/a.gif", "/m/b.gif"})
        server.Serve(name, galvora_test::TinyPicture, 200, "image/gif");
    auto cookies = std::make_shared<const http::BrowserCookies>(http::BrowserCookies{
        {.Name = "session", .Value = "s3", .Domain = "127.0.0.1", .HostOnly = true},
        {.Name = "elsewhere", .Value = "x", .Domain = "other.example", .HostOnly = true}});
    using namespace std::chrono_literals;
    const WalkResult got = WalkFrom({server.Url("/m/p1.html")}, {.NextPages = 5, .Parallel = 1},
                                    RenderedPages({.Browser = *browser.Value,
                                                   .Cap = 45s,
                                                   .Agent = "MemberBrowser/1.0",
                                                   .Cookies = cookies}));
    ASSERT_FALSE(got.Pages.empty());
    EXPECT_EQ(got.PagesRead, 2u) << got.Pages[0].Paging << " / " << got.Pages[0].FailReason;
    int pages = 0;
    for (const PageServer::Request& request : server.Requests()) {
        if (request.Path.substr(request.Path.size() - 5) != ".html")
            continue;
        ++pages;
        EXPECT_EQ(request.Cookie, "session=s3") << request.Path;
        EXPECT_EQ(request.UserAgent, "MemberBrowser/1.0") << request.Path;
    }
    EXPECT_EQ(pages, 2);
}

} // namespace
