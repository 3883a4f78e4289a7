// galvora-get run as a subprocess against loopback servers: what lands on disk, what goes to
// standard output and standard error, the exit status, and a second run after Ctrl-C.
#include "FileBytes.h"
#include "FolderListing.h"
#include "ProgramRun.h"
#include "RawHttpServer.h"
#include "RunUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using galvora_test::FileContent;
using galvora_test::FolderListing;
using galvora_test::HttpHead;
using galvora_test::PartialContent;
using galvora_test::PatternBytes;
using galvora_test::RawConnection;
using galvora_test::RawHttpServer;
using galvora_test::RawRequest;
using galvora_test::WriteBytes;

constexpr const char* LastModified = "Tue, 01 Dec 2026 10:00:00 GMT";

struct Outcome : galvora_test::ProgramRun {
    std::vector<std::string> ErrLines() const { return galvora_test::LinesOf(Err); }
};

QStringList Arguments(const std::vector<std::string>& Args) {
    QStringList list;
    for (const std::string& arg : Args)
        list << QString::fromStdString(arg);
    return list;
}

// Runs galvora-get to its end, with Input on its standard input. Its standard error is a pipe,
// not a terminal: one line per picture.
Outcome RunGet(const std::vector<std::string>& Args, const std::string& Input = {}) {
    return {galvora_test::RunProgram(QStringLiteral(GALVORA_GET), Args, Input)};
}

// The path of a request without the date stamp.
std::string PathOf(const RawRequest& Request) {
    return Request.Target.substr(0, Request.Target.find('?'));
}

std::vector<std::string> PathsAsked(const RawHttpServer& Server) {
    std::vector<std::string> paths;
    for (const RawRequest& r : Server.Requests())
        paths.push_back(PathOf(r));
    return paths;
}

// A page with three pictures (one in a capitalised tag, one root-relative), the pictures, a
// picture that is not there, a page that is not there, a picture served as such (with its
// Content-Type), and a page and a picture that never finish arriving.
class Site {
public:
    Site() : FServer([this](const RawRequest& r, RawConnection& c) { Answer(r, c); }) {}

    std::string Url(const std::string& Path) const { return FServer.Url(Path); }
    const RawHttpServer& Server() const { return FServer; }
    std::string Picture(const std::string& Path) const { return PatternBytes(2000 + Path.size()); }

    std::string PageText = R"(<html><img src="pics/one.jpg"> <IMG SRC='/img/two.png'>
        <img src="pics/three.gif"></html>)";
    // Nothing here for the plain scanner: no "<img", and "srcset=" is no "src=".
    std::string ModernText = R"page(<html><picture><source srcset="/pics/wide.jpg 2x"></picture>
        <div style="background: url(pics/bg.jpg)"></div></html>)page";
    std::string HotlinkText = R"(<html><img src="guarded/pic1.jpg"></html>)";

private:
    void Answer(const RawRequest& r, RawConnection& c) {
        const std::string path = PathOf(r);
        if (path == "/page.html") {
            c.Send(HttpHead("HTTP/1.1 200 OK",
                            {"Content-Length: " + std::to_string(PageText.size())}) +
                   PageText);
        } else if (path == "/modern.html" || path == "/hotlink.html") {
            const std::string& text = path == "/modern.html" ? ModernText : HotlinkText;
            c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(text.size())}) +
                   text);
        } else if (path == "/stall.html" || path == "/pics/stall.jpg") {
            c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: 100000",
                                                std::string("Last-Modified: ") + LastModified}) +
                   PatternBytes(1000));
            c.Stall();
        } else if (path.starts_with("/shots/")) {
            const std::string body = Picture(path);
            c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(body.size()),
                                                "Content-Type: image/jpeg"}) +
                   body);
        } else if (path.starts_with("/guarded/") && r.Header("Referer") != Url("/hotlink.html")) {
            // Hotlink protection: only the page's own pictures are served.
            c.Send(HttpHead("HTTP/1.1 403 Forbidden", {"Content-Length: 0"}));
        } else if (path.starts_with("/pics/") || path.starts_with("/img/") ||
                   path.starts_with("/guarded/")) {
            const std::string body = Picture(path);
            if (path.find("missing") != std::string::npos) {
                c.Send(HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 0"}));
                return;
            }
            c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(body.size()),
                                                std::string("Last-Modified: ") + LastModified}) +
                   body);
        } else {
            c.Send(HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 9"}) + "not found");
        }
    }

    RawHttpServer FServer;
};

std::string Dir(const QTemporaryDir& Temp, const std::string& Name = "out") {
    return Temp.path().toStdString() + "/" + Name;
}

} // namespace

TEST(GalvoraGet, DownloadsThePicturesOfAPageAndSkipsThemTheSecondTime) {
    Site site;
    QTemporaryDir temp;
    const std::string out = Dir(temp, "new/nested");
    const std::vector<std::string> args = {"-o", out, "--no-blacklist", site.Url("/page.html")};

    const Outcome first = RunGet(args);
    EXPECT_EQ(first.Status, 0) << first.Err;
    EXPECT_EQ(first.Out, "") << "standard output carries only results";
    for (const std::string path : {"/pics/one.jpg", "/img/two.png", "/pics/three.gif"}) {
        const std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(FileContent(out + "/" + name), site.Picture(path)) << name;
        EXPECT_NE(first.Err.find("saved " + out + "/" + name + "\n"), std::string::npos) << name;
    }
    // No journal stays beside a finished picture.
    EXPECT_EQ(FolderListing(QString::fromStdString(out)).size(), 3u);

    const std::size_t askedBefore = site.Server().RequestCount();
    const Outcome second = RunGet(args);
    EXPECT_EQ(second.Status, 0) << second.Err;
    EXPECT_NE(second.Err.find("already there " + out + "/one.jpg\n"), std::string::npos);
    const std::vector<std::string> asked = PathsAsked(site.Server());
    EXPECT_EQ(std::vector<std::string>(asked.begin() + static_cast<long>(askedBefore), asked.end()),
              std::vector<std::string>{"/page.html"})
        << "only the page is loaded again";
}

TEST(GalvoraGet, ListPrintsTheFilteredAddressesAndDownloadsNothing) {
    Site site;
    QTemporaryDir temp;
    const std::string blacklist = Dir(temp, "black.txt");
    // The window's file format; the test ignores letter case.
    WriteBytes(blacklist, site.Url("/PICS/THREE.GIF") + "\r\n");
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {{"--no-blacklist"}, {"/pics/one.jpg", "/img/two.png", "/pics/three.gif"}},
        {{"--blacklist", blacklist}, {"/pics/one.jpg", "/img/two.png"}},
        {{"--no-blacklist", "-t", "PNG,.gif"}, {"/img/two.png", "/pics/three.gif"}},
        {{"--no-blacklist", "--type=all"}, {"/pics/one.jpg", "/img/two.png", "/pics/three.gif"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--list", "-o", Dir(temp, "never"), site.Url("/page.html")});
        const Outcome run = RunGet(args);
        std::string expected;
        for (const std::string& path : c.listed)
            expected += site.Url(path) + "\n";
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out, expected) << c.options.back();
        EXPECT_EQ(run.Err, "") << c.options.back();
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Dir(temp, "never"))));
    for (const std::string& path : PathsAsked(site.Server()))
        EXPECT_EQ(path, "/page.html");
}

TEST(GalvoraGet, DeepAcquisitionFindsWhatThePlainScannerMisses) {
    Site site;
    const Outcome plain = RunGet({"--list", "--no-blacklist", site.Url("/modern.html")});
    EXPECT_EQ(plain.Status, 0) << plain.Err;
    EXPECT_EQ(plain.Out, "");
    const Outcome deep = RunGet({"--list", "--deep", "--no-blacklist", site.Url("/modern.html")});
    EXPECT_EQ(deep.Status, 0) << deep.Err;
    EXPECT_EQ(deep.Out, site.Url("/pics/wide.jpg") + "\n" + site.Url("/pics/bg.jpg") + "\n");
}

TEST(GalvoraGet, PicturesOfAPageAreAskedForWithThePageAsReferrer) {
    Site site;
    QTemporaryDir temp;
    const Outcome fromPage =
        RunGet({"-o", Dir(temp, "page"), "--no-blacklist", site.Url("/hotlink.html")});
    EXPECT_EQ(fromPage.Status, 0) << fromPage.Err;
    EXPECT_EQ(FileContent(Dir(temp, "page") + "/pic1.jpg"), site.Picture("/guarded/pic1.jpg"));
    // The same address given by hand carries no referrer, as in the window.
    const Outcome byHand = RunGet({"-o", Dir(temp, "hand"), "--no-blacklist", "-i", "-"},
                                  site.Url("/guarded/pic1.jpg") + "\n");
    EXPECT_EQ(byHand.Status, 1) << byHand.Err;
    EXPECT_FALSE(FileContent(Dir(temp, "hand") + "/pic1.jpg"));
}

TEST(GalvoraGet, ListedAddressesAreDownloadedAsListedAndFailuresAreNamed) {
    Site site;
    QTemporaryDir temp;
    const std::string out = Dir(temp);
    // Comment lines, as in a list kept by hand, are no addresses.
    const std::string list = "# cats\n" + site.Url("/pics/a.jpg") + "\r\n\n  " +
                             site.Url("/pics/missing.jpg") + "\n  #" + site.Url("/img/c.png") +
                             "\n" + site.Url("/img/b.bmp") + "\n";
    const Outcome run = RunGet({"-i", "-", "-o", out, "-j", "1", "--no-blacklist"}, list);
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(FileContent(out + "/a.jpg"), site.Picture("/pics/a.jpg"));
    EXPECT_EQ(FileContent(out + "/b.bmp"), site.Picture("/img/b.bmp"));
    // Nothing of the failed one stays, not even its journal.
    EXPECT_EQ(FolderListing(QString::fromStdString(out)).size(), 2u);
    EXPECT_NE(run.Err.find("galvora-get: 3 picture(s): 2 downloaded"), std::string::npos)
        << run.Err;
    // The failure is listed at the end with its reason.
    const std::vector<std::string> lines = run.ErrLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("failed " + site.Url("/pics/missing.jpg") + ": "))
        << lines.back();
    // In the order listed, with one transfer at a time, and without a referring page.
    EXPECT_EQ(PathsAsked(site.Server()),
              (std::vector<std::string>{"/pics/a.jpg", "/pics/missing.jpg", "/img/b.bmp"}));
    for (const RawRequest& r : site.Server().Requests())
        EXPECT_FALSE(r.HasHeader("Referer")) << r.Target;
}

TEST(GalvoraGet, BadInputEndsWithStatusTwoAndOneLineNamingIt) {
    Site site;
    QTemporaryDir temp;
    const std::string aFile = Dir(temp, "file");
    WriteBytes(aFile, "x");
    struct Case {
        std::vector<std::string> args;
        std::string named; // in the message
    };
    const Case cases[] = {
        {{"--frobnicate", site.Url("/page.html")}, "--frobnicate"},
        {{"-z", site.Url("/page.html")}, "-z"},
        {{"--no-blacklist=yes", site.Url("/page.html")}, "--no-blacklist takes no value"},
        {{}, "no address"},
        {{"-o", Dir(temp)}, "no address"},
        {{"-j", "many", site.Url("/page.html")}, "many"},
        {{"-j", "-1", site.Url("/page.html")}, "-1"},
        {{"-t", "jpg,,png", site.Url("/page.html")}, "jpg,,png"},
        {{site.Url("/page.html"), "-o"}, "-o"},
        {{site.Url("/nothing.html")}, site.Url("/nothing.html")},
        {{"http://127.0.0.1:1/page.html"}, "http://127.0.0.1:1/page.html"},
        {{"-o", aFile + "/sub", "--no-blacklist", site.Url("/page.html")}, aFile + "/sub"},
        {{"-i", Dir(temp, "no-such-list")}, "no-such-list"},
        {{"--blacklist", Dir(temp, "no-such-blacklist"), site.Url("/page.html")},
         "no-such-blacklist"},
    };
    for (const Case& c : cases) {
        const Outcome run = RunGet(c.args);
        const std::string label = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(run.Status, 2) << label;
        EXPECT_EQ(run.Out, "") << label;
        ASSERT_EQ(run.ErrLines().size(), 1u) << run.Err;
        EXPECT_TRUE(run.Err.starts_with("galvora-get: ")) << run.Err;
        EXPECT_NE(run.Err.find(c.named), std::string::npos) << run.Err;
    }
    for (const std::string& path : PathsAsked(site.Server()))
        EXPECT_FALSE(path.starts_with("/pics/")) << "nothing is downloaded after bad input";
}

TEST(GalvoraGet, HelpAndVersionGoToStandardOutput) {
    const Outcome help = RunGet({"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_TRUE(help.Out.starts_with("Usage: galvora-get [OPTION]... [PAGE_ADDRESS]...\n"));
    for (const char* option :
         {"--input=FILE", "--dir=DIR", "--type=LIST", "--deep", "--blacklist=FILE",
          "--no-blacklist", "--force-jpg", "--jobs=N", "--list", "--quiet", "--version"})
        EXPECT_NE(help.Out.find(option), std::string::npos) << option;
    // What a user cannot find out otherwise: the per-host limit behind -j, and how a stop by
    // SIGTERM ends. The options' texts are wrapped to the terminal's width: a phrase may be
    // broken across lines.
    std::string flowing;
    for (const char c : help.Out)
        if (!(c == ' ' || c == '\n') || flowing.empty() || flowing.back() != ' ')
            flowing += c == '\n' ? ' ' : c;
    EXPECT_NE(flowing.find("at most six connections"), std::string::npos);
    EXPECT_NE(help.Out.find("\n 143  "), std::string::npos);
    // Within 80 columns, as a terminal and the manual page made from it expect.
    std::size_t lineStart = 0;
    for (std::size_t end; (end = help.Out.find('\n', lineStart)) != std::string::npos;
         lineStart = end + 1)
        EXPECT_LE(end - lineStart, 79u) << help.Out.substr(lineStart, end - lineStart);
    EXPECT_EQ(help.Err, "");
    const Outcome version = RunGet({"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_TRUE(version.Out.starts_with("galvora-get (Galvora) ")) << version.Out;
}

TEST(GalvoraGet, CtrlCLeavesACutFileThatTheNextRunResumes) {
    const std::string whole = PatternBytes(200000);
    constexpr std::size_t FirstPart = 50000;
    // The first answer sends a part and holds the connection open; a range is answered from
    // where it asks.
    RawHttpServer server([&](const RawRequest& r, RawConnection& c) {
        const std::string modified = std::string("Last-Modified: ") + LastModified;
        const std::string range = r.Header("Range");
        if (range.starts_with("bytes=")) {
            const std::size_t from = std::stoul(range.substr(6));
            c.Send(PartialContent(whole, from, modified));
            return;
        }
        c.Send(HttpHead("HTTP/1.1 200 OK",
                        {"Content-Length: " + std::to_string(whole.size()), modified}) +
               whole.substr(0, FirstPart));
        c.Stall();
    });
    QTemporaryDir temp;
    const std::string out = Dir(temp);
    const std::string target = out + "/big.jpg";
    const QStringList args = Arguments({"-o", out, "--no-blacklist", "-i", "-"});
    const std::string list = server.Url("/big.jpg") + "\n";

    QProcess first;
    first.start(QStringLiteral(GALVORA_GET), args);
    ASSERT_TRUE(first.waitForStarted());
    first.write(list.data(), static_cast<qint64>(list.size()));
    first.closeWriteChannel();
    // The file is written through a buffer: some of the part is on disk before all of it.
    ASSERT_TRUE(galvora_test::RunUntil(
        [&] { return FileContent(target).value_or("").size() >= FirstPart / 2; }));
    ::kill(static_cast<pid_t>(first.processId()), SIGINT);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << "it stops by itself, cleanly";
    EXPECT_EQ(first.exitCode(), 130);
    const std::size_t cut = FileContent(target).value_or("").size();
    EXPECT_GE(cut, FirstPart / 2);
    EXPECT_LE(cut, FirstPart);
    EXPECT_EQ(FileContent(target + ".log"), std::string(LastModified) + "\r\n");

    const Outcome second = RunGet({"-o", out, "--no-blacklist", "-i", "-"}, list);
    EXPECT_EQ(second.Status, 0) << second.Err;
    EXPECT_EQ(FileContent(target), whole);
    EXPECT_FALSE(FileContent(target + ".log"));
    const std::vector<RawRequest> asked = server.Requests();
    ASSERT_EQ(asked.size(), 3u) << "cut run, first request of the resuming run, the range";
    EXPECT_EQ(asked[2].Header("Range"), "bytes=" + std::to_string(cut) + "-200000");
}

TEST(GalvoraGet, StopSignalsEndEveryPhaseAlikeAndAnInheritedIgnoreHolds) {
    struct Case {
        const char* why;
        const char* stalled; // the phase in which the signals come: the page load or a transfer
        bool intIgnored;     // SIGINT ignored when the program starts, as in a background job
        std::vector<int> sent;
        int status;
    };
    const Case cases[] = {
        {"Ctrl-C while a page loads", "/stall.html", false, {SIGINT}, 130},
        {"SIGTERM while a page loads", "/stall.html", false, {SIGTERM}, 143},
        {"ignored Ctrl-C while a page loads", "/stall.html", true, {SIGINT, SIGTERM}, 143},
        {"SIGTERM while downloading", "/pics/stall.jpg", false, {SIGTERM}, 143},
        {"ignored Ctrl-C while downloading", "/pics/stall.jpg", true, {SIGINT, SIGTERM}, 143},
    };
    for (const Case& c : cases) {
        Site site;
        QTemporaryDir temp;
        const std::string out = Dir(temp);
        // Left by an earlier run: a cut picture and its journal, which no stop may take away.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(out)));
        WriteBytes(out + "/earlier.jpg", "cut");
        WriteBytes(out + "/earlier.jpg.log", std::string(LastModified) + "\r\n");
        const bool pageLoad = std::string(c.stalled).ends_with(".html");
        std::vector<std::string> args = {"-o", out, "--no-blacklist"};
        if (pageLoad)
            args.push_back(site.Url(c.stalled));
        else
            args.insert(args.end(), {"-i", "-"});
        const std::string list = pageLoad ? "" : site.Url(c.stalled) + "\n";

        QProcess run;
        if (c.intIgnored)
            run.setChildProcessModifier([] { ::signal(SIGINT, SIG_IGN); });
        run.start(QStringLiteral(GALVORA_GET), Arguments(args));
        ASSERT_TRUE(run.waitForStarted()) << c.why;
        run.write(list.data(), static_cast<qint64>(list.size()));
        run.closeWriteChannel();
        // In the transfer: once its target is there, which the answer's head brings.
        ASSERT_TRUE(galvora_test::RunUntil([&] {
            return pageLoad ? site.Server().RequestCount() > 0
                            : QFileInfo::exists(QString::fromStdString(out + "/stall.jpg"));
        })) << c.why;
        for (const int signal : c.sent)
            ::kill(static_cast<pid_t>(run.processId()), signal);
        // The stalled answer would hold the program for half a minute if the stop did not end
        // the load or the transfer.
        ASSERT_TRUE(run.waitForFinished(20000)) << c.why;
        const std::string err = run.readAllStandardError().toStdString();
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << c.why << "\n" << err;
        EXPECT_EQ(run.exitCode(), c.status) << c.why << "\n" << err;
        EXPECT_NE(err.find("galvora-get: interrupted"), std::string::npos) << c.why << "\n" << err;
        EXPECT_EQ(FileContent(out + "/earlier.jpg"), "cut") << c.why;
        EXPECT_EQ(FileContent(out + "/earlier.jpg.log"), std::string(LastModified) + "\r\n")
            << c.why;
        if (!pageLoad) {
            EXPECT_TRUE(FileContent(out + "/stall.jpg.log")) << c.why << ": the cut one's journal";
        }
    }
}

TEST(GalvoraGet, APageThatCannotBeLoadedIsReportedAndTheOthersGoOn) {
    Site site;
    QTemporaryDir temp;
    const std::string missing = site.Url("/nothing.html");
    const std::string refused = "http://127.0.0.1:1/page.html";
    struct Case {
        const char* why;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::vector<std::string> failedPages;
    };
    const std::string threeListed = site.Url("/pics/one.jpg") + "\n" + site.Url("/img/two.png") +
                                    "\n" + site.Url("/pics/three.gif") + "\n";
    const Case cases[] = {
        {"one of two lost",
         {"-o", Dir(temp, "one"), missing, site.Url("/page.html")},
         1,
         "",
         {missing}},
        {"listing", {"--list", refused, site.Url("/page.html")}, 1, threeListed, {refused}},
        {"none loaded", {"-o", Dir(temp, "none"), missing, refused}, 2, "", {missing, refused}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--no-blacklist");
        const Outcome run = RunGet(args);
        EXPECT_EQ(run.Status, c.status) << c.why << "\n" << run.Err;
        EXPECT_EQ(run.Out, c.out) << c.why;
        for (const std::string& page : c.failedPages)
            EXPECT_NE(run.Err.find("galvora-get: cannot load the page " + page + ": "),
                      std::string::npos)
                << c.why << "\n"
                << run.Err;
    }
    // The pictures of the page that loaded are on disk; nothing was downloaded for none.
    EXPECT_EQ(FileContent(Dir(temp, "one") + "/two.png"), site.Picture("/img/two.png"));
    EXPECT_EQ(FolderListing(QString::fromStdString(Dir(temp, "one"))).size(), 3u);
    EXPECT_EQ(FolderListing(QString::fromStdString(Dir(temp, "none"))).size(), 0u);
}

TEST(GalvoraGet, APictureGivenAsAPageIsDownloadedAsThatPicture) {
    Site site;
    QTemporaryDir temp;
    const std::string out = Dir(temp);
    const std::string picture = site.Url("/shots/cat.jpg");
    const Outcome listed = RunGet({"--list", "--no-blacklist", picture, site.Url("/page.html")});
    EXPECT_EQ(listed.Status, 0) << listed.Err;
    EXPECT_TRUE(listed.Out.starts_with(picture + "\n" + site.Url("/pics/one.jpg") + "\n"))
        << listed.Out;

    const Outcome run = RunGet({"-o", out, picture});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(FileContent(out + "/cat.jpg"), site.Picture("/shots/cat.jpg"));
    // Asked for as every picture is, with the date stamp and without a referring page.
    const std::vector<RawRequest> asked = site.Server().Requests();
    ASSERT_FALSE(asked.empty());
    EXPECT_NE(asked.back().Target.find('?'), std::string::npos) << asked.back().Target;
    EXPECT_FALSE(asked.back().HasHeader("Referer"));
}

TEST(GalvoraGet, ATypeThatLeavesNothingSaysHowManyItRemoved) {
    Site site;
    QTemporaryDir temp;
    for (const bool list : {true, false}) {
        std::vector<std::string> args = {"-t", "bmp", "--no-blacklist", site.Url("/page.html")};
        const std::vector<std::string> mode =
            list ? std::vector<std::string>{"--list"} : std::vector<std::string>{"-o", Dir(temp)};
        args.insert(args.end(), mode.begin(), mode.end());
        const Outcome run = RunGet(args);
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find("galvora-get: --type removed all 3 picture address(es)\n"),
                  std::string::npos)
            << run.Err;
    }
}

// The addresses go out as the page wrote them: a case-sensitive server has "Photo_A.JPG" and
// not "photo_a.jpg", and an address with a query of its own gets no date stamp, which would
// change its last value.
TEST(GalvoraGet, AddressesAreAskedForAsThePageWroteThem) {
    const std::string picture = PatternBytes(3000);
    const std::string page = R"(<IMG SRC="Shots/Photo_A.JPG"><img src="/p/pic1.png?size=big&x=1">)";
    RawHttpServer server([&](const RawRequest& r, RawConnection& c) {
        if (r.Target == "/Cased.html") {
            c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(page.size())}) +
                   page);
        } else if (PathOf(r) == "/Shots/Photo_A.JPG" || r.Target == "/p/pic1.png?size=big&x=1") {
            c.Send(
                HttpHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(picture.size())}) +
                picture);
        } else {
            c.Send(HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 0"}));
        }
    });
    QTemporaryDir temp;
    const std::string out = Dir(temp);
    const Outcome run = RunGet({"-o", out, "--no-blacklist", server.Url("/Cased.html")});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(FileContent(out + "/Photo_A.JPG"), picture);
    EXPECT_EQ(FileContent(out + "/pic1.png?size=big&x=1"), picture);
}

namespace {

// Pictures by path (the query aside), each its own bytes, with a Last-Modified; a range is
// answered from where it asks.
class RangedPictures {
public:
    static std::string Body(const std::string& Path) {
        return PatternBytes(6000, static_cast<unsigned>(std::hash<std::string>()(Path)));
    }
    std::string Url(const std::string& PathAndQuery) const { return FServer.Url(PathAndQuery); }
    std::vector<RawRequest> Requests() const { return FServer.Requests(); }

private:
    static void Answer(const RawRequest& r, RawConnection& c) {
        const std::string whole = Body(PathOf(r));
        const std::string modified = std::string("Last-Modified: ") + LastModified;
        const std::string range = r.Header("Range");
        const std::size_t from = range.starts_with("bytes=") ? std::stoul(range.substr(6)) : 0;
        if (from > 0)
            c.Send(PartialContent(whole, from, modified));
        else
            c.Send(HttpHead("HTTP/1.1 200 OK",
                            {"Content-Length: " + std::to_string(whole.size()), modified}) +
                   whole);
    }

    RawHttpServer FServer{[](const RawRequest& r, RawConnection& c) { Answer(r, c); }};
};

} // namespace

// An image service that names the type in the query: "?t=image/jpeg" once named every file
// "jpeg", and the second picture was skipped as the first one's name.
TEST(GalvoraGet, ASlashInTheQueryNeverNamesTheFile) {
    RangedPictures site;
    const std::string big1 = site.Url("/img/big1.jpg?t=image/jpeg");
    const std::string big3 = site.Url("/img/big3.jpg?t=image/jpeg");
    QTemporaryDir temp;
    const std::string out = Dir(temp);
    const Outcome run = RunGet({"-o", out, "--no-blacklist", "-i", "-"}, big1 + "\n" + big3 + "\n");
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err.find("skipped"), std::string::npos) << run.Err;
    // Compared as a whole: a picture's bytes would flood the report.
    EXPECT_TRUE(FileContent(out + "/big1.jpg?t=image_jpeg") ==
                RangedPictures::Body("/img/big1.jpg"));
    EXPECT_TRUE(FileContent(out + "/big3.jpg?t=image_jpeg") ==
                RangedPictures::Body("/img/big3.jpg"));
    EXPECT_EQ(FolderListing(QString::fromStdString(out)).size(), 2u);
}

// A folder that an older version filled keeps its file "jpeg" (the first address's picture):
// the next run finds it there, skips it when whole and resumes it when cut, and names the
// second picture as it is named now.
TEST(GalvoraGet, APictureSavedUnderItsFormerNameIsFoundThere) {
    const std::string whole = RangedPictures::Body("/img/big1.jpg");
    struct Case {
        const char* why;
        std::string onDisk; // under "jpeg"
        bool journal;       // "jpeg.log" beside it
        std::string range;  // the range asked for big1; empty: big1 is not asked for
    };
    const Case cases[] = {
        {"whole: left alone", whole, false, ""},
        {"cut: resumed", whole.substr(0, 2500), true, "bytes=2500-6000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RangedPictures site;
        const std::string big1 = site.Url("/img/big1.jpg?t=image/jpeg");
        const std::string big3 = site.Url("/img/big3.jpg?t=image/jpeg");
        QTemporaryDir temp;
        const std::string out = Dir(temp);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(out)));
        WriteBytes(out + "/jpeg", c.onDisk);
        if (c.journal)
            WriteBytes(out + "/jpeg.log", std::string(LastModified) + "\r\n");
        const Outcome run =
            RunGet({"-o", out, "--no-blacklist", "-i", "-"}, big1 + "\n" + big3 + "\n");
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_TRUE(FileContent(out + "/jpeg") == whole);
        EXPECT_TRUE(FileContent(out + "/big3.jpg?t=image_jpeg") ==
                    RangedPictures::Body("/img/big3.jpg"));
        EXPECT_EQ(FolderListing(QString::fromStdString(out)),
                  (std::vector<std::string>{"big3.jpg?t=image_jpeg", "jpeg"}));
        std::vector<std::string> rangesOfBig1;
        bool big1Asked = false;
        for (const RawRequest& r : site.Requests())
            if (PathOf(r) == "/img/big1.jpg") {
                big1Asked = true;
                if (r.HasHeader("Range"))
                    rangesOfBig1.push_back(r.Header("Range"));
            }
        EXPECT_EQ(big1Asked, !c.range.empty());
        EXPECT_EQ(rangesOfBig1,
                  c.range.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.range});
        if (c.range.empty()) {
            EXPECT_NE(run.Err.find("already there " + out + "/jpeg\n"), std::string::npos)
                << run.Err;
        }
    }
}

// Two addresses that differ only in letter case are one picture, as in the window's lists; the
// later one is left out, and said so, as a server that tells case apart may hold two files.
TEST(GalvoraGet, AnAddressThatDiffersOnlyInLetterCaseIsSkippedWithAWord) {
    Site site;
    QTemporaryDir temp;
    const std::string lower = site.Url("/pics/a.jpg");
    const std::string upper = site.Url("/PICS/A.JPG");
    // The same address twice is one picture, and nothing to speak of.
    const std::string list = lower + "\n" + upper + "\n" + lower + "\n";
    const std::string said =
        "skipped " + upper + ": same address as " + lower + " apart from letter case\n";

    const Outcome run = RunGet({"-o", Dir(temp), "--no-blacklist", "-i", "-"}, list);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Err.find("galvora-get: 2 picture(s): 1 downloaded, 0 already there, 1 skipped\n" +
                           said),
              std::string::npos)
        << run.Err;
    EXPECT_EQ(PathsAsked(site.Server()), std::vector<std::string>{"/pics/a.jpg"});

    const Outcome listed = RunGet({"--list", "--no-blacklist", "-i", "-"}, list);
    EXPECT_EQ(listed.Status, 0) << listed.Err;
    EXPECT_EQ(listed.Out, lower + "\n");
    EXPECT_EQ(listed.Err, said);
}

// A list saved by an editor that begins UTF-8 files with a byte-order mark: the mark is no part
// of the first address.
TEST(GalvoraGet, AListThatBeginsWithAByteOrderMarkLosesNoAddress) {
    Site site;
    QTemporaryDir temp;
    const std::string out = Dir(temp);
    const std::string bom = "\xEF\xBB\xBF";
    const std::string file = Dir(temp, "list.txt");
    for (const std::string& first : {site.Url("/pics/a.jpg"), std::string("# pictures")}) {
        SCOPED_TRACE(first);
        WriteBytes(file, bom + first + "\r\n" + site.Url("/img/b.png") + "\r\n");
        const Outcome listed = RunGet({"--list", "--no-blacklist", "-i", file});
        EXPECT_EQ(listed.Status, 0) << listed.Err;
        EXPECT_EQ(listed.Out,
                  (first.starts_with("#") ? "" : first + "\n") + site.Url("/img/b.png") + "\n");
    }
    WriteBytes(file, bom + site.Url("/pics/a.jpg") + "\n");
    const Outcome run = RunGet({"-o", out, "--no-blacklist", "-i", file});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(FileContent(out + "/a.jpg") == site.Picture("/pics/a.jpg"));
}

// Albums name their pictures "1.jpg" on every page, and deep acquisition finds a thumbnail and
// its full picture under one name: each address gets a file of its own, numbered in list order
// as a browser numbers repeated downloads, and a second run finds them all again.
TEST(GalvoraGet, PicturesOfOneFileNameAreSavedUnderNumberedNamesInListOrder) {
    RangedPictures site;
    QTemporaryDir temp;
    const std::string out = Dir(temp);
    const std::vector<std::string> paths = {"/small/x.jpg", "/large/x.jpg", "/p2/x.jpg"};
    std::string list;
    for (const std::string& path : paths)
        list += site.Url(path) + "\n";
    list += site.Url(paths[0]) + "\n"; // the same address again: the same picture
    const std::vector<std::string> args = {"-o", out, "--no-blacklist", "-j", "3", "-i", "-"};

    const Outcome first = RunGet(args, list);
    EXPECT_EQ(first.Status, 0) << first.Err;
    EXPECT_EQ(first.Err.find("skipped"), std::string::npos) << first.Err;
    const std::vector<std::string> names = {"x.jpg", "x (2).jpg", "x (3).jpg"};
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(FileContent(out + "/" + names[i]) == RangedPictures::Body(paths[i]))
            << names[i];
    EXPECT_EQ(FolderListing(QString::fromStdString(out)).size(), names.size());
    EXPECT_EQ(site.Requests().size(), 3u);

    const Outcome second = RunGet(args, list);
    EXPECT_EQ(second.Status, 0) << second.Err;
    for (const std::string& name : names)
        EXPECT_NE(second.Err.find("already there " + out + "/" + name + "\n"), std::string::npos)
            << second.Err;
    EXPECT_EQ(site.Requests().size(), 3u) << "nothing asked for again";
}
