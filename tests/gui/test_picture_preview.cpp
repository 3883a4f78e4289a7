// The picture preview driven through the real window: "预览筛选" opens it over the pre-processed
// list, the tiles fill from a loopback server as downloads would fetch them, the filters hide,
// the selection is made with the mouse, and "加入已处理列表" fills the processed list as a type
// button does. Closing it removes what it fetched.
#include "ControlPlacement.h"
#include "PhotoScene.h"
#include "PictureBytes.h"
#include "PicturePreview.h"
#include "PictureViewer.h"
#include "RawHttpServer.h"
#include "RecordingShell.h"
#include "RunUntil.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "system/AppPath.h"
#include "transfer/HTTPGet.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <avif/avif.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace {

using galvora_test::HttpHead;
using galvora_test::PhotoScene;
using galvora_test::RawConnection;
using galvora_test::RawHttpServer;
using galvora_test::RawRequest;
using galvora_test::RunUntil;
using Lines = std::vector<std::string>;

std::string Encoded(int Width, int Height, const char* Format) {
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, Format);
    return bytes.toStdString();
}

// An AVIF of one colour, from the encoder of the system's libavif, at its quickest.
std::string EncodedAvif(int Width, int Height, QColor Colour) {
    const std::unique_ptr<avifImage, void (*)(avifImage*)> image(
        avifImageCreate(static_cast<std::uint32_t>(Width), static_cast<std::uint32_t>(Height), 8,
                        AVIF_PIXEL_FORMAT_YUV444),
        avifImageDestroy);
    QImage pixels(Width, Height, QImage::Format_RGBA8888);
    pixels.fill(Colour);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.pixels = pixels.bits();
    rgb.rowBytes = static_cast<std::uint32_t>(pixels.bytesPerLine());
    EXPECT_EQ(avifImageRGBToYUV(image.get(), &rgb), AVIF_RESULT_OK);
    const std::unique_ptr<avifEncoder, void (*)(avifEncoder*)> encoder(avifEncoderCreate(),
                                                                       avifEncoderDestroy);
    encoder->speed = AVIF_SPEED_FASTEST;
    avifRWData encoded = AVIF_DATA_EMPTY;
    EXPECT_EQ(avifEncoderWrite(encoder.get(), image.get(), &encoded), AVIF_RESULT_OK);
    std::string bytes(reinterpret_cast<const char*>(encoded.data), encoded.size);
    avifRWDataFree(&encoded);
    return bytes;
}

// The colour in the middle of a tile's thumbnail; transparent when it shows none.
QColor ThumbnailCentre(const PicturePreview* Preview, int Index) {
    const QImage image = Preview->ThumbnailOf(Index);
    if (image.isNull())
        return Qt::transparent;
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// The tiles shown, in list order.
std::vector<int> ShownTiles(const PicturePreview* Preview) {
    std::vector<int> tiles;
    for (int i = 0; i < Preview->Count(); ++i)
        if (Preview->Shown(i))
            tiles.push_back(i);
    return tiles;
}

// Whether two colours are the same but for what a lossy encoding changes.
bool Near(QColor A, QColor B) {
    return std::abs(A.red() - B.red()) + std::abs(A.green() - B.green()) +
               std::abs(A.blue() - B.blue()) <
           24;
}

// A PNG that claims 30000x30000 pixels: its header is all there is to read.
std::string Bomb() {
    std::string png = Encoded(1, 1, "png");
    const char side[4] = {0, 0, 0x75, 0x30}; // 30000
    png.replace(16, 4, side, 4);
    png.replace(20, 4, side, 4);
    return png;
}

std::string PathOf(const RawRequest& Request) {
    return Request.Target.substr(0, Request.Target.find('?'));
}

class Preview : public ::testing::Test {
protected:
    Preview() {
        OverrideExecutableFolder(folder.path().toStdString());
        form = std::make_unique<TForm1>();
        form->show();
        recorder.shell.clear();
    }
    ~Preview() override {
        // Transfers still running end with the window; none of them outlives the server.
        form.reset();
    }

    // Loads the page with "批量获取", so that the pictures have the page as referrer, and
    // opens the preview over the list.
    PicturePreview* Open() {
        SetText(form->Url, server.Url("/page.html"));
        form->ButtonGetPicUrlListClick(form->ButtonGetPicUrlList);
        QTest::mouseClick(form->Button_YuLanShaiXuan, Qt::LeftButton);
        return form->Preview();
    }

    // A click on tile Index, where the grid shows it.
    void Click(PicturePreview* Preview, int Index, Qt::KeyboardModifiers Keys = {}) {
        QListView* tiles = Preview->ListView_Tiles;
        QTest::mouseClick(
            tiles->viewport(), Qt::LeftButton, Keys,
            tiles->visualRect(tiles->model()->index(Preview->RowOf(Index), 0)).center());
    }

    std::map<std::string, std::string> pictures = {
        {"/pics/harbour-01.jpg", Encoded(1600, 1200, "jpeg")},
        {"/pics/small-icon.png", Encoded(16, 16, "png")},
        {"/pics/harbour-02.jpg", Encoded(1600, 1200, "jpeg")},
        {"/pics/error-page.jpg", "<html><body>Sorry, this picture is gone.</body></html>"},
        {"/pics/huge-bomb.png", Bomb()},
    };
    std::string page = R"(<img src="pics/harbour-01.jpg"> <img src="pics/small-icon.png">
        <img src="pics/harbour-02.jpg"> <img src="pics/error-page.jpg">
        <img src="pics/missing-one.jpg"> <img src="pics/huge-bomb.png">)";
    // Picture requests after the first answerBeforeStall wait for ever while stall is set.
    std::atomic<bool> stall{false};
    std::atomic<int> answerBeforeStall{0};
    std::atomic<int> pictureRequests{0};
    // Pictures whose next answer breaks off after half its body; the bytes of the bodies sent
    // for each path, as they went on the wire.
    std::set<std::string> cutOnce;
    std::map<std::string, std::size_t> bodyBytes;
    std::mutex lock;

    // The answer for Body, from the first byte a "Range: bytes=N-" asks for.
    void Answer(const RawRequest& R, RawConnection& C, const std::string& Path,
                const std::string& Body) {
        std::size_t from = 0;
        if (const std::string range = R.Header("Range"); range.starts_with("bytes="))
            from = std::stoul(range.substr(6));
        std::string head =
            HttpHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(Body.size()),
                                         "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT"});
        if (from > 0 && from < Body.size())
            head =
                HttpHead("HTTP/1.1 206 Partial Content",
                         {"Content-Length: " + std::to_string(Body.size() - from),
                          "Content-Range: bytes " + std::to_string(from) + "-" +
                              std::to_string(Body.size() - 1) + "/" + std::to_string(Body.size()),
                          "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT"});
        else
            from = 0;
        std::string sent = Body.substr(from);
        {
            const std::lock_guard<std::mutex> hold(lock);
            if (cutOnce.erase(Path))
                sent.resize(sent.size() / 2);
            bodyBytes[Path] += sent.size();
        }
        C.Send(head + sent);
    }
    std::size_t BytesSent(const std::string& Path) {
        const std::lock_guard<std::mutex> hold(lock);
        return bodyBytes[Path];
    }

    QTemporaryDir folder;
    ScopedRecordingShell recorder;
    std::unique_ptr<TForm1> form;
    RawHttpServer server{[this](const RawRequest& r, RawConnection& c) {
        const std::string path = PathOf(r);
        const auto picture = pictures.find(path);
        if (path != "/page.html" && stall && pictureRequests++ >= answerBeforeStall) {
            c.Stall();
        } else if (path == "/page.html" || picture != pictures.end()) {
            Answer(r, c, path, path == "/page.html" ? page : picture->second);
        } else {
            c.Send(HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 0"}));
        }
    }};
};

TEST_F(Preview, TheButtonFollowsTheHintAndCoversNothing) {
    QPushButton* button = form->Button_YuLanShaiXuan;
    EXPECT_EQ(button->objectName(), "Button_YuLanShaiXuan");
    EXPECT_EQ(button->text(), QStringLiteral("预览筛选"));
    EXPECT_EQ(button->parentWidget(), form->GroupBox5);
    EXPECT_GT(button->x(), form->Label2->geometry().right());
    ExpectCoversNothing(*button, false);
    // Until it is pressed there is no preview, and nothing is fetched.
    EXPECT_TRUE(form->findChildren<PicturePreview*>().isEmpty());
    EXPECT_EQ(form->Preview(), nullptr);
}

TEST_F(Preview, ShowsTheListAsTilesFiltersThemAndTakesTheChosenIntoTheProcessedList) {
    PicturePreview* preview = Open();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_FALSE(preview->isModal());
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("图片预览"));
    EXPECT_EQ(preview->CheckBox_HideSame->text(), QStringLiteral("隐藏相同图片"));
    EXPECT_EQ(preview->CheckBox_HideNonPictures->text(), QStringLiteral("隐藏非图片"));
    ASSERT_EQ(preview->Count(), 6);
    ASSERT_TRUE(RunUntil([&] { return preview->Finished() == preview->Count(); }));
    EXPECT_EQ(preview->ProgressBar_Load->value(), 6);
    // A second press brings the same window to the front.
    QTest::mouseClick(form->Button_YuLanShaiXuan, Qt::LeftButton);
    EXPECT_EQ(form->Preview(), preview);

    // In list order: what each tile says, and the thumbnail it shows.
    const struct {
        const char* Text;
        QSize Icon; // empty: none
    } tiles[] = {
        {"1600x1200\n", {128, 96}}, {"16x16\n", {16, 16}}, {"1600x1200\n", {128, 96}},
        {"不是图片", {}},           {"HTTP 404", {}},      {"30000x30000\n", {}},
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(preview->TextOf(i).contains(QString::fromUtf8(tiles[i].Text)))
            << i << ": " << preview->TextOf(i).toStdString();
        if (tiles[i].Icon.isEmpty())
            continue;
        EXPECT_EQ(preview->ThumbnailOf(i).size(), tiles[i].Icon) << i;
    }
    EXPECT_TRUE(preview->TextOf(0).endsWith(QStringLiteral("\njpeg")));
    EXPECT_TRUE(preview->TextOf(1).contains(QStringLiteral("\npng")));
    // The bomb is refused by its header: Qt's reader would have said something else.
    EXPECT_TRUE(preview->TextOf(5).endsWith(QStringLiteral("\npng\n太大, 不予显示")));

    // Fetched as downloads are: with the page as referrer.
    for (const RawRequest& r : server.Requests())
        if (PathOf(r).starts_with("/pics/")) {
            EXPECT_EQ(r.Header("Referer"), server.Url("/page.html")) << r.Target;
        }

    const auto shown = [&] { return ShownTiles(preview); };
    preview->SpinBox_MinWidth->setValue(100);
    EXPECT_EQ(shown(), (std::vector<int>{0, 2, 3, 4, 5}));
    preview->CheckBox_HideSame->setChecked(true);
    EXPECT_EQ(shown(), (std::vector<int>{0, 3, 4, 5}));
    preview->CheckBox_HideNonPictures->setChecked(true);
    EXPECT_EQ(shown(), (std::vector<int>{0, 4, 5}));
    preview->SpinBox_MinHeight->setValue(1300);
    EXPECT_EQ(shown(), (std::vector<int>{4, 5}));
    preview->SpinBox_MinHeight->setValue(0);

    const std::string base = server.Url("/pics/");
    const Lines listBefore = ItemsOf(form->ListBox_imglist);
    // A processed list made before: nothing chosen takes nothing, and leaves it as it is.
    const Lines before = {"http://earlier/1.jpg", "http://earlier/2.jpg"};
    SetMemoLines(form->Memo2, before);
    const Lines taken = {base + "harbour-01.jpg", base + "huge-bomb.png"};
    const struct {
        const char* Step;
        std::function<void()> Select;
        Lines Processed;
        bool CanTake;
    } steps[] = {
        {"nothing chosen yet", [] {}, before, false},
        {"click", [&] { Click(preview, 4); }, {base + "missing-one.jpg"}, true},
        {"shift-click: the shown ones between",
         [&] { Click(preview, 0), Click(preview, 5, Qt::ShiftModifier); },
         {base + "harbour-01.jpg", base + "missing-one.jpg", base + "huge-bomb.png"},
         true},
        {"ctrl-click takes one out", [&] { Click(preview, 4, Qt::ControlModifier); }, taken, true},
        {"none", [&] { QTest::mouseClick(preview->Button_None, Qt::LeftButton); }, taken, false},
        {"all: what is shown",
         [&] { QTest::mouseClick(preview->Button_All, Qt::LeftButton); },
         {base + "harbour-01.jpg", base + "missing-one.jpg", base + "huge-bomb.png"},
         true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        step.Select();
        EXPECT_EQ(preview->Button_Take->isEnabled(), step.CanTake);
        QTest::mouseClick(preview->Button_Take, Qt::LeftButton);
        EXPECT_EQ(MemoLines(form->Memo2), step.Processed);
        if (step.CanTake) {
            EXPECT_EQ(form->GroupBox4->title(), QStringLiteral("[已处理]图片列表 共") +
                                                    QString::number(step.Processed.size()) +
                                                    QStringLiteral("张图片"));
        }
        EXPECT_EQ(ItemsOf(form->ListBox_imglist), listBefore) << "the list keeps its entries";
    }
    // Chosen tiles that the filters hide are not there to take.
    QTest::mouseClick(preview->Button_None, Qt::LeftButton);
    Click(preview, 0);
    EXPECT_TRUE(preview->Button_Take->isEnabled());
    preview->SpinBox_MinWidth->setValue(2000);
    EXPECT_FALSE(preview->Button_Take->isEnabled());
    preview->SpinBox_MinWidth->setValue(100);
    EXPECT_TRUE(preview->Button_Take->isEnabled());

    const QString fetched = preview->Folder();
    EXPECT_TRUE(QDir(fetched).exists());
    preview->close();
    EXPECT_EQ(form->Preview(), nullptr);
    EXPECT_TRUE(RunUntil([&] { return !QDir(fetched).exists(); })) << "removed on close";
    EXPECT_TRUE(RunUntil([&] { return form->findChildren<PicturePreview*>().isEmpty(); }));
}

TEST_F(Preview, CancelEndsEveryTileThatIsStillLoadingAndTheBarStaysWhereItStopped) {
    // Two pictures arrive, the other four never do.
    answerBeforeStall = 2;
    stall = true;
    PicturePreview* preview = Open();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(RunUntil([&] { return preview->Finished() == 2 && pictureRequests == 6; }));
    EXPECT_EQ(preview->ProgressBar_Load->value(), 2);
    QTest::mouseClick(preview->Button_Cancel, Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return preview->Finished() == preview->Count(); }, 10000));
    EXPECT_EQ(preview->ProgressBar_Load->value(), 2);
    EXPECT_EQ(preview->ProgressBar_Load->maximum(), 6);
    int cancelled = 0;
    for (int i = 0; i < preview->Count(); ++i)
        if (preview->TextOf(i) == QStringLiteral("已取消"))
            ++cancelled;
    EXPECT_EQ(cancelled, 4);
    // Closing while transfers still run removes the folder once they have ended.
    const QString fetched = preview->Folder();
    preview->close();
    EXPECT_TRUE(RunUntil([&] { return !QDir(fetched).exists(); }));
}

TEST_F(Preview, ShowsAvifSvgAndIconsWithTheirSizes) {
    const QColor avifColour(0x20, 0x90, 0x40);
    pictures = {
        {"/pics/photo-01.avif", EncodedAvif(400, 300, avifColour)},
        {"/pics/drawing-1.svg", galvora_test::Svg(R"(width="64" height="32")")},
        {"/pics/favicon-1.ico",
         galvora_test::Ico({galvora_test::IconBitmap(16, 16), {48, 48, Encoded(48, 48, "png")}})},
        {"/pics/unsized-1.svg", galvora_test::Svg("")},
        {"/pics/huge-plan.svg", galvora_test::Svg(R"(width="30000" height="30000")")},
    };
    page = R"(<img src="pics/photo-01.avif"> <img src="pics/drawing-1.svg">
        <img src="pics/favicon-1.ico"> <img src="pics/unsized-1.svg">
        <img src="pics/huge-plan.svg">)";
    PicturePreview* preview = Open();
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->Count(), 5);
    ASSERT_TRUE(RunUntil([&] { return preview->Finished() == preview->Count(); }));
    const struct {
        const char* First; // the first line: the size, or the length when none is stated
        const char* Last;
        QSize Icon; // empty: none
    } tiles[] = {
        {"400x300", "avif", {128, 96}},
        {"64x32", "svg", {64, 32}},
        {"48x48", "ico", {48, 48}}, // the largest entry
        {nullptr, "svg", {}},       // drawn at the size Qt gives it, within the tile
        {"30000x30000", "svg\n太大, 不予显示", {}},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QString text = preview->TextOf(i);
        if (tiles[i].First) {
            EXPECT_TRUE(text.startsWith(QString::fromUtf8(tiles[i].First) + QLatin1Char('\n')))
                << text.toStdString();
        }
        EXPECT_TRUE(text.endsWith(QLatin1Char('\n') + QString::fromUtf8(tiles[i].Last)))
            << text.toStdString();
        if (!tiles[i].Icon.isEmpty()) {
            EXPECT_EQ(preview->ThumbnailOf(i).size(), tiles[i].Icon);
        }
    }
    EXPECT_TRUE(Near(ThumbnailCentre(preview, 0), avifColour));
    EXPECT_EQ(ThumbnailCentre(preview, 3), QColor(0x30, 0x60, 0xA0));
    EXPECT_EQ(ThumbnailCentre(preview, 4).alpha(), 0);

    // They are pictures; the one without a size is never too small.
    const auto shown = [&] { return ShownTiles(preview); };
    preview->CheckBox_HideNonPictures->setChecked(true);
    EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2, 3, 4}));
    preview->SpinBox_MinWidth->setValue(100);
    EXPECT_EQ(shown(), (std::vector<int>{0, 3, 4}));
}

// Two frames of one pixel, black then white, a tenth of a second each, looping: an animated GIF
// as small as one can be.
std::string TwoFrameGif() {
    std::string gif = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) +
                      std::string("\x00\x00\x00\xff\xff\xff", 6) +
                      std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const char pixel : {'\x44', '\x4c'}) // LZW: clear, colour 0 or 1, end
        gif += std::string("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8) +
               std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10) +
               std::string("\x02\x02", 2) + pixel + std::string("\x01\x00", 2);
    return gif + ";";
}

TEST_F(Preview, HidesAlikePicturesBehindTheLargestWhoseMarkShowsThem) {
    pictures = {
        {"/pics/harbour-medium.jpg", PhotoScene(400, 300, "jpeg")},
        {"/pics/harbour.jpg", PhotoScene(800, 600, "jpeg")},
        {"/pics/awning.jpg", PhotoScene(400, 300, "jpeg", true)},
        {"/pics/harbour-thumb.png", PhotoScene(160, 120, "png")},
        // One colour has no look of its own: never alike to anything.
        {"/pics/plain-1.png", Encoded(300, 200, "png")},
        {"/pics/plain-2.jpg", Encoded(600, 400, "jpeg")},
    };
    page = R"(<img src="pics/harbour-medium.jpg"> <img src="pics/harbour.jpg">
        <img src="pics/awning.jpg"> <img src="pics/harbour-thumb.png">
        <img src="pics/plain-1.png"> <img src="pics/plain-2.jpg">)";
    PicturePreview* preview = Open();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(RunUntil([&] { return preview->Finished() == preview->Count(); }));
    QCheckBox* box = preview->CheckBox_YinCangXiangSi;
    EXPECT_EQ(box->objectName(), "CheckBox_YinCangXiangSi");
    EXPECT_EQ(box->text(), QStringLiteral("隐藏相似图片"));
    EXPECT_EQ(preview->Label_XianShi->text(), QStringLiteral("显示 6 / 共 6"));
    EXPECT_EQ(preview->StandsFor(1), 0) << "no mark while nothing is hidden";

    box->setChecked(true);
    EXPECT_EQ(ShownTiles(preview), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(preview->StandsFor(1), 2);
    EXPECT_EQ(preview->Label_XianShi->text(), QStringLiteral("显示 4 / 共 6"));
    // The mark is painted on the tile that stays.
    const QRect mark = preview->MarkRect(1);
    ASSERT_FALSE(mark.isEmpty());
    const QImage grid = preview->ListView_Tiles->viewport()->grab().toImage();
    EXPECT_EQ(grid.pixelColor(mark.left() + 2, mark.center().y()), QColor(0x20, 0x60, 0xC0));
    // A click on it shows what it stands for, a second hides them again.
    QTest::mouseClick(preview->ListView_Tiles->viewport(), Qt::LeftButton, {}, mark.center());
    EXPECT_EQ(ShownTiles(preview), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(preview->Label_XianShi->text(), QStringLiteral("显示 6 / 共 6"));
    QTest::mouseClick(preview->ListView_Tiles->viewport(), Qt::LeftButton, {},
                      preview->MarkRect(1).center());
    EXPECT_EQ(ShownTiles(preview), (std::vector<int>{1, 2, 4, 5}));

    // The one that stays hidden by another filter hides nothing.
    preview->SpinBox_MinWidth->setValue(500);
    EXPECT_EQ(ShownTiles(preview), (std::vector<int>{1, 5}));
    preview->SpinBox_MinWidth->setValue(801);
    EXPECT_EQ(ShownTiles(preview), (std::vector<int>{}));
    EXPECT_EQ(preview->Label_XianShi->text(), QStringLiteral("显示 0 / 共 6"));
    preview->SpinBox_MinWidth->setValue(300);
    box->setChecked(false);
    EXPECT_EQ(ShownTiles(preview), (std::vector<int>{0, 1, 2, 4, 5}));
    EXPECT_TRUE(preview->MarkRect(1).isEmpty());

    // Taken: the shown ones only, never those hidden behind another.
    box->setChecked(true);
    QTest::mouseClick(preview->Button_All, Qt::LeftButton);
    QTest::mouseClick(preview->Button_Take, Qt::LeftButton);
    const std::string base = server.Url("/pics/");
    EXPECT_EQ(MemoLines(form->Memo2), (Lines{base + "harbour.jpg", base + "awning.jpg",
                                             base + "plain-1.png", base + "plain-2.jpg"}));
}

TEST_F(Preview, SortsByPixelsLengthOrTypeAndKeepsTheSelectionWithItsTiles) {
    pictures = {
        {"/pics/b.png", PhotoScene(300, 200, "png")},
        {"/pics/a.jpg", PhotoScene(800, 600, "jpeg")},
        {"/pics/c.gif", TwoFrameGif()},
        {"/pics/d.html", std::string(300000, 'x')},
    };
    page = R"(<img src="pics/b.png"> <img src="pics/a.jpg"> <img src="pics/c.gif">
        <img src="pics/d.html">)";
    PicturePreview* preview = Open();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(RunUntil([&] { return preview->Finished() == preview->Count(); }));
    QComboBox* order = preview->ComboBox_PaiXu;
    EXPECT_EQ(order->objectName(), "ComboBox_PaiXu");
    Click(preview, 1); // a.jpg chosen
    // The tiles row by row, by their bodies as served for the length.
    std::vector<int> byLength = {0, 1, 2, 3};
    const std::string names[] = {"/pics/b.png", "/pics/a.jpg", "/pics/c.gif", "/pics/d.html"};
    std::stable_sort(byLength.begin(), byLength.end(), [&](int A, int B) {
        return pictures[names[A]].size() > pictures[names[B]].size();
    });
    const struct {
        int Order;
        std::vector<int> Rows; // tiles from the top
    } cases[] = {
        {1, {1, 0, 2, 3}}, // most pixels first; no picture last
        {2, byLength},     // longest first
        {3, {2, 1, 0, 3}}, // gif, jpeg, png, none
        {0, {0, 1, 2, 3}}, // back to the list
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Order);
        order->setCurrentIndex(c.Order);
        std::vector<int> rows(4);
        for (int tile = 0; tile < 4; ++tile)
            rows[static_cast<std::size_t>(preview->RowOf(tile))] = tile;
        EXPECT_EQ(rows, c.Rows);
        // The grid draws them so: the tile in the first cell is the one at the top.
        EXPECT_EQ(preview->ListView_Tiles->indexAt(QPoint(20, 20)).row(), 0);
        const QModelIndexList chosen = preview->ListView_Tiles->selectionModel()->selectedIndexes();
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen.front().row(), preview->RowOf(1)) << "the selection follows a.jpg";
    }
    // A filter hides by tile, whatever the order.
    order->setCurrentIndex(1);
    preview->CheckBox_HideNonPictures->setChecked(true);
    EXPECT_EQ(ShownTiles(preview), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(preview->Label_XianShi->text(), QStringLiteral("显示 3 / 共 4"));
}

TEST_F(Preview, OpensATileLargeFitsItAnimatesAndStepsThroughTheShownTiles) {
    pictures = {
        {"/pics/wide.jpg", PhotoScene(2400, 1200, "jpeg")},
        {"/pics/gone.html", "<html>gone</html>"},
        {"/pics/moving.gif", TwoFrameGif()},
        {"/pics/small.png", PhotoScene(200, 100, "png")},
    };
    page = R"(<img src="pics/wide.jpg"> <img src="pics/gone.html"> <img src="pics/moving.gif">
        <img src="pics/small.png">)";
    PicturePreview* preview = Open();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(RunUntil([&] { return preview->Finished() == preview->Count(); }));
    preview->CheckBox_HideNonPictures->setChecked(true);
    QListView* grid = preview->ListView_Tiles;
    // A double-click as the platform delivers it: a press and release, then the second press.
    const QPoint wide = grid->visualRect(grid->model()->index(preview->RowOf(0), 0)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, wide);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, wide);
    PictureViewer* viewer = preview->Viewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowTitle().toStdString(), server.Url("/pics/wide.jpg"));
    EXPECT_EQ(viewer->PictureSize(), QSize(2400, 1200));
    // Fitted to the window, then at its own size on demand.
    const QSize room = viewer->ScrollArea_Picture->viewport()->size();
    EXPECT_LE(viewer->ShownSize().width(), room.width());
    EXPECT_LE(viewer->ShownSize().height(), room.height());
    viewer->CheckBox_YuanDa->setChecked(true);
    EXPECT_EQ(viewer->ShownSize(), QSize(2400, 1200));
    viewer->CheckBox_YuanDa->setChecked(false);

    // The arrow keys step over the hidden tile, and stop at the ends.
    const struct {
        Qt::Key Key;
        const char* Shown;
        bool Animated;
    } steps[] = {
        {Qt::Key_Right, "/pics/moving.gif", true}, {Qt::Key_Right, "/pics/small.png", false},
        {Qt::Key_Right, "/pics/small.png", false}, {Qt::Key_Left, "/pics/moving.gif", true},
        {Qt::Key_Up, "/pics/wide.jpg", false},
    };
    for (const auto& step : steps) {
        QTest::keyClick(viewer, step.Key);
        EXPECT_EQ(viewer->windowTitle().toStdString(), server.Url(step.Shown));
        EXPECT_EQ(viewer->Animated(), step.Animated) << step.Shown;
    }
    // A small picture is never blown up to fit.
    QTest::keyClick(viewer, Qt::Key_Right);
    QTest::keyClick(viewer, Qt::Key_Right);
    EXPECT_EQ(viewer->ShownSize(), QSize(200, 100));
    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_FALSE(viewer->isVisible());

    // Enter on the current tile opens it too.
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(preview->RowOf(2), 0));
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowTitle().toStdString(), server.Url("/pics/moving.gif"));
}

TEST_F(Preview, ADownloadTakesWhatThePreviewFetchedAndResumesWhatItCut) {
    pictures = {
        {"/pics/taken.jpg", PhotoScene(640, 480, "jpeg")},
        {"/pics/open.jpg", PhotoScene(640, 480, "jpeg", true)},
        {"/pics/cut.png", PhotoScene(300, 300, "png")},
    };
    page = R"(<img src="pics/taken.jpg"> <img src="pics/open.jpg"> <img src="pics/cut.png">)";
    cutOnce = {"/pics/cut.png"};
    PicturePreview* preview = Open();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(RunUntil([&] { return preview->Finished() == preview->Count(); }));
    Click(preview, 0);
    QTest::mouseClick(preview->Button_Take, Qt::LeftButton);
    const std::string base = server.Url("/pics/");
    const Lines all = {base + "taken.jpg", base + "open.jpg", base + "cut.png"};
    std::size_t requestsBefore = server.RequestCount();
    const auto download = [&](const char* Folder) {
        SetText(form->SavePath, folder.path().toStdString() + "/");
        SetText(form->FileName, Folder);
        SetItems(form->ListBox_Download, all);
        form->Button14Click(form->Button14);
        const std::string target = folder.path().toStdString() + "/" + Folder + "/";
        EXPECT_TRUE(RunUntil([&] {
            for (const char* name : {"taken.jpg", "open.jpg", "cut.png"})
                if (!QFile::exists(QString::fromStdString(target + name)) ||
                    QFile::exists(QString::fromStdString(target + name + ".log")))
                    return false;
            return form->findChildren<THTTPGet*>().isEmpty() ||
                   ItemsOf(form->ListBox_Download).empty();
        }));
        for (const auto& [path, body] : pictures) {
            const std::string file = target + path.substr(path.rfind('/') + 1);
            std::ifstream in(file, std::ios::binary);
            const std::string saved((std::istreambuf_iterator<char>(in)), {});
            EXPECT_TRUE(saved == body) << file;
        }
    };
    // What a round asked of the server, by path: requests, and whether one of them asked
    // only for the rest of a part.
    struct Asked {
        int Requests = 0;
        bool Resumed = false;
        bool operator==(const Asked&) const = default;
    };
    const auto askedSince = [&](std::size_t From) {
        std::map<std::string, Asked> asked;
        const std::vector<RawRequest> requests = server.Requests();
        for (std::size_t i = From; i < requests.size(); ++i) {
            Asked& a = asked[PathOf(requests[i])];
            ++a.Requests;
            const std::string range = requests[i].Header("Range");
            a.Resumed =
                a.Resumed || (range.starts_with("bytes=") && !range.starts_with("bytes=0-"));
        }
        return asked;
    };
    const struct {
        const char* Name;
        Asked Taken, Open, Cut;
    } rounds[] = {
        // While the preview is open: the taken one and the open one are not asked for again,
        // the cut one only for what the preview did not have (after the look at its head that
        // every resumption makes).
        {"open", {0, false}, {0, false}, {2, true}},
        // Closed: only what was taken into the processed list is kept.
        {"closed", {0, false}, {1, false}, {1, false}},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.Name);
        if (std::string(round.Name) == "closed") {
            preview->close();
            ASSERT_TRUE(RunUntil([&] { return form->findChildren<PicturePreview*>().isEmpty(); }));
        }
        download(round.Name);
        std::map<std::string, Asked> asked = askedSince(requestsBefore);
        EXPECT_EQ(asked["/pics/taken.jpg"], round.Taken);
        EXPECT_EQ(asked["/pics/open.jpg"], round.Open);
        EXPECT_EQ(asked["/pics/cut.png"], round.Cut);
        requestsBefore = server.RequestCount();
    }
}

} // namespace
