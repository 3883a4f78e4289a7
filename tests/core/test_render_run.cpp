// The pages of a run in one browser: each page's context keeps what the page stored (cookies,
// local storage, cookies given to it) from the next; a browser killed under a page fails that
// page and is started again for the pages after it; the folders of killed runs are removed by
// the next run once nobody holds them.
#include "acquire/PagePictures.h"
#include "browser/BrowserLocation.h"
#include "browser/BrowserProcess.h"
#include "browser/PageRender.h"
#include "browser/RenderBrowser.h"
#include "browser/RunFolder.h"

#include "PageServer.h"
#include "RawHttpServer.h"
#include "RenderedSite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

namespace {

using namespace std::chrono_literals;
using galvora_test::HttpHead;
using galvora_test::RawConnection;
using galvora_test::RawHttpServer;
using galvora_test::RawRequest;

constexpr std::chrono::milliseconds Cap = 45s;

std::string Browser() {
    const Result<std::string> found = FindBrowser();
    EXPECT_TRUE(found.Value) << found.FailReason;
    return found.Value.value_or("");
}

void Answer(RawConnection& Connection, const std::string& Type, const std::string& Body) {
    Connection.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Type: " + Type,
                                                 "Content-Length: " + std::to_string(Body.size()),
                                                 "Cache-Control: no-store"}) +
                    Body);
}

// The first request for Path.
std::optional<RawRequest> RequestFor(const RawHttpServer& Server, const std::string& Path) {
    for (const RawRequest& request : Server.Requests())
        if (request.Target == Path)
            return request;
    return std::nullopt;
}

// Page 1 stores a cookie and a value of local storage and is given a cookie; page 2, on the
// same site in the same browser, shows a picture for each of them it still finds.
TEST(RenderRun, WhatAPageStoresOrIsGivenStaysInItsContext) {
    const std::string store = R"(<script>
        document.cookie = 'stored=1; max-age=3600; path=/';
        localStorage.setItem('stored', '1');
        </script><img src="/first.gif">)";
    const std::string look = R"(<script>
        const shown = [];
        if (document.cookie.includes('stored=')) shown.push('cookie');
        if (document.cookie.includes('given=')) shown.push('given');
        if (localStorage.getItem('stored')) shown.push('storage');
        if (shown.length === 0) shown.push('none');
        for (const name of shown) {
          const img = document.createElement('img');
          img.src = '/seen-' + name + '.gif';
          document.body.appendChild(img);
        }
        </script>)";
    RawHttpServer server([&](const RawRequest& Request, RawConnection& Connection) {
        if (Request.Target == "/store.html")
            Answer(Connection, "text/html", store);
        else if (Request.Target == "/look.html")
            Answer(Connection, "text/html", "<body>" + look + "</body>");
        else
            Answer(Connection, "image/gif", galvora_test::TinyPicture);
    });
    auto browser = std::make_shared<RenderBrowser>(Browser());
    PageRender first(browser, Cap);
    first.Cookies = {
        {.Name = "given", .Value = "secret", .Domain = "127.0.0.1", .HostOnly = true, .Path = "/"}};
    const Result<PagePictures> stored =
        RenderPagePictures(first, server.Url("/store.html"), CaseFreeSet());
    ASSERT_EQ(stored.FailReason, "");
    EXPECT_EQ(stored.Value->Found, std::vector<std::string>{server.Url("/first.gif")});
    PageRender second(browser, Cap);
    const Result<PagePictures> looked =
        RenderPagePictures(second, server.Url("/look.html"), CaseFreeSet());
    ASSERT_EQ(looked.FailReason, "");
    EXPECT_EQ(looked.Value->Found, std::vector<std::string>{server.Url("/seen-none.gif")});

    // The given cookie went with the page it was given to, and with nothing of the next.
    const std::optional<RawRequest> storeRequest = RequestFor(server, "/store.html");
    const std::optional<RawRequest> lookRequest = RequestFor(server, "/look.html");
    ASSERT_TRUE(storeRequest && lookRequest);
    EXPECT_EQ(storeRequest->Header("Cookie"), "given=secret");
    EXPECT_FALSE(lookRequest->HasHeader("Cookie")) << lookRequest->Head;
    EXPECT_EQ(browser->Starts(), 1);
}

// The browser killed while page 2 of 4 is asked for: page 2 fails in so many words, the browser
// is started again, pages 3 and 4 render in it, and nothing of either browser is left after.
TEST(RenderRun, ABrowserKilledUnderAPageIsStartedAgainForThePagesAfter) {
    std::atomic<bool> asked{false};
    std::atomic<bool> killed{false};
    RawHttpServer server([&](const RawRequest& Request, RawConnection& Connection) {
        if (Request.Target == "/held.html") {
            asked = true;
            for (int i = 0; i < 1000 && !killed; ++i)
                std::this_thread::sleep_for(10ms);
        }
        if (Request.Target.ends_with(".html"))
            Answer(Connection, "text/html",
                   "<script>document.write('<img src=\"/p" + Request.Target.substr(1, 1) +
                       ".gif\">')</script>");
        else
            Answer(Connection, "image/gif", galvora_test::TinyPicture);
    });
    auto browser = std::make_shared<RenderBrowser>(Browser());
    std::vector<RenderBrowser::Running> seen;
    const auto render = [&](const std::string& Path) {
        PageRender page(browser, Cap);
        std::thread killer;
        if (Path == "/held.html")
            killer = std::thread([&] {
                for (int i = 0; i < 3000 && !asked; ++i)
                    std::this_thread::sleep_for(10ms);
                ::kill(browser->Current().Group, SIGKILL);
                killed = true;
            });
        Result<PagePictures> got = RenderPagePictures(page, server.Url(Path), CaseFreeSet());
        if (killer.joinable())
            killer.join();
        return got;
    };
    const Result<PagePictures> first = render("/1.html");
    seen.push_back(browser->Current());
    EXPECT_EQ(first.FailReason, "");
    EXPECT_EQ(render("/held.html").FailReason, "the browser ended unexpectedly");
    for (const char* path : {"/3.html", "/4.html"}) {
        const Result<PagePictures> got = render(path);
        EXPECT_EQ(got.FailReason, "") << path;
        ASSERT_TRUE(got.Value) << path;
        EXPECT_EQ(got.Value->Found,
                  std::vector<std::string>{server.Url(std::string("/p") + path[1] + ".gif")});
    }
    seen.push_back(browser->Current());
    EXPECT_EQ(browser->Starts(), 2);
    ASSERT_GT(seen[0].Group, 0);
    ASSERT_GT(seen[1].Group, 0);
    EXPECT_NE(seen[0].Group, seen[1].Group);
    EXPECT_FALSE(BrowserProcessesAlive(seen[0].Group, seen[0].Folder));
    browser.reset();
    for (int i = 0; i < 200 && BrowserProcessesAlive(seen[1].Group, seen[1].Folder); ++i)
        std::this_thread::sleep_for(25ms);
    EXPECT_FALSE(BrowserProcessesAlive(seen[1].Group, seen[1].Folder));
}

// A run's folder stays while a program holds its lock, and goes once none does; one without
// a lock goes only when it is old enough not to be one whose lock is still being made.
TEST(RunFolder, FoldersOfKilledRunsAreRemovedOnceNobodyHoldsThem) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString parent = temp.path();
    const struct {
        const char* name;
        bool lockFile;
        bool held;
        bool old;
        bool removed;
    } cases[] = {
        {"galvora-browser-held", true, true, false, false},
        {"galvora-browser-left", true, false, false, true},
        {"galvora-browser-oldnolock", false, false, true, true},
        {"galvora-browser-newnolock", false, false, false, false},
        {"someone-elses-left", true, false, true, false},
    };
    std::vector<int> held;
    for (const auto& c : cases) {
        const QString folder = parent + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/browser-1/profile")));
        if (c.lockFile) {
            const QByteArray lock = (folder + QStringLiteral("/lock")).toLocal8Bit();
            const int fd = ::open(lock.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            if (c.held) {
                ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
                held.push_back(fd);
            } else {
                ::close(fd);
            }
        }
        if (c.old) {
            const QByteArray path = folder.toLocal8Bit();
            const utimbuf hourAgo{::time(nullptr) - 3600, ::time(nullptr) - 3600};
            ASSERT_EQ(::utime(path.constData(), &hourAgo), 0);
        }
    }
    EXPECT_EQ(RemoveStaleRunFolders(parent.toStdString()), 2u);
    for (const auto& c : cases)
        EXPECT_EQ(QDir(parent + QLatin1Char('/') + QLatin1String(c.name)).exists(), !c.removed)
            << c.name;
    for (const int fd : held)
        ::close(fd);
    // Its program gone, the folder it held goes with the next sweep.
    EXPECT_EQ(RemoveStaleRunFolders(parent.toStdString()), 1u);
    EXPECT_FALSE(QDir(parent + QStringLiteral("/galvora-browser-held")).exists());
}

} // namespace
