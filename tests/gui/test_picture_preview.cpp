// The picture preview driven through the real window: "预览筛选" opens it over the pre-processed
// list, the tiles fill from a loopback server as downloads would fetch them, the filters hide,
// the selection is made with the mouse, and "加入已处理列表" fills the processed list as a type
// button does. Closing it removes what it fetched.
#include "ControlPlacement.h"
#include "PictureBytes.h"
#include "PicturePreview.h"
#include "RawHttpServer.h"
#include "RecordingShell.h"
#include "RunUntil.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "system/AppPath.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <avif/avif.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

using galvora_test::HttpHead;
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

    QTemporaryDir folder;
    ScopedRecordingShell recorder;
    std::unique_ptr<TForm1> form;
    RawHttpServer server{[this](const RawRequest& r, RawConnection& c) {
        const std::string path = PathOf(r);
        const auto picture = pictures.find(path);
        if (path != "/page.html" && stall && pictureRequests++ >= answerBeforeStall) {
            c.Stall();
        } else if (path == "/page.html" || picture != pictures.end()) {
            const std::string& body = path == "/page.html" ? page : picture->second;
            c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(body.size())}) +
                   body);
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

} // namespace
