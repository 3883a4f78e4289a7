// galvora-get on whole albums, run as a subprocess against one loopback site that holds every
// case: address patterns in page addresses and list lines (and -g, which keeps them literal),
// bad patterns refused before anything is loaded, paging by each kind of pager with its stops,
// one level of photo pages below a thumbnail index, the names of an album's pictures, the
// progress, a stop while a page of an album loads, and an album rendered by the browser.
#include "FileBytes.h"
#include "FolderListing.h"
#include "PageServer.h"
#include "ProgramRun.h"
#include "RenderedSite.h"
#include "RunUntil.h"
#include "browser/BrowserProcess.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using galvora_test::FileContent;
using galvora_test::PageServer;
using Lines = std::vector<std::string>;

std::string N(int I) {
    return std::to_string(I);
}

// Before + I + After, built from a string: g++ 12 warns wrongly about a short literal + string.
std::string Named(std::string Before, int I, std::string_view After = {}) {
    return Before.append(N(I)).append(After);
}

galvora_test::ProgramRun RunGet(const Lines& Args, const std::string& Input = {}) {
    return galvora_test::RunProgram(QStringLiteral(GALVORA_GET), Args, Input);
}

using galvora_test::LinesOf;

std::string Page(const std::string& Head, const std::string& Body) {
    return "<html><head><meta charset=\"utf-8\">" + Head + "</head><body>" + Body +
           "</body></html>";
}

// Every case on one server (each server costs its shutdown). Paths name their case:
// The plain scanner passes over a picture address shorter than 9 characters, as the window's
// always has: the pages name theirs at length.
//   /list/list_N.html        30 pages of a list, picture /list/pictureN.jpg each
//   /STYLE/N.html            albums of 3 pages, picture /STYLE/STYLE-N.jpg, paged by rel=next,
//                            下一页 (beside a 更多 menu link), », or numbered links alone
//   /loop/N.html             5 pages whose fifth leads back to the second
//   /repeat/N.html           page 4 repeats page 3 and still leads on
//   /menu/1.html             a 更多 link to a page of pictures, and no next page
//   /broken/1.html           a next page that is not there
//   /gallery/index.html      thumbnails linking photo pages that hold the full pictures, a
//                            link to the parent folder and one to another host
//   /named/pN/index.html     3 pages of an album that each call their picture 1.jpg
//   /stall/1.html            a next page that never finishes arriving
class AlbumSite {
public:
    AlbumSite() {
        for (int i = 1; i <= 30; ++i)
            Serve("/list/list_" + N(i) + ".html", Page("", Img(Named("picture", i, ".jpg"))));
        ServePagers();
        ServeGallery();
        for (int i = 1; i <= 3; ++i) {
            const std::string next =
                i < 3 ? "<link rel=\"next\" href=\"../p" + N(i + 1) + "/index.html\">" : "";
            Serve("/named/p" + N(i) + "/index.html", Page(next, Img("/named/p" + N(i) + "/1.jpg")));
            server.Serve("/named/p" + N(i) + "/1.jpg", Picture(i), 200, "image/jpeg");
        }
        Serve("/stall/1.html", Page("<link rel=\"next\" href=\"2.html\">", Img("/stall/s1.jpg")));
        server.Serve("/stall/s1.jpg", Picture(1), 200, "image/jpeg");
        server.ServeStall("/stall/2.html", "<html><body>", 100000);
    }

    std::string Url(const std::string& Path) const { return server.Url(Path); }
    static std::string Picture(int I) { return "picture number " + N(I); }

    // The paths asked for from request First on, in order.
    Lines PathsFrom(std::size_t First) const {
        Lines paths;
        const std::vector<PageServer::Request> requests = server.Requests();
        for (std::size_t i = First; i < requests.size(); ++i)
            paths.push_back(requests[i].Path);
        return paths;
    }
    std::size_t RequestCount() const { return server.Requests().size(); }
    std::optional<PageServer::Request> RequestOf(const std::string& Path) const {
        for (const PageServer::Request& request : server.Requests())
            if (request.Path == Path)
                return request;
        return std::nullopt;
    }

    // Pages first, then pictures: the pages of each album exist before the server answers.
    PageServer server;

private:
    static std::string Img(const std::string& Source) { return "<img src=\"" + Source + "\">"; }
    void Serve(const std::string& Path, const std::string& Html) { server.Serve(Path, Html); }

    void ServePagers() {
        for (const std::string style : {"relnext", "words", "guillemet", "numbers"})
            for (int i = 1; i <= 3; ++i) {
                const std::string next = N(i + 1) + ".html";
                const bool last = i == 3;
                std::string head, pager;
                if (style == "relnext" && !last)
                    head = "<link rel=\"next\" href=\"" + next + "\">";
                if (style == "words")
                    pager = "<div class=\"menu\"><a href=\"/words/more.html\">更多</a></div>" +
                            (last ? "" : "<a href=\"" + next + "\">下一页</a>");
                if (style == "guillemet")
                    pager = (i > 1 ? "<a href=\"" + N(i - 1) + ".html\">&laquo;</a>" : "") +
                            (last ? "" : "<a href=\"" + next + "\">&raquo;</a>");
                if (style == "numbers")
                    for (int k = 1; k <= 3; ++k)
                        pager += k == i ? "<b>" + N(k) + "</b>"
                                        : "<a href=\"" + N(k) + ".html\">" + N(k) + "</a>";
                Serve("/" + style + "/" + N(i) + ".html",
                      Page(head, Img(style + "-" + N(i) + ".jpg") + pager));
            }
        for (int i = 1; i <= 5; ++i)
            Serve("/loop/" + N(i) + ".html",
                  Page("", Img("loop-" + N(i) + ".jpg") + "<a href=\"" + N(i == 5 ? 2 : i + 1) +
                               ".html\">下一页</a>"));
        for (int i = 1; i <= 5; ++i)
            Serve("/repeat/" + N(i) + ".html",
                  Page("<link rel=\"next\" href=\"" + N(i + 1) + ".html\">",
                       Img("repeat-" + N(i == 4 ? 3 : i) + ".jpg")));
        Serve("/menu/1.html", Page("", Img("menu-1.jpg") + "<a href=\"/menu/2.html\">更多</a>"));
        Serve("/menu/2.html", Page("", Img("menu-2.jpg")));
        Serve("/broken/1.html", Page("<link rel=\"next\" href=\"2.html\">", Img("broken-1.jpg")));
    }

    void ServeGallery() {
        std::string index;
        for (int i = 1; i <= 5; ++i) {
            index +=
                "<a href=\"photo_" + N(i) + ".html\">" + Img("thumbs/t" + N(i) + ".jpg") + "</a>";
            Serve("/gallery/photo_" + N(i) + ".html",
                  Page("", Img("full/f" + N(i) + ".jpg") + "<a href=\"index.html\">back</a>"));
        }
        // Neither the parent folder nor another host is followed; both would hold pictures.
        index += "<a href=\"../other.html\">other</a>";
        index += "<a href=\"http://localhost:" + N(server.Port()) + "/gallery/far.html\">far</a>";
        Serve("/gallery/index.html", Page("", index));
        Serve("/other.html", Page("", Img("other.jpg")));
        Serve("/gallery/far.html", Page("", Img("far.jpg")));
    }
};

std::string Joined(const AlbumSite& Site, const Lines& Paths) {
    std::string text;
    for (const std::string& path : Paths)
        text += Site.Url(path) + "\n";
    return text;
}

} // namespace

// A list of 30 pages typed as one pattern, a list file whose line is a pattern of pictures, and
// -g, which takes both as they are.
TEST(GalvoraGetAlbum, PatternsStandForManyAddressesUnlessGlobbingIsOff) {
    AlbumSite site;
    Lines pictures, pages;
    for (int i = 1; i <= 30; ++i) {
        pictures.push_back("/list/picture" + N(i) + ".jpg");
        pages.push_back("/list/list_" + N(i) + ".html");
    }
    const galvora_test::ProgramRun thirty =
        RunGet({"--list", "--no-blacklist", site.Url("/list/list_[1-30].html")});
    EXPECT_EQ(thirty.Status, 0) << thirty.Err;
    EXPECT_EQ(thirty.Out, Joined(site, pictures));
    EXPECT_EQ(site.PathsFrom(0), pages) << "each page once, in the pattern's order";

    struct Case {
        const char* why;
        Lines args;
        std::string input;
        Lines listed;
        Lines asked; // pages asked for
        int status;
    };
    const std::string listPattern = site.Url("/list/p[1-3].jpg");
    const Case cases[] = {
        {"a list line",
         {"-i", "-"},
         "# pictures\n" + listPattern + "\n",
         {"/list/p1.jpg", "/list/p2.jpg", "/list/p3.jpg"},
         {},
         0},
        {"pages before the list",
         {"-i", "-", site.Url("/list/list_{7,5}.html")},
         site.Url("/list/p{9,8}.jpg") + "\n",
         {"/list/picture7.jpg", "/list/picture5.jpg", "/list/p9.jpg", "/list/p8.jpg"},
         {"/list/list_7.html", "/list/list_5.html"},
         0},
        {"every combination, the leftmost slowest",
         {site.Url("/{list,named}/list_[2-3].html")},
         "",
         {"/list/picture2.jpg", "/list/picture3.jpg"},
         {"/list/list_2.html", "/list/list_3.html", "/named/list_2.html", "/named/list_3.html"},
         1}, // two of them are not there
        {"-g: the list line as it is",
         {"-g", "-i", "-"},
         listPattern + "\n",
         {"/list/p[1-3].jpg"},
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::size_t before = site.RequestCount();
        Lines args = c.args;
        args.insert(args.end(), {"--list", "--no-blacklist"});
        const galvora_test::ProgramRun run = RunGet(args, c.input);
        EXPECT_EQ(run.Status, c.status) << run.Err;
        EXPECT_EQ(run.Out, Joined(site, c.listed));
        EXPECT_EQ(site.PathsFrom(before), c.asked);
    }

    // A "[" right after "//" opens an IPv6 host, not a pattern.
    const galvora_test::ProgramRun host =
        RunGet({"--list", "-i", "-"}, "http://[::1]:8080/a_[1-2].jpg\n");
    EXPECT_EQ(host.Status, 0) << host.Err;
    EXPECT_EQ(host.Out, "http://[::1]:8080/a_1.jpg\nhttp://[::1]:8080/a_2.jpg\n");

    // -g on a page address: the brackets go out as part of the path.
    site.server.Serve("/lit/[1-3].html", Page("", "<img src=\"literal.jpg\">"));
    const std::size_t before = site.RequestCount();
    const galvora_test::ProgramRun literal =
        RunGet({"--list", "--no-blacklist", "--globoff", site.Url("/lit/[1-3].html")});
    EXPECT_EQ(literal.Status, 0) << literal.Err;
    EXPECT_EQ(literal.Out, site.Url("/lit/literal.jpg") + "\n");
    EXPECT_EQ(site.PathsFrom(before), Lines{"/lit/[1-3].html"});
}

TEST(GalvoraGetAlbum, ABadPatternIsAUsageErrorNamingItsColumnAndNothingIsLoaded) {
    AlbumSite site;
    QTemporaryDir temp;
    const std::string out = temp.path().toStdString() + "/never";
    const std::string good = site.Url("/list/list_[1-3].html");
    const auto columnOf = [](const std::string& Text, char Open) {
        return "column " + N(static_cast<int>(Text.find(Open)) + 1) + ": ";
    };
    const std::string backwards = site.Url("/list/list_[5-1].html");
    const std::string unclosed = site.Url("/list/list_{1,2.html");
    const std::string mixed = site.Url("/list/[a-Z].html");
    const std::string tooMany = site.Url("/big/[1-200]_[1-60].html");
    const std::string listLine = site.Url("/list/p[1-x].jpg");
    struct Case {
        Lines args;
        std::string input;
        std::string said;
    };
    const Case cases[] = {
        {{backwards}, "", columnOf(backwards, '[') + "range goes backwards"},
        {{unclosed}, "", columnOf(unclosed, '{') + "unclosed {"},
        {{mixed}, "", columnOf(mixed, '[') + "range mixes lower and upper case letters"},
        {{tooMany}, "", "the pattern gives more than 10000 addresses"},
        // A good pattern before a bad one: still nothing is loaded.
        {{good, backwards}, "", "range goes backwards"},
        {{good, "-i", "-"},
         site.Url("/list/p1.jpg") + "\n" + listLine + "\n",
         "standard input line 2: bad pattern at " + columnOf(listLine, '[')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Lines args = c.args;
        args.insert(args.end(), {"-o", out, "--no-blacklist"});
        const galvora_test::ProgramRun run = RunGet(args, c.input);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(LinesOf(run.Err).size(), 1u) << run.Err;
        EXPECT_TRUE(run.Err.starts_with("galvora-get: ")) << run.Err;
        EXPECT_NE(run.Err.find(c.said), std::string::npos) << run.Err;
    }
    EXPECT_EQ(site.RequestCount(), 0u);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out)));
}

// Each kind of pager is followed to its end, one page after another, and paging stops where
// it should: at a page read already, at a page that adds nothing, at a page that is not
// there, at the cap; a generic "更多" is no next page.
TEST(GalvoraGetAlbum, NextPagesFollowEachKindOfPagerAndStopWhereTheyShould) {
    AlbumSite site;
    struct Case {
        const char* why;
        std::string start;
        std::string nextPages;
        Lines pictures;
        Lines asked;
        int status;
    };
    const auto album = [](const std::string& Style, int Count) {
        Lines pictures;
        for (int i = 1; i <= Count; ++i)
            pictures.push_back("/" + Style + "/" + Style + "-" + N(i) + ".jpg");
        return pictures;
    };
    const auto pages = [](const std::string& Style, const std::vector<int>& Numbers) {
        Lines paths;
        for (const int i : Numbers)
            paths.push_back("/" + Style + "/" + N(i) + ".html");
        return paths;
    };
    const Case cases[] = {
        {"rel=next", "/relnext/1.html", "10", album("relnext", 3), pages("relnext", {1, 2, 3}), 0},
        {"下一页, not the 更多 beside it", "/words/1.html", "10", album("words", 3),
         pages("words", {1, 2, 3}), 0},
        {"»", "/guillemet/1.html", "10", album("guillemet", 3), pages("guillemet", {1, 2, 3}), 0},
        {"numbered links alone", "/numbers/1.html", "10", album("numbers", 3),
         pages("numbers", {1, 2, 3}), 0},
        {"the cap", "/relnext/1.html", "1", album("relnext", 2), pages("relnext", {1, 2}), 0},
        {"a loop back to page 2", "/loop/1.html", "20", album("loop", 5),
         pages("loop", {1, 2, 3, 4, 5}), 0},
        {"a page that adds nothing", "/repeat/1.html", "20", album("repeat", 3),
         pages("repeat", {1, 2, 3, 4}), 0},
        {"更多 alone", "/menu/1.html", "5", {"/menu/menu-1.jpg"}, {"/menu/1.html"}, 0},
        {"a next page not there",
         "/broken/1.html",
         "5",
         {"/broken/broken-1.jpg"},
         pages("broken", {1, 2}),
         1},
        {"off by default", "/relnext/1.html", "0", album("relnext", 1), pages("relnext", {1}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::size_t before = site.RequestCount();
        const galvora_test::ProgramRun run =
            RunGet({"--list", "--no-blacklist", "--next-pages", c.nextPages, site.Url(c.start)});
        EXPECT_EQ(run.Status, c.status) << run.Err;
        EXPECT_EQ(run.Out, Joined(site, c.pictures));
        EXPECT_EQ(site.PathsFrom(before), c.asked) << "each page once, one after another";
    }
    // A next page is asked for as a reader's click asks for it.
    const std::optional<PageServer::Request> second = site.RequestOf("/relnext/2.html");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Referer, site.Url("/relnext/1.html"));
    for (const char* count : {"-1", "many", ""}) {
        const galvora_test::ProgramRun run = RunGet({"--next-pages", count, site.Url("/x.html")});
        EXPECT_EQ(run.Status, 2) << count;
        EXPECT_NE(run.Err.find("invalid number of pages"), std::string::npos) << run.Err;
    }
}

// A thumbnail index whose photo pages hold the full pictures: the photo pages are read, with
// the index as Referer and the run's own request fields, and their pictures come after the
// index's own, in link order; the parent folder and another host are left alone.
TEST(GalvoraGetAlbum, FollowPagesReadsThePhotoPagesBelowAnIndex) {
    AlbumSite site;
    const auto photos = [](const std::vector<int>& Numbers) {
        Lines paths;
        for (int i = 1; i <= 5; ++i)
            paths.push_back("/gallery/thumbs/t" + N(i) + ".jpg");
        for (const int i : Numbers)
            paths.push_back("/gallery/full/f" + N(i) + ".jpg");
        return paths;
    };
    struct Case {
        const char* why;
        Lines options;
        std::vector<int> followed;
    };
    const Case cases[] = {
        {"every photo page", {}, {1, 2, 3, 4, 5}},
        {"the accepted ones", {"--accept-pages", "photo_2.html,PHOTO_4*"}, {2, 4}},
        {"at most --max-pages", {"--max-pages", "3"}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::size_t before = site.RequestCount();
        Lines args = {"--list", "--no-blacklist", "--follow-pages", "--user-agent", "AlbumTest/1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(site.Url("/gallery/index.html"));
        const galvora_test::ProgramRun run = RunGet(args);
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out, Joined(site, photos(c.followed)));
        const Lines asked = site.PathsFrom(before);
        std::set<std::string> expected = {"/gallery/index.html"};
        for (const int i : c.followed)
            expected.insert("/gallery/photo_" + N(i) + ".html");
        EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()), expected);
        EXPECT_EQ(asked.size(), expected.size()) << "never a page twice";
    }
    const std::optional<PageServer::Request> photo = site.RequestOf("/gallery/photo_2.html");
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->Referer, site.Url("/gallery/index.html"));
    EXPECT_EQ(photo->UserAgent, "AlbumTest/1");
}

// An album whose every page calls its picture 1.jpg: each gets a file of its own, numbered in
// page order. The run says which page it is at, where paging stopped, and how many pages it
// read.
TEST(GalvoraGetAlbum, PicturesOfOneNameAreNumberedInPageOrderAndTheRunSaysWhereItIs) {
    AlbumSite site;
    QTemporaryDir temp;
    const std::string out = temp.path().toStdString() + "/out";
    const std::string start = site.Url("/named/p1/index.html");
    const galvora_test::ProgramRun run =
        RunGet({"-o", out, "--no-blacklist", "--next-pages", "5", start});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(galvora_test::FolderListing(QString::fromStdString(out)),
              (Lines{"1 (2).jpg", "1 (3).jpg", "1.jpg"}));
    EXPECT_EQ(FileContent(out + "/1.jpg"), AlbumSite::Picture(1));
    EXPECT_EQ(FileContent(out + "/1 (2).jpg"), AlbumSite::Picture(2));
    EXPECT_EQ(FileContent(out + "/1 (3).jpg"), AlbumSite::Picture(3));

    // Standard error is a pipe here: a line for each page as it begins.
    const std::string third = site.Url("/named/p3/index.html");
    for (const std::string& said :
         {"page 1/1: " + start + "\n", "page 2/2: " + site.Url("/named/p2/index.html") + "\n",
          "page 3/3: " + third + "\n", start + ": 3 picture address(es) on 3 page(s)\n",
          third + ": no next page: no link to another page of this site\n",
          std::string("galvora-get: 3 page(s) read, 0 failed\n")})
        EXPECT_NE(run.Err.find(said), std::string::npos) << said << "\n" << run.Err;
    EXPECT_LT(run.Err.find("page 3/3"), run.Err.find("3 page(s) read"));

    const galvora_test::ProgramRun quiet =
        RunGet({"-q", "-o", out, "--no-blacklist", "--next-pages", "5", start});
    EXPECT_EQ(quiet.Status, 0) << quiet.Err;
    EXPECT_EQ(quiet.Err, "");
}

// The pictures of a page download while the album's next page still loads; Ctrl-C then ends
// the run at once, as in any other phase, with what was downloaded kept.
TEST(GalvoraGetAlbum, APagesPicturesDownloadWhileTheNextLoadsAndCtrlCEndsTheRun) {
    AlbumSite site;
    QTemporaryDir temp;
    const std::string out = temp.path().toStdString() + "/out";
    QProcess run;
    run.start(QStringLiteral(GALVORA_GET),
              {QStringLiteral("-o"), QString::fromStdString(out), QStringLiteral("--no-blacklist"),
               QStringLiteral("--next-pages"), QStringLiteral("3"),
               QString::fromStdString(site.Url("/stall/1.html"))});
    ASSERT_TRUE(run.waitForStarted());
    run.closeWriteChannel();
    const std::string picture = out + "/s1.jpg";
    ASSERT_TRUE(galvora_test::RunUntil([&] {
        return site.RequestOf("/stall/2.html") && FileContent(picture) == AlbumSite::Picture(1) &&
               !FileContent(picture + ".log");
    })) << "the first page's picture waited for the next page";
    ::kill(static_cast<pid_t>(run.processId()), SIGINT);
    // The stalled page would hold the program far longer if the stop did not end its load.
    ASSERT_TRUE(run.waitForFinished(20000));
    const std::string err = run.readAllStandardError().toStdString();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(run.exitCode(), 130) << err;
    EXPECT_NE(err.find("galvora-get: interrupted while loading the page " +
                       site.Url("/stall/2.html") + "\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("galvora-get: 1 picture(s): 1 downloaded, 0 already there\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("galvora-get: run the same command again to resume\n"), std::string::npos)
        << err;
    EXPECT_EQ(galvora_test::FolderListing(QString::fromStdString(out)),
              std::vector<std::string>{"s1.jpg"});
}

// Pages whose pictures and pager only scripts write: with --render the next page is read from
// the rendered document.
TEST(GalvoraGetAlbum, RenderedPagesArePagedByTheLinksScriptsWrite) {
    PageServer server;
    for (int i = 1; i <= 3; ++i) {
        std::string written = "<img src=\"shown-" + N(i) + ".gif\">";
        if (i < 3)
            written += "<a href=\"p" + N(i + 1) + ".html\">下一页</a>";
        server.Serve("/r/p" + N(i) + ".html",
                     Page("", "<script>document.write('" + written + "')</script>"));
        server.Serve("/r/shown-" + N(i) + ".gif", galvora_test::TinyPicture, 200, "image/gif");
    }
    QTemporaryDir temp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(GALVORA_GET),
                  {QStringLiteral("--render"), QStringLiteral("--list"),
                   QStringLiteral("--next-pages"), QStringLiteral("5"),
                   QString::fromStdString(server.Url("/r/p1.html"))});
    ASSERT_TRUE(process.waitForStarted());
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(180000));
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << err;
    EXPECT_EQ(process.readAllStandardOutput().toStdString(),
              server.Url("/r/shown-1.gif") + "\n" + server.Url("/r/shown-2.gif") + "\n" +
                  server.Url("/r/shown-3.gif") + "\n");
    EXPECT_FALSE(BrowserProcessesAlive(0, temp.path().toStdString() + "/galvora-browser-"));
}
