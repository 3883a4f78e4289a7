// Rendered acquisition in the system's browser: the pages of tests/core/pages/rendered, whose
// pictures only a browser finds; the failures a page load can have, in the HTTP layer's words;
// a page that navigates away; a cancel; and no browser process outliving its page.
#include "acquire/PagePictures.h"
#include "browser/BrowserLocation.h"
#include "browser/BrowserProcess.h"
#include "browser/PageRender.h"

#include "ClosedPort.h"
#include "PageServer.h"
#include "RawHttpServer.h"
#include "RenderedSite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using galvora_test::ClosedPort;
using galvora_test::PageServer;
using galvora_test::RenderedSite;

const std::string RenderedPages = std::string(GALVORA_TEST_PAGES) + "/rendered";

// Generous: the pages end early once they are quiet; the cap only bounds a stuck browser on a
// loaded machine.
constexpr std::chrono::milliseconds Cap = 45s;

std::string Browser() {
    const Result<std::string> found = FindBrowser();
    EXPECT_TRUE(found.Value) << found.FailReason;
    return found.Value.value_or("");
}

// The browser is killed when the page ends; its last processes may take a moment to go.
bool GoneSoon(const PageRender::Browser& Browser) {
    for (int i = 0; i < 200 && BrowserProcessesAlive(Browser.Group, Browser.Folder); ++i)
        std::this_thread::sleep_for(25ms);
    return !BrowserProcessesAlive(Browser.Group, Browser.Folder);
}

TEST(PageRender, FindsWhatScriptsPutOnThePage) {
    const RenderedSite site(RenderedPages);
    std::size_t total = 0;
    for (const auto& [page, paths] : site.Expected) {
        // The page that is never quiet is the cap's own case, below.
        if (page == "/busy.html")
            continue;
        PageRender render(Browser(), "", Cap);
        const Result<PagePictures> got =
            RenderPagePictures(render, site.Server.Url(page), CaseFreeSet());
        EXPECT_EQ(got.FailReason, "") << page;
        ASSERT_TRUE(got.Value) << page;
        EXPECT_EQ(got.Value->Found, site.ExpectedOf(page)) << page;
        EXPECT_EQ(got.Value->PageAddress, site.Server.Url(page));
        EXPECT_EQ(render.Status(), 200);
        total += got.Value->Found.size();
    }
    EXPECT_EQ(total, 51u); // with the four of the busy page: the 55 the pages show
}

TEST(PageRender, APageThatIsNeverQuietYieldsWhatItShowsAtTheCap) {
    const RenderedSite site(RenderedPages);
    PageRender render(Browser(), "", 10s);
    const auto started = std::chrono::steady_clock::now();
    const Result<PagePictures> got =
        RenderPagePictures(render, site.Server.Url("/busy.html"), CaseFreeSet());
    EXPECT_EQ(got.FailReason, "");
    ASSERT_TRUE(got.Value);
    EXPECT_EQ(got.Value->Found, site.ExpectedOf("/busy.html"));
    // Collected before the cap ran out, not failed at it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(PageRender, TheDeepRulesGoOnWithTheFinalAddress) {
    PageServer server;
    server.Serve("/start.html", R"(<p>Moving on.</p><script>
        setTimeout(() => location.replace('/landing/index.html'), 100);</script>)");
    server.Serve("/landing/index.html", R"(<img src="a.jpg"><img src="/Ads/Banner.GIF">
        <img src="A.JPG"><img src="http://cdn.galvora.invalid/b.png">
        <img data-src="pic_{width}.jpg">)");
    server.ServeRedirect("/moved.html", "/landing/index.html");
    const std::string landing = server.Url("/landing/index.html");
    const CaseFreeSet blacklist(std::vector<std::string>{server.Url("/ads/banner.gif")});
    for (const char* start : {"/start.html", "/moved.html"}) {
        PageRender render(Browser(), "", Cap);
        const Result<PagePictures> got = RenderPagePictures(render, server.Url(start), blacklist);
        EXPECT_EQ(got.FailReason, "") << start;
        ASSERT_TRUE(got.Value) << start;
        EXPECT_EQ(got.Value->PageAddress, landing) << start;
        // Letter case ignored, the first spelling kept; the blacklisted one still counts; a
        // script's template is no picture.
        EXPECT_EQ(got.Value->Found, (std::vector<std::string>{server.Url("/landing/a.jpg"),
                                                              server.Url("/Ads/Banner.GIF"),
                                                              "http://cdn.galvora.invalid/b.png"}))
            << start;
        ASSERT_EQ(got.Value->Kept.size(), 2u) << start;
        EXPECT_EQ(got.Value->Kept[0].Referer, landing) << start;
        EXPECT_EQ(got.Value->Kept[1].Referer, server.Url("/")) << start;
    }
}

// Our script runs in a world of its own: what the page does to the built-in objects and to the
// DOM's prototypes in its world does not reach it.
TEST(PageRender, ThePagesScriptsCannotChangeOurs) {
    PageServer server;
    server.Serve("/hostile.html", R"(<img src="real-1.jpg"><div id="d"></div><script>
        Array.prototype.push = function () { return 0; };
        window.URL = function () { return {href: 'http://evil.invalid/x.jpg'}; };
        Set.prototype.has = () => true;
        Element.prototype.getAttribute = () => 'http://evil.invalid/attr.jpg';
        Document.prototype.createTreeWalker = () => { throw new Error('no'); };
        window.getComputedStyle = () => ({backgroundImage: 'url(http://evil.invalid/b.jpg)'});
        document.getElementById('d').innerHTML = '<img src="real-2.jpg">';
        </script>)");
    PageRender render(Browser(), "", Cap);
    const Result<PagePictures> got =
        RenderPagePictures(render, server.Url("/hostile.html"), CaseFreeSet());
    EXPECT_EQ(got.FailReason, "");
    ASSERT_TRUE(got.Value);
    EXPECT_EQ(got.Value->Found,
              (std::vector<std::string>{server.Url("/real-1.jpg"), server.Url("/real-2.jpg")}));
}

// The browser goes through the proxy the environment names, as the HTTP layer does, also for
// a host that only the proxy knows; and the proxy sees no traffic but the page's.
TEST(PageRender, TheEnvironmentsProxyIsUsed) {
    galvora_test::RawHttpServer proxy(
        [](const galvora_test::RawRequest& r, galvora_test::RawConnection& c) {
            const std::string body = r.Target.find("/page.html") != std::string::npos
                                         ? "<img src=\"pictures/one.jpg\">"
                                         : "";
            c.Send(galvora_test::HttpHead("HTTP/1.1 200 OK",
                                          {"Content-Type: text/html",
                                           "Content-Length: " + std::to_string(body.size())}) +
                   body);
        });
    ::setenv("http_proxy", proxy.Url("").c_str(), 1);
    PageRender render(Browser(), "", Cap);
    const Result<PagePictures> got =
        RenderPagePictures(render, "http://pictures.galvora.invalid/page.html", CaseFreeSet());
    ::unsetenv("http_proxy");
    EXPECT_EQ(got.FailReason, "");
    ASSERT_TRUE(got.Value);
    EXPECT_EQ(got.Value->Found,
              (std::vector<std::string>{"http://pictures.galvora.invalid/pictures/one.jpg"}));
    ASSERT_FALSE(proxy.Requests().empty());
    EXPECT_EQ(proxy.Requests()[0].Target, "http://pictures.galvora.invalid/page.html");
    // Nothing of the browser's own (clocks, updates, suggestions) goes out beside the page.
    for (const galvora_test::RawRequest& request : proxy.Requests())
        EXPECT_EQ(request.Target.rfind("http://pictures.galvora.invalid/", 0), 0u)
            << request.Target;
}

TEST(PageRender, FailuresReadAsTheHttpLayerWordsThem) {
    PageServer server;
    server.Serve("/missing.html", "<img src=\"x.jpg\">Not here", 404);
    server.Serve("/empty-404.html", "", 404);
    server.Serve("/gone.html", "<img src=\"x.jpg\">", 503);
    const struct {
        std::string address;
        std::string reason;
    } cases[] = {
        {server.Url("/missing.html"), "HTTP 404"},
        {server.Url("/empty-404.html"), "HTTP 404"},
        {server.Url("/gone.html"), "HTTP 503"},
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "connection refused"},
        {"ftp://127.0.0.1/pictures/", "not a web address"},
    };
    for (const auto& c : cases) {
        PageRender render(Browser(), "", Cap);
        const Result<PagePictures> got = RenderPagePictures(render, c.address, CaseFreeSet());
        EXPECT_EQ(got.FailReason, c.reason) << c.address;
        EXPECT_FALSE(got.Value) << c.address;
    }
    // A server that never answers: the navigation runs out of its half of the cap.
    server.ServeSilence("/silent.html");
    PageRender impatient(Browser(), "", 4s);
    EXPECT_EQ(RenderPagePictures(impatient, server.Url("/silent.html"), CaseFreeSet()).FailReason,
              "timed out");
    PageRender none("", "no browser found: install the package chromium", Cap);
    EXPECT_EQ(RenderPagePictures(none, server.Url("/missing.html"), CaseFreeSet()).FailReason,
              "no browser found: install the package chromium");
}

// The processes of Group whose command line holds Part ("--type=renderer"). A process may end
// while it is looked at: what cannot be read is passed over.
std::vector<pid_t> GroupProcesses(pid_t Group, const std::string& Part) {
    std::vector<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number || ::getpgid(pid) != Group)
            continue;
        QFile command(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (command.open(QIODevice::ReadOnly) &&
            command.readAll().contains(QByteArray::fromStdString(Part)))
            found.push_back(pid);
    }
    return found;
}

// How often the busy page's scripts have asked the server: once they ask, its document runs.
std::size_t Polls(const PageServer& Server) {
    std::size_t polls = 0;
    for (const PageServer::Request& request : Server.Requests())
        polls += request.Path == "/api/poll";
    return polls;
}

// A browser or a page that dies under us ends the load with a reason, and what is left of the
// browser goes with it: once the page shows, and while its document is still being asked for.
TEST(PageRender, ACrashedPageOrBrowserIsAFailure) {
    const RenderedSite site(RenderedPages);
    std::atomic<bool> asked{false};
    std::atomic<bool> killed{false};
    galvora_test::RawHttpServer held(
        [&](const galvora_test::RawRequest&, galvora_test::RawConnection& c) {
            asked = true;
            for (int i = 0; i < 500 && !killed; ++i)
                std::this_thread::sleep_for(10ms);
            const std::string page = "<img src=\"a.jpg\">";
            c.Send(galvora_test::HttpHead("HTTP/1.1 200 OK",
                                          {"Content-Type: text/html",
                                           "Content-Length: " + std::to_string(page.size())}) +
                   page);
        });
    const struct {
        const char* what; // the processes killed: "--type=renderer", or the browser itself
        bool asking;      // while the document is asked for, not once the page renders
        const char* reason;
    } cases[] = {
        {"--type=renderer", false, "the page crashed"},
        {"--type=renderer", true, "the page crashed"},
        {"", false, "the browser ended unexpectedly"},
    };
    for (const auto& c : cases) {
        asked = false;
        killed = false;
        PageRender render(Browser(), "", Cap);
        PageRender::Browser browser;
        std::thread killer([&] {
            // The page renders once its scripts poll; it stays busy meanwhile. A renderer alone
            // may still be the blank page the browser opens with, which a navigation replaces.
            const std::size_t before = Polls(site.Server);
            for (int i = 0; i < 3000 && !(c.asking ? asked.load() : Polls(site.Server) > before);
                 ++i)
                std::this_thread::sleep_for(10ms);
            browser = render.Running();
            if (browser.Group <= 0)
                return; // never started: the load's own reason tells
            if (*c.what)
                for (const pid_t pid : GroupProcesses(browser.Group, c.what))
                    ::kill(pid, SIGKILL);
            else
                ::kill(browser.Group, SIGKILL);
            killed = true;
        });
        const std::string address =
            c.asking ? held.Url("/held.html") : site.Server.Url("/busy.html");
        const Result<PagePictures> got = RenderPagePictures(render, address, CaseFreeSet());
        killer.join();
        EXPECT_EQ(got.FailReason, c.reason) << c.what << (c.asking ? " asking" : "");
        ASSERT_GT(browser.Group, 0);
        EXPECT_TRUE(GoneSoon(browser)) << c.what;
    }
}

TEST(PageRender, ACancelEndsThePageAndItsBrowser) {
    const RenderedSite site(RenderedPages);
    PageRender render(Browser(), "", Cap);
    PageRender::Browser browser;
    std::thread canceller([&] {
        // Once the browser runs and the page loads, so that the cancel meets a real page.
        for (int i = 0; i < 3000 && render.Running().Group == 0; ++i)
            std::this_thread::sleep_for(10ms);
        browser = render.Running();
        std::this_thread::sleep_for(1500ms);
        render.Cancel();
    });
    const Result<PagePictures> got =
        RenderPagePicturesWhileEventsRun(render, site.Server.Url("/busy.html"), CaseFreeSet());
    canceller.join();
    EXPECT_EQ(got.FailReason, "cancelled");
    EXPECT_EQ(render.Running().Group, 0);
    ASSERT_GT(browser.Group, 0);
    EXPECT_TRUE(GoneSoon(browser));
}

TEST(PageRender, NoBrowserProcessOutlivesItsPage) {
    const RenderedSite site(RenderedPages);
    PageRender render(Browser(), "", Cap);
    PageRender::Browser browser;
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done && browser.Group == 0) {
            browser = render.Running();
            std::this_thread::sleep_for(1ms);
        }
    });
    const Result<PagePictures> got =
        RenderPagePictures(render, site.Server.Url("/scripted.html"), CaseFreeSet());
    done = true;
    watcher.join();
    EXPECT_EQ(got.FailReason, "");
    ASSERT_GT(browser.Group, 0);
    EXPECT_TRUE(GoneSoon(browser));
}

} // namespace
