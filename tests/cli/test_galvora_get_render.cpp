// galvora-get --render as a subprocess: pages built by scripts listed and downloaded, a missing
// browser reported as bad input with the package to install, and no browser process left when
// galvora-get is stopped, or killed outright, while a page renders.
#include "BrowserOnlySite.h"
#include "FolderListing.h"
#include "ProgramRun.h"
#include "RawHttpServer.h"
#include "RenderedSite.h"
#include "RunUntil.h"
#include "browser/BrowserProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using galvora_test::RenderedSite;

const std::string RenderedPages = std::string(GALVORA_TEST_PAGES) + "/rendered";

using galvora_test::LinesOf;

// galvora-get with its own temporary folder, so that its browsers are known by their profiles.
class Render : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    QProcessEnvironment Environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temp.path());
        return environment;
    }
    galvora_test::ProgramRun Run(const std::vector<std::string>& Args,
                                 QProcessEnvironment Environment) {
        QStringList list;
        for (const std::string& arg : Args)
            list << QString::fromStdString(arg);
        QProcess process;
        process.setProcessEnvironment(Environment);
        process.start(QStringLiteral(GALVORA_GET), list);
        EXPECT_TRUE(process.waitForStarted());
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }
    bool BrowserRunning() const {
        return BrowserProcessesAlive(0, temp.path().toStdString() + "/galvora-browser-");
    }
    bool BrowserGoneSoon() const {
        for (int i = 0; i < 400 && BrowserRunning(); ++i)
            std::this_thread::sleep_for(25ms);
        return !BrowserRunning();
    }

    QTemporaryDir temp;
};

TEST_F(Render, PagesBuiltByScriptsAreListedAndDownloaded) {
    const RenderedSite site(RenderedPages);
    const galvora_test::ProgramRun listed =
        Run({"--render", "--list", site.Server.Url("/lazy.html"), site.Server.Url("/gallery.html")},
            Environment());
    EXPECT_EQ(listed.Status, 0) << listed.Err;
    std::vector<std::string> expected = site.ExpectedOf("/lazy.html");
    for (const std::string& address : site.ExpectedOf("/gallery.html"))
        expected.push_back(address);
    EXPECT_EQ(LinesOf(listed.Out), expected);

    // Deep acquisition alone sees none of them.
    const galvora_test::ProgramRun deep =
        Run({"--deep", "--list", site.Server.Url("/lazy.html")}, Environment());
    EXPECT_EQ(deep.Out, "");

    const std::string folder = temp.path().toStdString() + "/pictures";
    const galvora_test::ProgramRun downloaded = Run(
        {"--render", "--render-timeout", "40", "-q", "-o", folder, site.Server.Url("/shadow.html")},
        Environment());
    EXPECT_EQ(downloaded.Status, 0) << downloaded.Err;
    EXPECT_EQ(galvora_test::FolderListing(QString::fromStdString(folder)),
              (std::vector<std::string>{"shadow-1.png", "shadow-2.png", "shadow-3.png",
                                        "shadow-4.png", "shadow-5.png"}));
    EXPECT_FALSE(BrowserRunning());
}

// What a script passes for its requests reaches the rendered page's too.
TEST_F(Render, HeaderLinesAndTheUserAgentReachThePage) {
    galvora_test::RawHttpServer server(
        [](const galvora_test::RawRequest&, galvora_test::RawConnection& c) {
            const std::string body = "<p>hello</p>";
            c.Send(galvora_test::HttpHead("HTTP/1.1 200 OK",
                                          {"Content-Type: text/html",
                                           "Content-Length: " + std::to_string(body.size())}) +
                   body);
        });
    const galvora_test::ProgramRun run =
        Run({"--render", "--list", "--user-agent", "GalvoraTest/1.0", "--header",
             "X-Galvora-Token: s3cret", "--header", "Accept-Language:", server.Url("/page.html")},
            Environment());
    EXPECT_EQ(run.Status, 0) << run.Err;
    ASSERT_FALSE(server.Requests().empty());
    const galvora_test::RawRequest page = server.Requests()[0];
    EXPECT_EQ(page.Target, "/page.html");
    EXPECT_EQ(page.Header("User-Agent"), "GalvoraTest/1.0");
    EXPECT_EQ(page.Header("X-Galvora-Token"), "s3cret");
}

TEST_F(Render, NoBrowserIsBadInputThatNamesThePackage) {
    const RenderedSite site(RenderedPages);
    QProcessEnvironment named = Environment();
    named.insert(QStringLiteral("GALVORA_BROWSER"), QStringLiteral("/nonexistent/chromium"));
    QProcessEnvironment none = Environment();
    none.insert(QStringLiteral("PATH"), temp.path());
    for (const QProcessEnvironment& environment : {named, none}) {
        const galvora_test::ProgramRun run =
            Run({"--render", site.Server.Url("/lazy.html")}, environment);
        EXPECT_EQ(run.Status, 2);
        EXPECT_NE(run.Err.find("install the package chromium"), std::string::npos) << run.Err;
    }
    for (const char* seconds : {"0", "-1", "soon", ""}) {
        const galvora_test::ProgramRun run =
            Run({"--render-timeout", seconds, site.Server.Url("/lazy.html")}, Environment());
        EXPECT_EQ(run.Status, 2) << seconds;
    }
}

// The pictures of a rendered page are asked for as the browser asked for the page: a site
// that gave the page to the browser and refuses the program's own User-Agent gives them too.
// --user-agent still names every request's.
TEST_F(Render, PicturesAreAskedForWithTheBrowsersUserAgent) {
    galvora_test::BrowserOnlySite site;
    const std::string folder = temp.path().toStdString() + "/pictures";
    const galvora_test::ProgramRun run =
        Run({"--render", "-q", "-o", folder, site.Server.Url("/page.html")}, Environment());
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(galvora_test::FolderListing(QString::fromStdString(folder)),
              (std::vector<std::string>{"one.gif", "two.gif"}));
    ASSERT_NE(site.PageAgent(), "");
    EXPECT_EQ(site.OurAgents("/one.gif"), std::vector<std::string>{site.PageAgent()});

    const std::string named = temp.path().toStdString() + "/named";
    const galvora_test::ProgramRun given = Run({"--render", "-q", "--user-agent", "GalvoraTest/1.0",
                                                "-o", named, site.Server.Url("/page.html")},
                                               Environment());
    EXPECT_EQ(given.Status, 0) << given.Err;
    const std::vector<std::string> agents = site.OurAgents("/two.gif");
    ASSERT_EQ(agents.size(), 2u);
    EXPECT_EQ(agents[1], "GalvoraTest/1.0");
}

// A render cut short before the page showed anything says so, and fails as a page that could
// not be loaded does, instead of ending quietly as a page without pictures.
TEST_F(Render, ARenderCutShortWithNothingShownSaysSo) {
    RenderedSite site(RenderedPages);
    site.Server.Serve("/later.html", R"(<p>Loading...</p><script>fetch('/api/stream');
        setTimeout(() => { document.body.innerHTML = '<img src="/img/lazy-river.jpg">'; },
                   60000);</script>)");
    const galvora_test::ProgramRun run =
        Run({"--render", "--list", "--render-timeout", "8", site.Server.Url("/later.html")},
            Environment());
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find("cannot load the page " + site.Server.Url("/later.html") +
                           ": timed out before the page showed a picture"),
              std::string::npos)
        << run.Err;
}

// A browser that does not start says why: how it ended, its last words, or why it could not
// be run.
TEST_F(Render, ABrowserThatDoesNotStartSaysWhy) {
    const RenderedSite site(RenderedPages);
    const struct {
        const char* script;
        std::string reason; // what follows "the browser did not start: "
    } cases[] = {
        {"#!/bin/sh\nexit 3\n", "exit status 3"},
        {"#!/bin/sh\necho 'first words' >&2\necho 'Missing X server' >&2\nexit 1\n",
         "Missing X server (exit status 1)"},
        {"#!/bin/sh\nkill -SEGV $$\n", "killed by SIGSEGV"},
        {"#!/bin/sh\nexec 3<&- 4>&-\nsleep 30\n", "it closed its DevTools pipe"},
        {"#!/nonexistent/interpreter\n", "cannot run {}: No such file or directory"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString program = temp.path() + QStringLiteral("/browser-%1").arg(++n);
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = Environment();
        environment.insert(QStringLiteral("GALVORA_BROWSER"), program);
        const galvora_test::ProgramRun run =
            Run({"--render", "--list", site.Server.Url("/lazy.html")}, environment);
        std::string reason = c.reason;
        if (const std::size_t braces = reason.find("{}"); braces != std::string::npos)
            reason.replace(braces, 2, program.toStdString());
        EXPECT_EQ(run.Status, 2) << c.script;
        EXPECT_NE(run.Err.find(": the browser did not start: " + reason + "\n"), std::string::npos)
            << c.script << run.Err;
    }
}

TEST_F(Render, NoBrowserOutlivesAStopOrAKill) {
    const RenderedSite site(RenderedPages);
    for (const int signal : {SIGINT, SIGKILL}) {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(QStringLiteral(GALVORA_GET),
                      {QStringLiteral("--render"), QStringLiteral("--list"),
                       QString::fromStdString(site.Server.Url("/busy.html"))});
        ASSERT_TRUE(process.waitForStarted());
        ASSERT_TRUE(galvora_test::RunUntil([&] { return BrowserRunning(); }, 60000)) << signal;
        // Once the browser has started its helpers and the page.
        std::this_thread::sleep_for(1500ms);
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(60000));
        if (signal == SIGINT) {
            EXPECT_EQ(process.exitCode(), 130);
        }
        // Killed outright, galvora-get cannot end its browser: the kernel does.
        EXPECT_TRUE(BrowserGoneSoon()) << signal;
    }
    // The folder the killed run left goes with the next run, once nobody holds it.
    const QStringList runFolders{QStringLiteral("galvora-browser-*")};
    EXPECT_EQ(QDir(temp.path()).entryList(runFolders, QDir::Dirs).size(), 1);
    const galvora_test::ProgramRun next =
        Run({"--render", "--list", site.Server.Url("/scripted.html")}, Environment());
    EXPECT_EQ(next.Status, 0) << next.Err;
    EXPECT_EQ(QDir(temp.path()).entryList(runFolders, QDir::Dirs), QStringList());
}

// Three pages rendering at once in the run's one browser: a stop leaves no process of it and
// no folder of the run's behind.
TEST_F(Render, AStopDuringThreePagesAtOnceLeavesNothing) {
    const RenderedSite site(RenderedPages);
    QProcess process;
    process.setProcessEnvironment(Environment());
    QStringList args{QStringLiteral("--render"), QStringLiteral("--list")};
    for (const char* page : {"/busy.html?1", "/busy.html?2", "/busy.html?3"})
        args << QString::fromStdString(site.Server.Url(page));
    process.start(QStringLiteral(GALVORA_GET), args);
    ASSERT_TRUE(process.waitForStarted());
    const auto pagesAsked = [&] {
        std::size_t asked = 0;
        for (const galvora_test::PageServer::Request& request : site.Server.Requests())
            asked += request.Path.starts_with("/busy.html");
        return asked;
    };
    ASSERT_TRUE(galvora_test::RunUntil([&] { return pagesAsked() >= 3; }, 60000));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_TRUE(BrowserGoneSoon());
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

} // namespace
