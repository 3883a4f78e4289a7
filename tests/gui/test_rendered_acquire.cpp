// Rendered acquisition in the window: the "浏览器渲染" box, a page built by scripts read as the
// browser shows it, its pictures asked for with the page's final address, and Escape ending a
// render with its browser.
#include "BrowserOnlySite.h"
#include "ControlPlacement.h"
#include "DownloadWindowKit.h"
#include "FileBytes.h"
#include "GuardedSite.h"
#include "RenderedSite.h"
#include "RunUntil.h"
#include "WidgetText.h"
#include "WindowLook.h"
#include "browser/BrowserProcess.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using namespace galvora_test;
using Lines = std::vector<std::string>;

class RenderedAcquire : public DownloadFolderWindow {
protected:
    void SetUp() override {
        // The browsers of this program make their profiles here, and only here.
        ASSERT_TRUE(temp.isValid());
        ::setenv("TMPDIR", temp.path().toLocal8Bit().constData(), 1);
        DownloadFolderWindow::SetUp();
    }
    void Acquire(const std::string& Page) {
        form->RadioButton1->setChecked(true);
        form->CheckBox_LiuLanQiXuanRan->setChecked(true);
        SetText(form->Url, Page);
        form->ButtonGetPicUrlList->click();
    }
    bool BrowserRunning() const {
        return BrowserProcessesAlive(0, temp.path().toStdString() + "/galvora-browser-");
    }

    QTemporaryDir temp;
    GuardedSite site;
};

TEST_F(RenderedAcquire, TheBoxIsOffAtStartCoversNothingAndNeedsABrowser) {
    const QCheckBox* box = form->CheckBox_LiuLanQiXuanRan;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box, form->findChild<QCheckBox*>("CheckBox_LiuLanQiXuanRan"));
    EXPECT_EQ(box->text(), QStringLiteral("浏览器渲染"));
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(box->parentWidget(), form->GroupBox2);
    form->resize(701, 684);
    form->show();
    QCoreApplication::processEvents();
    ExpectCoversNothing(*box, true);

    // Without a browser the box cannot be ticked, and says what to install. In the look the
    // program gives itself at start (its style, palette and font for the whole application).
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    const auto restore = qScopeGuard([&] {
        QApplication::setPalette(palette);
        QApplication::setFont(font);
    });
    ApplyWindowLook(*qApp);
    ::setenv("GALVORA_BROWSER", "/nonexistent/chromium", 1);
    form = std::make_unique<TForm1>();
    ::unsetenv("GALVORA_BROWSER");
    QCheckBox* off = form->CheckBox_LiuLanQiXuanRan;
    EXPECT_FALSE(off->isEnabled());
    EXPECT_TRUE(off->toolTip().contains(QStringLiteral("chromium")));

    // ... and looks so: its text is drawn lighter than an enabled box's.
    form->show();
    QCoreApplication::processEvents();
    QStyleOptionButton option;
    option.initFrom(off);
    option.text = off->text();
    const QRect text = off->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, off);
    ASSERT_TRUE(text.isValid());
    // The darkest pixel of the text: its strokes.
    const auto darkest = [&] {
        const QImage image = off->grab().toImage();
        int lightness = 255;
        for (int y = text.top(); y <= text.bottom() && y < image.height(); ++y)
            for (int x = text.left(); x <= text.right() && x < image.width(); ++x)
                lightness = std::min(lightness, image.pixelColor(x, y).lightness());
        return lightness;
    };
    const int disabled = darkest();
    off->setEnabled(true);
    const int enabled = darkest();
    EXPECT_LT(enabled, 80) << "the text is drawn at all";
    EXPECT_GE(disabled - enabled, 60) << "disabled " << disabled << ", enabled " << enabled;
}

TEST_F(RenderedAcquire, ReadsTheRenderedPageAndNamesItsFinalAddressAsReferer) {
    // A page that builds its pictures with a script, reached through a script that moves on;
    // the pictures are only given to the page they are on.
    const std::string landing = site.Url("/landing/index.html");
    site.Serve("/start.html", "<script>location.replace('/landing/index.html')</script>");
    site.Serve("/landing/index.html", R"(<div id="a"></div><script>
        for (const name of ['one.jpg', 'two.png']) {
          const img = document.createElement('img');
          img.src = 'pictures/' + name;
          document.getElementById('a').appendChild(img);
        }</script>)");
    site.Serve("/landing/pictures/one.jpg", "one", landing);
    site.Serve("/landing/pictures/two.png", "two", landing);
    form->CheckBox_ShenDuHuoQu->setChecked(false); // rendering brings the deep rules along

    Acquire(site.Url("/start.html"));
    const Lines found{site.Url("/landing/pictures/one.jpg"), site.Url("/landing/pictures/two.png")};
    EXPECT_EQ(MemoLines(form->Memo1), found);
    EXPECT_EQ(ItemsOf(form->ListBox_imglist), found);
    EXPECT_EQ(form->StatusText(), QStringLiteral("读取完成. 连接总数: 2"));

    form->Button6->click(); // "全部"
    form->Button5->click(); // "导入下载列表 ->"
    form->Button14->click();
    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    EXPECT_EQ(ReadBytes(folder + "one.jpg"), "one");
    EXPECT_EQ(ReadBytes(folder + "two.png"), "two");
    using Seen = std::vector<std::pair<bool, std::string>>;
    EXPECT_EQ(site.referers("/landing/pictures/one.jpg").back(), (Seen::value_type{true, landing}));
    EXPECT_FALSE(BrowserRunning());
}

// A site that gave the page to the browser and refuses the window's own User-Agent gives its
// pictures too: they are asked for as the browser asked for the page.
TEST_F(RenderedAcquire, PicturesAreAskedForWithTheBrowsersUserAgent) {
    BrowserOnlySite guarded;
    Acquire(guarded.Server.Url("/page.html"));
    EXPECT_EQ(ItemsOf(form->ListBox_imglist),
              (Lines{guarded.Server.Url("/one.gif"), guarded.Server.Url("/two.gif")}));
    form->Button6->click(); // "全部"
    form->Button5->click(); // "导入下载列表 ->"
    form->Button14->click();
    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    EXPECT_EQ(ReadBytes(folder + "one.gif"), TinyPicture);
    EXPECT_EQ(ReadBytes(folder + "two.gif"), TinyPicture);
    ASSERT_NE(guarded.PageAgent(), "");
    EXPECT_EQ(guarded.OurAgents("/one.gif"), Lines{guarded.PageAgent()});
}

TEST_F(RenderedAcquire, EscapeEndsTheRenderAndItsBrowser) {
    const RenderedSite busy(std::string(GALVORA_TEST_PAGES) + "/rendered");
    // Escape once the browser runs: the page never goes quiet, so only Escape ends it soon.
    bool pressed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (pressed || !BrowserRunning())
            return;
        pressed = true;
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(form->Url, &escape);
    });
    watch.start(100);
    Acquire(busy.Server.Url("/busy.html"));
    watch.stop();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(form->StatusText(), QStringLiteral("已取消"));
    EXPECT_EQ(form->StatusBar1->toolTip(), QStringLiteral("已取消"));
    EXPECT_TRUE(RunUntil([this] { return !BrowserRunning(); }));
}

} // namespace
