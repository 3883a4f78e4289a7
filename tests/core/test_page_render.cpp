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
#include <memory>
#include <optional>
#include <stdexcept>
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

// Whatever holds the page's main thread at the collection, what the page shows is listed
// before the cap: a script of the page's that never ends is ended, and a page that still does
// not answer (held by a request that never ends) yields the pictures it asked for.
TEST(PageRender, APageWhoseMainThreadIsHeldYieldsWhatItShows) {
    PageServer server;
    server.Serve("/img/shown.jpg", galvora_test::TinyPicture, 200, "image/gif");
    server.ServeStall("/api/stream", "event 1\n", 1000000);
    const struct {
        const char* what;
        std::string page;
        std::optional<RenderEnd> ended; // none: whichever the page's timers allow
    } cases[] = {
        // Ended by its script's end on a quick machine; from its requests when the loop starts
        // before the page is seen as settled (a slow or sanitized client).
        {"a loop once the page shows",
         R"(<img src="/img/shown.jpg"><script>setTimeout(() => { for (;;) {} }, 300);</script>)",
         std::nullopt},
        {"a loop from a timer that keeps firing",
         R"(<img src="/img/shown.jpg"><script>
            setInterval(() => { const t = Date.now(); while (Date.now() - t < 4000) {} }, 10);
            </script>)",
         std::nullopt},
        {"a request that never ends, asked for as the page waits",
         R"(<img src="/img/shown.jpg"><script>setTimeout(() => {
            const r = new XMLHttpRequest(); r.open('GET', '/api/stream', false); r.send();
            }, 300);</script>)",
         RenderEnd::FromRequests},
    };
    for (const auto& c : cases) {
        server.Serve("/held.html", c.page);
        // Room for a loaded machine to settle the page before the cap; the loops hold it longer.
        PageRender render(Browser(), "", 20s);
        const Result<PagePictures> got =
            RenderPagePictures(render, server.Url("/held.html"), CaseFreeSet());
        EXPECT_EQ(got.FailReason, "") << c.what;
        ASSERT_TRUE(got.Value) << c.what;
        EXPECT_EQ(got.Value->Found, (std::vector<std::string>{server.Url("/img/shown.jpg")}))
            << c.what;
        EXPECT_EQ(got.Value->PageAddress, server.Url("/held.html")) << c.what;
        if (c.ended) {
            EXPECT_EQ(render.Ended(), *c.ended) << c.what;
        }
    }
}

// A page cut short at the cap with no picture shown yet is no page without pictures: it says
// so. One that settles without pictures is one.
TEST(PageRender, NothingShownByTheCapIsAFailureThatSaysSo) {
    PageServer server;
    server.ServeStall("/api/stream", "event 1\n", 1000000);
    server.Serve("/late.html", R"(<p>Loading...</p><script>fetch('/api/stream');
        setTimeout(() => { document.body.innerHTML = '<img src="late.jpg">'; }, 60000);</script>)");
    server.Serve("/plain.html", "<p>No pictures here.</p>");
    // Long enough for a loaded machine to show the page's first document, far short of its timer.
    PageRender late(Browser(), "", 15s);
    const Result<PagePictures> cut =
        RenderPagePictures(late, server.Url("/late.html"), CaseFreeSet());
    EXPECT_EQ(cut.FailReason, "timed out before the page showed a picture");
    EXPECT_FALSE(cut.Value);
    PageRender plain(Browser(), "", Cap);
    const Result<PagePictures> none =
        RenderPagePictures(plain, server.Url("/plain.html"), CaseFreeSet());
    EXPECT_EQ(none.FailReason, "");
    ASSERT_TRUE(none.Value);
    EXPECT_TRUE(none.Value->Found.empty());
    EXPECT_EQ(plain.Ended(), RenderEnd::Settled);
}

// A page that moves on after a while (a refresh of a second, a script's timer) ends where a
// browser ends; one that would refresh much later is read as it is.
TEST(PageRender, RedirectsThatWaitAreFollowed) {
    PageServer server;
    server.Serve("/gallery.html", R"(<img src="final-1.jpg"><img src="final-2.jpg">)");
    const std::vector<std::string> gallery{server.Url("/final-1.jpg"), server.Url("/final-2.jpg")};
    const std::vector<std::string> interstitial{server.Url("/wait.gif")};
    const struct {
        const char* how;
        std::string page;
        bool followed;
    } cases[] = {
        {"a refresh after a second",
         R"(<meta http-equiv="refresh" content="1;url=/gallery.html"><img src="wait.gif">)", true},
        {"a script after 0.7 s",
         R"(<img src="wait.gif"><script>setTimeout(() => location.replace('/gallery.html'), 700);
            </script>)",
         true},
        {"a script after 2 s",
         R"(<img src="wait.gif"><script>setTimeout(() => location.replace('/gallery.html'), 2000);
            </script>)",
         true},
        {"a refresh after half a minute",
         R"(<meta http-equiv="refresh" content="30;url=/gallery.html"><img src="wait.gif">)",
         false},
    };
    for (const auto& c : cases) {
        server.Serve("/moving.html", c.page);
        PageRender render(Browser(), "", Cap);
        const Result<PagePictures> got =
            RenderPagePictures(render, server.Url("/moving.html"), CaseFreeSet());
        EXPECT_EQ(got.FailReason, "") << c.how;
        ASSERT_TRUE(got.Value) << c.how;
        EXPECT_EQ(got.Value->PageAddress, server.Url(c.followed ? "/gallery.html" : "/moving.html"))
            << c.how;
        EXPECT_EQ(got.Value->Found, c.followed ? gallery : interstitial) << c.how;
        EXPECT_EQ(render.Ended(), RenderEnd::Settled) << c.how;
    }
}

// A page whose script moves on while its own document still arrives: the document left
// behind is never told to end, and the page it moved to still settles, long before the cap.
TEST(PageRender, AScriptRedirectFromADocumentStillArrivingSettles) {
    RenderedSite site(RenderedPages);
    site.Server.ServeStall("/moving.html", "<script>location.replace('/lazy.html')</script>",
                           100000);
    PageRender render(Browser(), "", 20s);
    const Result<PagePictures> got =
        RenderPagePictures(render, site.Server.Url("/moving.html"), CaseFreeSet());
    EXPECT_EQ(got.FailReason, "");
    ASSERT_TRUE(got.Value);
    EXPECT_EQ(got.Value->Found, site.ExpectedOf("/lazy.html"));
    EXPECT_EQ(render.Ended(), RenderEnd::Settled);
}

// A page on a port the browser refuses on its own ("net::ERR_UNSAFE_PORT") is rendered: its
// own port is allowed.
TEST(PageRender, APageOnAPortTheBrowserRefusesIsRendered) {
    const auto answer = [](const galvora_test::RawRequest& r, galvora_test::RawConnection& c) {
        const bool page = r.Target == "/page.html";
        const std::string body = page ? "<img src=\"/a.gif\">" : galvora_test::TinyPicture;
        c.Send(galvora_test::HttpHead("HTTP/1.1 200 OK",
                                      {page ? "Content-Type: text/html" : "Content-Type: image/gif",
                                       "Content-Length: " + std::to_string(body.size())}) +
               body);
    };
    std::unique_ptr<galvora_test::RawHttpServer> server;
    for (const std::uint16_t port : {6667, 6668, 6669, 6697}) {
        try {
            server = std::make_unique<galvora_test::RawHttpServer>(
                answer, galvora_test::RawHttpServer::Transport::Plain, port);
            break;
        } catch (const std::runtime_error&) {
        }
    }
    if (!server)
        GTEST_SKIP() << "none of the refused ports is free";
    PageRender render(Browser(), "", Cap);
    const Result<PagePictures> got =
        RenderPagePictures(render, server->Url("/page.html"), CaseFreeSet());
    EXPECT_EQ(got.FailReason, "");
    ASSERT_TRUE(got.Value);
    EXPECT_EQ(got.Value->Found, (std::vector<std::string>{server->Url("/a.gif")}));
}

// A long page that does not grow is walked in ever longer steps, so that it settles long
// before the cap; a picture that a lazy loader names only once it comes into view is still
// visited wherever it stands.
TEST(PageRender, ALongPageSettlesWithItsLazyPicturesFound) {
    PageServer server;
    server.Serve("/long.html", R"(<!DOCTYPE html><html><body><script>
        const lazy = {100: 'a', 9000: 'b', 18000: 'c', 29990: 'd'};
        const seen = new IntersectionObserver((entries) => {
          for (const entry of entries)
            if (entry.isIntersecting) {
              entry.target.src = '/img/' + entry.target.dataset.key + '.gif';
              seen.unobserve(entry.target);
            }
        });
        for (let i = 0; i < 30000; ++i) {
          const line = document.createElement('p');
          line.textContent = 'Line ' + i;
          if (i in lazy) {
            const img = document.createElement('img');
            img.dataset.key = lazy[i];
            img.width = img.height = 20;
            line.appendChild(img);
            seen.observe(img);
          }
          document.body.appendChild(line);
        }
        </script></body></html>)");
    std::vector<std::string> expected;
    for (const char* name : {"a", "b", "c", "d"}) {
        server.Serve(std::string("/img/") + name + ".gif", galvora_test::TinyPicture, 200,
                     "image/gif");
        expected.push_back(server.Url(std::string("/img/") + name + ".gif"));
    }
    PageRender render(Browser(), "", 40s);
    const Result<PagePictures> got =
        RenderPagePictures(render, server.Url("/long.html"), CaseFreeSet());
    EXPECT_EQ(got.FailReason, "");
    ASSERT_TRUE(got.Value);
    EXPECT_EQ(got.Value->Found, expected);
    EXPECT_EQ(render.Ended(), RenderEnd::Settled);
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
