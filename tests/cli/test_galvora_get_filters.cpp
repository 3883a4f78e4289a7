// galvora-get's --min-size and --dedupe run as a subprocess: the reason on each skipped
// picture's line, an exit status that skips do not spoil, and a second run into the same
// folder that keeps nothing new.
#include "FileBytes.h"
#include "FolderListing.h"
#include "PhotoScene.h"
#include "PictureBytes.h"
#include "ProgramRun.h"
#include "RawHttpServer.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using galvora_test::FolderListing;
using galvora_test::HttpHead;
using galvora_test::PatternBytes;
using galvora_test::RawConnection;
using galvora_test::RawHttpServer;
using galvora_test::RawRequest;

// A GIF header of the given size, then Size bytes in all.
std::string Gif(unsigned Width, unsigned Height, std::size_t Size, unsigned Seed = 1) {
    // Size has to cover at least the header already in bytes: the subtraction is unsigned, so a
    // smaller Size would wrap to a huge count. Pictures that must not pass for copies of each
    // other need different seeds.
    std::string bytes = "GIF89a" + galvora_test::Le16(Width) + galvora_test::Le16(Height);
    bytes += PatternBytes(Size - bytes.size(), Seed);
    return bytes;
}

// Matches whole lines only. The newline put before Text lets its first line match too, and the one
// after Line rejects a longer line that merely begins the same way. A last line without its
// newline does not count.
bool HasLine(const std::string& Text, const std::string& Line) {
    return ("\n" + Text).find("\n" + Line + "\n") != std::string::npos;
}

TEST(GalvoraGetFilters, SkipsSmallNonPicturesAndCopiesAndKeepsNothingNewOnASecondRun) {
    // One string served under two names, so harbour-02.jpg is a byte-for-byte copy of
    // harbour-01.jpg.
    const std::string harbour = Gif(800, 600, 30000);
    // Each refusal has its own cause: the two icons measure 16x16 and 32x32 against a minimum of
    // 200x200, and error.jpg is HTML sent with status 200, so only its content gives it away.
    const std::map<std::string, std::string> pictures = {
        {"/harbour-01.jpg", harbour},
        {"/harbour-02.jpg", harbour},
        {"/small-icon.gif", Gif(16, 16, 400)},
        {"/error.jpg", "<html><body>Not Found</body></html>"},
        {"/wide-view.gif", Gif(640, 480, 50000, 2)},
        {"/photo.avif", galvora_test::Avif(400, 300, PatternBytes(20000, 3))},
        {"/drawn-logo.svg", galvora_test::Svg("")},
        {"/favicon.ico", galvora_test::Ico({galvora_test::IconBitmap(32, 32)})},
    };
    const std::string page = R"(<img src="harbour-01.jpg"> <img src="small-icon.gif">
        <img src="harbour-02.jpg"> <img src="error.jpg"> <img src="wide-view.gif">
        <img src="photo.avif"> <img src="drawn-logo.svg"> <img src="favicon.ico">)";
    RawHttpServer server([&](const RawRequest& r, RawConnection& c) {
        // Drops a query if the target has one. Without a '?', find gives npos and substr keeps the
        // whole target.
        const std::string path = r.Target.substr(0, r.Target.find('?'));
        // An address the page does not name makes at() throw instead of being answered with an
        // empty body.
        const std::string& body = path == "/page.html" ? page : pictures.at(path);
        c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(body.size())}) +
               body);
    });
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/out";
    // One transfer at a time: which of the two equal pictures comes first is known.
    const std::vector<std::string> args = {"-o",      folder,     "--min-size",
                                           "200x200", "--dedupe", "--no-blacklist",
                                           "-j",      "1",        server.Url("/page.html")};
    // Both rounds share the server and the folder and expect the same lines and the same listing.
    // A picture saved again under a new name in the second round would show as an extra entry.
    for (const int round : {1, 2}) {
        SCOPED_TRACE(round == 1 ? "first run" : "second run");
        const galvora_test::ProgramRun run =
            galvora_test::RunProgram(QStringLiteral(GALVORA_GET), args);
        EXPECT_EQ(run.Status, 0) << run.Err;
        for (const auto& [name, reason] : std::map<std::string, std::string>{
                 {"/small-icon.gif", "16x16 is smaller than 200x200"},
                 {"/error.jpg", "not a picture"},
                 {"/favicon.ico", "32x32 is smaller than 200x200"},
                 {"/harbour-02.jpg", "same as harbour-01.jpg"}})
            EXPECT_TRUE(HasLine(run.Err, "skipped " + server.Url(name) + ": " + reason)) << run.Err;
        // An SVG that states no size is drawn at whatever size it is shown: kept.
        EXPECT_EQ(FolderListing(QString::fromStdString(folder)),
                  (std::vector<std::string>{"drawn-logo.svg", "harbour-01.jpg", "photo.avif",
                                            "wide-view.gif"}))
            << run.Err;
        // Compared inside EXPECT_TRUE so that a mismatch does not print 50000 bytes of picture.
        EXPECT_TRUE(galvora_test::FileContent(folder + "/wide-view.gif") ==
                    pictures.at("/wide-view.gif"));
    }
}

using galvora_test::PhotoScene;

TEST(GalvoraGetFilters, RemovesTheSmallerOfAlikePicturesButNoneThatWasThereAndNotAgain) {
    // awning.jpg has the dimensions of harbour-medium.jpg yet must survive every run: equal size
    // alone does not make two pictures alike.
    const std::map<std::string, std::string> pictures = {
        {"/harbour-medium.jpg", PhotoScene(400, 300, "jpeg")},
        {"/harbour.jpg", PhotoScene(800, 600, "jpeg")},
        {"/harbour-thumb.png", PhotoScene(160, 120, "png")},
        {"/awning.jpg", PhotoScene(400, 300, "jpeg", true)},
    };
    const std::string page = R"(<img src="harbour-medium.jpg"> <img src="harbour.jpg">
        <img src="harbour-thumb.png"> <img src="awning.jpg">)";
    // With 200x150 already there, the 800x600 harbour.jpg is the largest and the 400x300 and
    // 160x120 ones go, while the smaller there.jpg stays because it was there first. With 1000x750
    // there, all three downloads go.
    const struct {
        const char* Name;
        std::string There; // the member of the group the folder holds before the first run
        const char* Kept;  // the one the others are similar to
        // Written with the leading slash, since these serve both to build the address and as keys
        // into the request counts.
        std::vector<std::string> Removed;
    } cases[] = {
        {"a smaller one was there",
         PhotoScene(200, 150, "jpeg"),
         "harbour.jpg",
         {"/harbour-medium.jpg", "/harbour-thumb.png"}},
        {"a larger one was there",
         PhotoScene(1000, 750, "jpeg"),
         "there.jpg",
         {"/harbour-medium.jpg", "/harbour.jpg", "/harbour-thumb.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::map<std::string, int> requests;
        // Declared before the server, as is the map it guards, so both outlive the handler that
        // uses them.
        std::mutex lock;
        RawHttpServer server([&](const RawRequest& r, RawConnection& conn) {
            const std::string path = r.Target.substr(0, r.Target.find('?'));
            {
                const std::lock_guard<std::mutex> hold(lock);
                ++requests[path];
            }
            const std::string& body = path == "/page.html" ? page : pictures.at(path);
            conn.Send(
                HttpHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(body.size())}) +
                body);
        });
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the program starts.
        std::ofstream(folder + "/there.jpg", std::ios::binary) << c.There;
        // No "-j 1" here: the survivor is decided by size and by what was there, not by which
        // picture arrives first.
        const std::vector<std::string> args = {"-o", folder, "--dedupe=similar", "--no-blacklist",
                                               server.Url("/page.html")};
        for (const int round : {1, 2}) {
            SCOPED_TRACE(round == 1 ? "first run" : "second run");
            // Counts start afresh each round, so that the second can show zero.
            requests.clear();
            const galvora_test::ProgramRun run =
                galvora_test::RunProgram(QStringLiteral(GALVORA_GET), args);
            EXPECT_EQ(run.Status, 0) << run.Err;
            for (const std::string& name : c.Removed) {
                // The first run has to fetch a picture before it can find it similar, hence
                // "removed" and one request. The second names the same reason without asking for
                // the picture at all.
                const std::string said = round == 1 ? "removed " : "skipped ";
                EXPECT_TRUE(HasLine(run.Err, said + server.Url(name) + ": similar to " + c.Kept))
                    << run.Err;
                // A path never asked for is absent from the map, and operator[] then yields 0.
                EXPECT_EQ(requests[name], round == 1 ? 1 : 0) << name;
            }
            std::vector<std::string> listing = {".galvora-similar", "awning.jpg", "there.jpg"};
            // Index 2 falls between awning.jpg and there.jpg, which keeps the expected names in
            // sorted order. In the other case the kept picture is there.jpg, already listed.
            if (std::string(c.Kept) == "harbour.jpg")
                listing.insert(listing.begin() + 2, "harbour.jpg");
            EXPECT_EQ(FolderListing(QString::fromStdString(folder)), listing) << run.Err;
            EXPECT_TRUE(galvora_test::FileContent(folder + "/there.jpg") == c.There);
        }
    }
}

TEST(GalvoraGetFilters, HelpNamesThem) {
    const galvora_test::ProgramRun help =
        galvora_test::RunProgram(QStringLiteral(GALVORA_GET), {"--help"});
    for (const char* option : {"--min-size=WxH", "--dedupe[=similar]"})
        EXPECT_NE(help.Out.find(option), std::string::npos) << option;
}

TEST(GalvoraGetFilters, RefusesAnUnknownKindOfDuplicates) {
    const galvora_test::ProgramRun run = galvora_test::RunProgram(
        QStringLiteral(GALVORA_GET), {"--dedupe=alike", "http://127.0.0.1:1/p.html"});
    // Status 2 marks bad input. Comparing the whole of standard error also shows that nothing else
    // was reported, such as a failed connection to the address given.
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Err, "galvora-get: invalid kind of duplicates 'alike', not 'similar' (see "
                       "--help)\n");
}

TEST(GalvoraGetFilters, RefusesASizeThatIsNotWidthByHeight) {
    // In turn: no separator, a zero width, a missing height, and no numbers at all.
    for (const char* size : {"200", "0x200", "200x", "axb"}) {
        const galvora_test::ProgramRun run = galvora_test::RunProgram(
            QStringLiteral(GALVORA_GET), {"--min-size", size, "http://127.0.0.1:1/p.html"});
        EXPECT_EQ(run.Status, 2) << size;
        EXPECT_EQ(run.Err,
                  "galvora-get: invalid size '" + std::string(size) + "', not WxH (see --help)\n");
    }
}

} // namespace
