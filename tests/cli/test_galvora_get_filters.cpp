// galvora-get's --min-size and --dedupe run as a subprocess: the reason on each skipped
// picture's line, an exit status that skips do not spoil, and a second run into the same
// folder that keeps nothing new.
#include "FileBytes.h"
#include "FolderListing.h"
#include "PictureBytes.h"
#include "ProgramRun.h"
#include "RawHttpServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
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
    std::string bytes = "GIF89a" + galvora_test::Le16(Width) + galvora_test::Le16(Height);
    bytes += PatternBytes(Size - bytes.size(), Seed);
    return bytes;
}

bool HasLine(const std::string& Text, const std::string& Line) {
    return ("\n" + Text).find("\n" + Line + "\n") != std::string::npos;
}

TEST(GalvoraGetFilters, SkipsSmallNonPicturesAndCopiesAndKeepsNothingNewOnASecondRun) {
    const std::string harbour = Gif(800, 600, 30000);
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
        const std::string path = r.Target.substr(0, r.Target.find('?'));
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
        EXPECT_TRUE(galvora_test::FileContent(folder + "/wide-view.gif") ==
                    pictures.at("/wide-view.gif"));
    }
}

TEST(GalvoraGetFilters, HelpNamesThem) {
    const galvora_test::ProgramRun help =
        galvora_test::RunProgram(QStringLiteral(GALVORA_GET), {"--help"});
    for (const char* option : {"--min-size=WxH", "--dedupe"})
        EXPECT_NE(help.Out.find(option), std::string::npos) << option;
}

TEST(GalvoraGetFilters, RefusesASizeThatIsNotWidthByHeight) {
    for (const char* size : {"200", "0x200", "200x", "axb"}) {
        const galvora_test::ProgramRun run = galvora_test::RunProgram(
            QStringLiteral(GALVORA_GET), {"--min-size", size, "http://127.0.0.1:1/p.html"});
        EXPECT_EQ(run.Status, 2) << size;
        EXPECT_EQ(run.Err,
                  "galvora-get: invalid size '" + std::string(size) + "', not WxH (see --help)\n");
    }
}

} // namespace
