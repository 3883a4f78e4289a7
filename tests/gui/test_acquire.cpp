// Batch acquisition in the window: an offscreen TForm1, a loopback page server and a recording
// shell.
#include "PageServer.h"
#include "RecordingShell.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "system/AppPath.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using galvora_test::PageServer;
using Lines = std::vector<std::string>;

const QString Reading = QStringLiteral("||||>>>>> 读取中,请稍候...(可能会存在短暂假死)");
QString Done(int Count) {
    return QStringLiteral("读取完成. 连接总数: ") + QString::number(Count);
}

class Acquire : public ::testing::Test {
protected:
    Acquire() {
        OverrideExecutableFolder(folder.path().toStdString());
        form = std::make_unique<TForm1>();
        recorder.shell.clear();
    }
    RecordingShell& shell() { return recorder.shell; }
    // The lists as a previous run or the clipboard sniffer might have left them.
    void FillBefore() {
        SetMemoLines(form->Memo1, {"http://old/1.jpg", "http://old/2.jpg"});
        SetItems(form->ListBox_imglist, {"http://old/1.jpg", "http://sniffed/3.jpg"});
        form->SetStatusText("before");
    }
    void Run(const std::string& Address) {
        SetText(form->Url, Address);
        form->ButtonGetPicUrlListClick(form->ButtonGetPicUrlList);
    }

    QTemporaryDir folder;
    ScopedRecordingShell recorder;
    std::unique_ptr<TForm1> form;
    PageServer server;
};

TEST_F(Acquire, RefusesWithoutBatchModeOrAddress) {
    struct Case {
        bool batch;
        std::string address;
        QString message;
    };
    const Case cases[] = {
        {false, server.Url("/page.html"), QStringLiteral("请选中批量模式.")},
        {true, "", QStringLiteral("请填写网络链接.")},
        {true, "http://", QStringLiteral("请填写网络链接.")},
    };
    server.Serve("/page.html", "<img src=\"http://cdn/a.jpg\">");
    for (const auto& c : cases) {
        FillBefore();
        shell().clear();
        (c.batch ? form->RadioButton1 : form->RadioButton2)->setChecked(true);
        Run(c.address);
        EXPECT_EQ(shell().messages, std::vector<QString>{c.message}) << c.address;
        EXPECT_EQ(MemoLines(form->Memo1), (Lines{"http://old/1.jpg", "http://old/2.jpg"}));
        EXPECT_EQ(ItemsOf(form->ListBox_imglist),
                  (Lines{"http://old/1.jpg", "http://sniffed/3.jpg"}));
        EXPECT_EQ(form->StatusText(), "before");
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(Acquire, RebuildsTheListWithoutTheBlacklisted) {
    server.Serve("/dir/page.html", "<IMG SRC=\"Pics/A.jpg\">"
                                   "<img src=\"/img/b.png\">"
                                   "<img src=\"http://cdn/c.gif\">"
                                   "<input type=image src=\"btn/go.gif\">"
                                   "<img src=\"http://cdn/e.jpg\">");
    const std::string page = server.Url("/dir/page.html");
    // Addresses as the page wrote them; the blacklist ignores case.
    const Lines all = {server.Url("/dir/Pics/A.jpg"), server.Url("/img/b.png"), "http://cdn/c.gif",
                       server.Url("/dir/btn/go.gif"), "http://cdn/e.jpg"};
    // The blacklist ignores case; the old entries of the list are gone afterwards.
    SetItems(form->ListBox_imgheimingdan, {"HTTP://CDN/C.GIF", server.Url("/IMG/B.PNG")});
    FillBefore();

    form->ButtonGetPicUrlList->click();     // through the button, with the address box as typed
    EXPECT_EQ(shell().messages.size(), 1u); // "http://" is refused
    SetText(form->Url, page);
    shell().clear();
    form->ButtonGetPicUrlList->click();

    EXPECT_TRUE(shell().messages.empty());
    EXPECT_TRUE(shell().errors.empty());
    EXPECT_EQ(MemoLines(form->Memo1), all);
    EXPECT_EQ(ItemsOf(form->ListBox_imglist), (Lines{all[0], all[3], all[4]}));
    EXPECT_EQ(form->StatusText(), Done(5)); // the blacklisted ones are counted too
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(Acquire, PageBytesSurviveIntoTheList) {
    // The second byte of the last GBK character is the byte of "A": it stays as the page wrote it.
    const std::string gbk = "http://cdn/\xCD\xBC\xC6\xAC/\xC1\x41.jpg";
    const std::string blocked = "http://cdn/\xBA\xDA/x.jpg";
    // UTF-8 no-break space and line separator: text widgets like to turn them into a blank
    // and a line break.
    const std::string nbsp = "http://cdn/a\xC2\xA0"
                             "b.jpg";
    const std::string separator = "http://cdn/c\xE2\x80\xA8"
                                  "d.jpg";
    server.Serve("/p.html", "<img src=\"http://cdn/\xCD\xBC\xC6\xAC/\xC1\x41.jpg\">"
                            "<img src=\"" +
                                blocked + "\"><img src=\"" + nbsp + "\"><img src=\"" + separator +
                                "\">");
    SetItems(form->ListBox_imgheimingdan, {blocked});
    Run(server.Url("/p.html"));
    EXPECT_EQ(ItemsOf(form->ListBox_imglist), (Lines{gbk, nbsp, separator}));
    EXPECT_EQ(form->StatusText(), Done(4));
    const Lines memo = MemoLines(form->Memo1);
    ASSERT_GE(memo.size(), 2u);
    EXPECT_EQ(memo[0], gbk);
    EXPECT_EQ(memo[1], blocked);
}

// A page that cannot be loaded gives what arrived of it, and the status text itself says that
// the load failed and why: an empty list must not read as a page without pictures.
TEST_F(Acquire, AnUnloadablePageSaysSoInTheStatus) {
    server.ServeCut("/cut.html", "<img src=\"http://cdn/first.jpg\"><img src=\"http://cdn/sec",
                    4096);
    struct Case {
        std::string address;
        Lines memo;
        std::string reason; // in the window's words; empty: whatever the HTTP layer says
    };
    const Case cases[] = {
        {server.Url("/missing.html"), {}, "HTTP 404"}, // the error page has no pictures
        {"HTTP://", {}, "网址格式错误"},               // passes the check, loads nothing
        {"http:// ", {}, ""},                          // so does this
        {"http://127.0.0.1:1/", {}, "连接被拒绝"},
        {server.Url("/cut.html"), {"http://cdn/first.jpg", "http://cdn/sec"}, ""}, // what arrived
    };
    for (const auto& c : cases) {
        FillBefore();
        shell().clear();
        Run(c.address);
        EXPECT_TRUE(shell().messages.empty()) << c.address;
        EXPECT_TRUE(shell().errors.empty()) << c.address;
        EXPECT_EQ(MemoLines(form->Memo1), c.memo) << c.address;
        EXPECT_EQ(ItemsOf(form->ListBox_imglist), c.memo) << c.address;
        const QString reason = form->StatusBar1->toolTip();
        EXPECT_FALSE(reason.isEmpty()) << c.address;
        if (!c.reason.empty()) {
            EXPECT_EQ(reason, QString::fromUtf8(c.reason)) << c.address;
        }
        EXPECT_EQ(form->StatusText(), QStringLiteral("读取失败: ") + reason +
                                          QStringLiteral(". 连接总数: ") +
                                          QString::number(c.memo.size()))
            << c.address;
    }
    // A page that loads says so again.
    server.Serve("/p.html", "<img src=\"http://cdn/a.jpg\">");
    Run(server.Url("/p.html"));
    EXPECT_EQ(form->StatusText(), Done(1));
    EXPECT_TRUE(form->StatusBar1->toolTip().isEmpty());
}

TEST_F(Acquire, StatusIsShownBeforeTheLoad) {
    // Whatever is queued runs once before the load: it sees the reading text and the old memo.
    server.Serve("/p.html", "<img src=\"http://cdn/a.jpg\">");
    FillBefore();
    QString seenStatus;
    Lines seenMemo;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            seenStatus = form->StatusText();
            seenMemo = MemoLines(form->Memo1);
        },
        Qt::QueuedConnection);
    Run(server.Url("/p.html"));
    EXPECT_EQ(seenStatus, Reading);
    EXPECT_EQ(seenMemo, (Lines{"http://old/1.jpg", "http://old/2.jpg"}));
    EXPECT_EQ(form->StatusText(), Done(1));
}

TEST_F(Acquire, DoubleClickSelectsTheWholeAddress) {
    form->show();
    form->Url->setText("http://host/a page with blanks.html");
    QTest::mouseDClick(form->Url, Qt::LeftButton, {}, QPoint(40, form->Url->height() / 2));
    EXPECT_EQ(form->Url->selectedText(), form->Url->text());
}

TEST_F(Acquire, PasteReplacesTheAddress) {
    struct Case {
        QString clipboard;
        QString expected;
    };
    const Case cases[] = {
        {"http://pasted/page.html", "http://pasted/page.html"},
        {"", ""},
    };
    for (const auto& c : cases) {
        form->Url->setText("http://old/address.html");
        form->Url->setSelection(7, 3); // pasting over a part would keep the rest
        QGuiApplication::clipboard()->setText(c.clipboard);
        form->Button16Click(form->Button16);
        EXPECT_EQ(form->Url->text(), c.expected) << c.clipboard.toStdString();
    }
}

} // namespace
