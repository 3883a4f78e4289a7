// Whole albums in the window: the album options behind "多页", an address pattern in the page
// address, next pages up to the box's number of pages and not round a loop, one level of
// photo pages below a thumbnail index, the status while and after the walk, Escape, and the
// Referer each picture of an album is downloaded with. One site serves every test of the
// program (a server that goes away costs seconds).
#include "ControlPlacement.h"
#include "DownloadWindowKit.h"
#include "FileBytes.h"
#include "RawHttpServer.h"
#include "RenderedSite.h"
#include "RunUntil.h"
#include "WidgetText.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace galvora_test;
using Lines = std::vector<std::string>;

// A request's path: the downloads add a query of their own (a route with a query is matched
// whole first).
std::string PathOf(const std::string& Target) {
    return Target.substr(0, Target.find('?'));
}

// Pages and pictures from memory. A path may demand an exact Referer (403 without it), and
// one path at a time may be held: its answer waits until the test lets it go.
class AlbumSite {
public:
    AlbumSite() : FServer([this](const RawRequest& r, RawConnection& c) { Answer(r, c); }) {}
    ~AlbumSite() {
        {
            std::lock_guard lock(FMutex);
            FClosing = true;
        }
        FChanged.notify_all();
    }

    void Serve(const std::string& Path, std::string Body, std::string Type = "text/html",
               std::string NeededReferer = {}) {
        std::lock_guard lock(FMutex);
        FRoutes[Path] = {std::move(Body), std::move(Type), std::move(NeededReferer)};
    }
    std::string Url(const std::string& Path) const { return FServer.Url(Path); }

    void Hold(const std::string& Path) {
        std::lock_guard lock(FMutex);
        FHeld = Path;
        FHeldArrived = false;
        FReleased = false;
    }
    bool HeldArrived() const {
        std::lock_guard lock(FMutex);
        return FHeldArrived;
    }
    void Release() {
        {
            std::lock_guard lock(FMutex);
            FReleased = true;
        }
        FChanged.notify_all();
    }

    // The Referer of every request for Path, in order (empty: none).
    Lines Referers(const std::string& Path) const {
        Lines referers;
        for (const RawRequest& r : FServer.Requests())
            if (PathOf(r.Target) == Path)
                referers.push_back(r.Header("Referer"));
        return referers;
    }
    // How often paths starting with Prefix were asked for.
    std::size_t Asked(const std::string& Prefix) const {
        std::size_t count = 0;
        for (const RawRequest& r : FServer.Requests())
            count += r.Target.starts_with(Prefix) ? 1 : 0;
        return count;
    }

private:
    struct Route {
        std::string body, type, neededReferer;
    };
    void Answer(const RawRequest& R, RawConnection& C) {
        std::unique_lock lock(FMutex);
        if (R.Target == FHeld) {
            FHeldArrived = true;
            FChanged.wait(lock, [this] { return FReleased || FClosing; });
        }
        auto found = FRoutes.find(R.Target);
        if (found == FRoutes.end())
            found = FRoutes.find(PathOf(R.Target));
        const bool known = found != FRoutes.end();
        const Route route = known ? found->second : Route{};
        lock.unlock();
        if (!known ||
            (!route.neededReferer.empty() && R.Header("Referer") != route.neededReferer)) {
            C.Send(HttpHead(known ? "HTTP/1.1 403 Forbidden" : "HTTP/1.1 404 Not Found",
                            {"Content-Length: 0"}));
            return;
        }
        C.Send(
            HttpHead("HTTP/1.1 200 OK", {"Content-Type: " + route.type,
                                         "Content-Length: " + std::to_string(route.body.size())}) +
            route.body);
    }

    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::map<std::string, Route> FRoutes;
    std::string FHeld;
    bool FHeldArrived = false;
    bool FReleased = false;
    bool FClosing = false;
    RawHttpServer FServer; // last: its threads stop before the members above go
};

std::string N(int I) {
    return std::to_string(I);
}

// Page I of Count under Folder with the picture "picture-<I>.jpg" and a pager: rel="next", or
// the words 下一页/上一页 with page Count leading back to page LoopTo (0: nowhere).
std::string AlbumPage(int I, int Count, bool RelNext, int LoopTo = 0) {
    const int next = I < Count ? I + 1 : LoopTo;
    std::string pager;
    if (RelNext && next)
        pager = "<link rel=\"next\" href=\"p" + N(next) + ".html\">";
    if (!RelNext && I > 1)
        pager += "<a href=\"p" + N(I - 1) + ".html\">上一页</a>";
    if (!RelNext && next)
        pager += " <a href=\"p" + N(next) + ".html\">下一页</a>";
    return "<html><head>" + (RelNext ? pager : "") + "</head><body><img src=\"picture-" + N(I) +
           ".jpg\">" + (RelNext ? "" : pager) + "</body></html>";
}

class AlbumAcquire : public DownloadFolderWindow {
protected:
    static void SetUpTestSuite() { site = new AlbumSite; }
    static void TearDownTestSuite() {
        delete site;
        site = nullptr;
    }

    // A press of "批量获取" on Address with the options as they are.
    void Acquire(const std::string& Address) {
        SetText(form->Url, Address);
        form->ButtonGetPicUrlList->click();
    }
    // The same; once the held page has been asked for, Then runs (while the walk runs).
    void AcquireWhileHeld(const std::string& Address, const std::function<void()>& Then) {
        bool ran = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!ran && site->HeldArrived()) {
                ran = true;
                Then();
            }
        });
        poll.start(5);
        Acquire(Address);
        EXPECT_TRUE(ran);
    }
    void PressEscape() {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(form->Url, &escape);
    }
    Lines Urls(const std::string& Folder, const std::vector<std::string>& Names) const {
        Lines urls;
        for (const std::string& name : Names)
            urls.push_back(site->Url(Folder + name));
        return urls;
    }
    static QString Summary(int Read, int Failed, int Links) {
        return QStringLiteral("读取了 %1 页, 失败 %2 页. 连接总数: %3")
            .arg(Read)
            .arg(Failed)
            .arg(Links);
    }

    static AlbumSite* site;
};

AlbumSite* AlbumAcquire::site = nullptr;

TEST_F(AlbumAcquire, TheOptionsWaitBehindTheirButtonOffAndCoverNothing) {
    struct Box {
        const char* name;
        const char* text;
        QCheckBox* member;
    };
    const Box boxes[] = {
        {"CheckBox_ZiDongFanYe", "自动翻页", form->CheckBox_ZiDongFanYe},
        {"CheckBox_JinRuLianJieYe", "进入链接页", form->CheckBox_JinRuLianJieYe},
    };
    for (const Box& b : boxes) {
        QCheckBox* box = form->findChild<QCheckBox*>(b.name);
        ASSERT_NE(box, nullptr) << b.name;
        EXPECT_EQ(box, b.member);
        EXPECT_EQ(box->text(), QString::fromUtf8(b.text));
        EXPECT_FALSE(box->isChecked()) << b.name;
    }
    auto* pages = form->findChild<QSpinBox*>("SpinEdit_ZuiDuoYeShu");
    ASSERT_EQ(pages, form->SpinEdit_ZuiDuoYeShu);
    EXPECT_EQ(pages->value(), 20);
    EXPECT_EQ(pages->minimum(), 1);
    EXPECT_EQ(pages->maximum(), 1000);
    auto* more = form->findChild<QPushButton*>("Button_DuoYe");
    ASSERT_EQ(more, form->Button_DuoYe);
    EXPECT_EQ(more->text(), QStringLiteral("多页"));
    EXPECT_EQ(more->parentWidget(), form->GroupBox2);

    form->resize(701, 684);
    form->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->Panel_DuoYe->isVisible());
    const int listTop = form->GroupBox3->y();
    more->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->Panel_DuoYe->isVisible());
    // The lists give way to the panel: it covers nothing, nor does anything in it or the button,
    // and every text there is whole.
    EXPECT_GT(form->GroupBox3->y(), listTop);
    for (const QWidget* control :
         {static_cast<QWidget*>(more), static_cast<QWidget*>(form->Panel_DuoYe),
          static_cast<QWidget*>(form->CheckBox_ZiDongFanYe),
          static_cast<QWidget*>(form->SpinEdit_ZuiDuoYeShu),
          static_cast<QWidget*>(form->CheckBox_JinRuLianJieYe),
          static_cast<QWidget*>(form->Label_DiZhiMoShi)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        ExpectCoversNothing(*control, true);
    }
    for (const QWidget* control : {static_cast<QWidget*>(form->RadioButton2),
                                   static_cast<QWidget*>(form->SpinEdit_ZuiDuoYeShu),
                                   static_cast<QWidget*>(form->CheckBox_ZiDongFanYe),
                                   static_cast<QWidget*>(form->CheckBox_JinRuLianJieYe),
                                   static_cast<QWidget*>(form->Label_DiZhiMoShi)})
        EXPECT_LE(control->sizeHint().width(), control->width())
            << control->objectName().toStdString();

    // Closed again with an option on, the button still shows that one is.
    form->CheckBox_JinRuLianJieYe->setChecked(true);
    more->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->Panel_DuoYe->isVisible());
    EXPECT_EQ(form->GroupBox3->y(), listTop);
    EXPECT_TRUE(more->font().bold());
    form->CheckBox_JinRuLianJieYe->setChecked(false);
    EXPECT_FALSE(more->font().bold());
}

TEST_F(AlbumAcquire, APatternListsThePicturesOfEveryPageInOrder) {
    // Page 2 shows page 1's picture again; page 4 is not there.
    for (int i = 1; i <= 3; ++i)
        site->Serve("/pattern/page" + N(i) + ".html",
                    "<img src=\"picture-" + N(i) + "a.jpg\">" +
                        (i == 2 ? "<img src=\"picture-1a.jpg\">" : "") + "<img src=\"picture-" +
                        N(i) + "b.jpg\">");
    testing::internal::CaptureStderr();
    Acquire(site->Url("/pattern/page[1-4].html"));
    const std::string logged = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(shell().messages.empty());
    EXPECT_EQ(ItemsOf(form->ListBox_imglist),
              Urls("/pattern/", {"picture-1a.jpg", "picture-1b.jpg", "picture-2a.jpg",
                                 "picture-2b.jpg", "picture-3a.jpg", "picture-3b.jpg"}));
    // The memo has what every page showed.
    EXPECT_EQ(
        MemoLines(form->Memo1),
        Urls("/pattern/", {"picture-1a.jpg", "picture-1b.jpg", "picture-2a.jpg", "picture-1a.jpg",
                           "picture-2b.jpg", "picture-3a.jpg", "picture-3b.jpg"}));
    EXPECT_EQ(form->StatusText(), Summary(3, 1, 7));
    EXPECT_EQ(form->StatusBar1->toolTip(),
              QString::fromStdString(site->Url("/pattern/page4.html")) +
                  QStringLiteral(": HTTP 404"));
    EXPECT_NE(logged.find("galvora: " + site->Url("/pattern/page4.html") + ": HTTP 404\n"),
              std::string::npos)
        << logged;
    EXPECT_EQ(site->Asked("/pattern/"), 4u);
}

// "\[" is a bracket of the address's own, "\{" a brace: the address is read as one page.
TEST_F(AlbumAcquire, AnEscapedBracketIsTheCharacterItself) {
    site->Serve("/escaped/view?id[]=7", "<img src=\"picture-7.jpg\">");
    Acquire(site->Url("/escaped/view?id\\[\\]=7"));
    EXPECT_TRUE(shell().messages.empty());
    EXPECT_EQ(ItemsOf(form->ListBox_imglist), Urls("/escaped/", {"picture-7.jpg"}));
    EXPECT_EQ(form->StatusText(), Summary(1, 0, 1));
}

TEST_F(AlbumAcquire, ABadPatternIsRefusedBeforeAnythingIsAskedFor) {
    // The column of the pattern's first "[" or "{" (the address is ASCII).
    const auto column = [](const std::string& Address) {
        return QString::number(Address.find_first_of("[{") + 1);
    };
    const std::string backwards = site->Url("/bad/page[9-1].html");
    const std::string unclosed = site->Url("/bad/{a,b.html");
    const struct {
        std::string address;
        QString message;
    } cases[] = {
        {backwards, "地址模式有误: 第 " + column(backwards) + " 列: 范围的起点在终点之后"},
        {unclosed, "地址模式有误: 第 " + column(unclosed) + " 列: { 没有闭合"},
        {site->Url("/bad/[1-100]/[1-101].html"), "地址模式有误: 模式给出的地址超过 10000 个"},
    };
    // The boxes do not change that.
    form->CheckBox_ZiDongFanYe->setChecked(true);
    for (const auto& c : cases) {
        SetItems(form->ListBox_imglist, {"http://old/1.jpg"});
        form->SetStatusText("before");
        shell().clear();
        Acquire(c.address);
        EXPECT_EQ(shell().messages, std::vector<QString>{c.message}) << c.address;
        EXPECT_EQ(ItemsOf(form->ListBox_imglist), Lines{"http://old/1.jpg"});
        EXPECT_EQ(form->StatusText(), "before");
    }
    EXPECT_EQ(site->Asked("/bad/"), 0u);
}

TEST_F(AlbumAcquire, PagingStopsAtTheNumberOfPagesAndAtALoop) {
    for (int i = 1; i <= 30; ++i)
        site->Serve("/paged/p" + N(i) + ".html", AlbumPage(i, 30, true));
    // 下一页 from page 4 leads back to page 2.
    for (int i = 1; i <= 4; ++i)
        site->Serve("/loop/p" + N(i) + ".html", AlbumPage(i, 4, false, 2));

    // Without the box, the start page alone, as always.
    Acquire(site->Url("/paged/p1.html"));
    EXPECT_EQ(ItemsOf(form->ListBox_imglist), Urls("/paged/", {"picture-1.jpg"}));
    EXPECT_EQ(form->StatusText(), QStringLiteral("读取完成. 连接总数: 1"));
    EXPECT_EQ(site->Asked("/paged/"), 1u);

    form->CheckBox_ZiDongFanYe->setChecked(true);
    form->SpinEdit_ZuiDuoYeShu->setValue(5);
    Acquire(site->Url("/paged/p1.html"));
    EXPECT_EQ(ItemsOf(form->ListBox_imglist),
              Urls("/paged/", {"picture-1.jpg", "picture-2.jpg", "picture-3.jpg", "picture-4.jpg",
                               "picture-5.jpg"}));
    EXPECT_EQ(form->StatusText(), Summary(5, 0, 5));
    EXPECT_EQ(site->Asked("/paged/p6.html"), 0u);

    form->SpinEdit_ZuiDuoYeShu->setValue(20);
    Acquire(site->Url("/loop/p1.html"));
    EXPECT_EQ(ItemsOf(form->ListBox_imglist),
              Urls("/loop/", {"picture-1.jpg", "picture-2.jpg", "picture-3.jpg", "picture-4.jpg"}));
    EXPECT_EQ(form->StatusText(), Summary(4, 0, 4));
    EXPECT_EQ(site->Asked("/loop/"), 4u);
}

// A thumbnail index whose photo pages hold the pictures in full, which demand their photo page
// as Referer; a picture given as a start address is asked for without one.
TEST_F(AlbumAcquire, LinkedPagesGiveTheFullPicturesWithTheirPagesAsReferer) {
    std::string index = "<a href=\"/elsewhere/photo9.html\">not below</a>";
    for (int i = 1; i <= 3; ++i) {
        const std::string photoPage = "/thumbs/photo" + N(i) + ".html";
        index += "<a href=\"photo" + N(i) + ".html\"><img src=\"thumb-" + N(i) + ".jpg\"></a>";
        site->Serve(photoPage,
                    "<a href=\"index.html\">back</a><img src=\"full-" + N(i) + ".jpg\">");
        site->Serve("/thumbs/thumb-" + N(i) + ".jpg", "thumb " + N(i), "image/jpeg",
                    site->Url("/thumbs/index.html"));
        site->Serve("/thumbs/full-" + N(i) + ".jpg", "full " + N(i), "image/jpeg",
                    site->Url(photoPage));
    }
    site->Serve("/thumbs/index.html", index);
    site->Serve("/thumbs/cover.jpg", "cover", "image/jpeg");

    form->CheckBox_JinRuLianJieYe->setChecked(true);
    Acquire(site->Url("/thumbs/{index.html,cover.jpg}"));
    const Lines pictures =
        Urls("/thumbs/", {"thumb-1.jpg", "thumb-2.jpg", "thumb-3.jpg", "full-1.jpg", "full-2.jpg",
                          "full-3.jpg", "cover.jpg"});
    EXPECT_EQ(ItemsOf(form->ListBox_imglist), pictures);
    EXPECT_EQ(form->StatusText(), Summary(5, 0, 7));
    EXPECT_EQ(site->Asked("/elsewhere/"), 0u);

    form->Button6->click(); // "全部"
    form->Button5->click(); // "导入下载列表 ->"
    form->Button14->click();
    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    EXPECT_EQ(ReadBytes(folder + "full-2.jpg"), "full 2");
    EXPECT_EQ(ReadBytes(folder + "thumb-3.jpg"), "thumb 3");
    EXPECT_EQ(ReadBytes(folder + "cover.jpg"), "cover");
    // As an address typed in: the walk's look at it and its download name no page.
    EXPECT_EQ(site->Referers("/thumbs/cover.jpg"), (Lines{"", ""}));
}

TEST_F(AlbumAcquire, TheStatusSaysWhichPageIsRead) {
    for (int i = 1; i <= 3; ++i)
        site->Serve("/status/p" + N(i) + ".html", AlbumPage(i, 3, true));
    site->Hold("/status/p2.html");
    QString during;
    AcquireWhileHeld(site->Url("/status/p[1-3].html"), [&] {
        during = form->StatusText();
        site->Release();
    });
    EXPECT_EQ(during, QStringLiteral("读取第 2/3 页"));
    EXPECT_EQ(form->StatusText(), Summary(3, 0, 3));
    EXPECT_TRUE(form->StatusBar1->toolTip().isEmpty());
}

TEST_F(AlbumAcquire, EscapeStopsAfterThePageItIsOnAndASecondEndsItAtOnce) {
    for (int i = 1; i <= 6; ++i)
        site->Serve("/escape/p" + N(i) + ".html", AlbumPage(i, 6, true));
    form->CheckBox_ZiDongFanYe->setChecked(true);

    // Once: page 2 still comes, page 3 is never asked for.
    site->Hold("/escape/p2.html");
    QString stopping;
    AcquireWhileHeld(site->Url("/escape/p1.html"), [&] {
        PressEscape();
        stopping = form->StatusText();
        site->Release();
    });
    EXPECT_EQ(stopping, QStringLiteral("读完当前页后停止... (再按 Esc 立即停止)"));
    EXPECT_EQ(ItemsOf(form->ListBox_imglist), Urls("/escape/", {"picture-1.jpg", "picture-2.jpg"}));
    EXPECT_EQ(form->StatusText(), QStringLiteral("已取消. ") + Summary(2, 0, 2));
    EXPECT_EQ(site->Asked("/escape/p3.html"), 0u);

    // Twice: the page that hangs is given up, what came before it stays.
    site->Hold("/escape/p2.html");
    AcquireWhileHeld(site->Url("/escape/p1.html"), [&] {
        PressEscape();
        PressEscape();
    });
    site->Release();
    EXPECT_EQ(ItemsOf(form->ListBox_imglist), Urls("/escape/", {"picture-1.jpg"}));
    EXPECT_EQ(form->StatusText(), QStringLiteral("已取消. ") + Summary(1, 0, 1));
    EXPECT_TRUE(form->StatusBar1->toolTip().isEmpty());
}

// Pages whose pictures a script writes: each page of the pattern rendered in the browser.
TEST_F(AlbumAcquire, RenderedPagesOfAPattern) {
    // The browsers make their profiles there, and only there.
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const bool tmpWasSet = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        if (tmpWasSet)
            qputenv("TMPDIR", tmpBefore);
        else
            qunsetenv("TMPDIR");
    });
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    ASSERT_TRUE(form->CheckBox_LiuLanQiXuanRan->isEnabled());
    for (int i = 1; i <= 2; ++i) {
        site->Serve("/rendered/p" + N(i) + ".html",
                    "<html><head><meta charset=\"utf-8\"></head><body><script>document.write('"
                    "<img src=\"shown-" +
                        N(i) + ".gif\">')</script></body></html>");
        site->Serve("/rendered/shown-" + N(i) + ".gif", TinyPicture, "image/gif");
    }
    form->CheckBox_LiuLanQiXuanRan->setChecked(true);
    Acquire(site->Url("/rendered/p{1,2}.html"));
    EXPECT_EQ(ItemsOf(form->ListBox_imglist), Urls("/rendered/", {"shown-1.gif", "shown-2.gif"}));
    EXPECT_EQ(form->StatusText(), Summary(2, 0, 2));
}

} // namespace
