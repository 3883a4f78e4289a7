// The window while the network misbehaves: a page that trickles in does not hold the window
// (it paints, its timers run, Escape or closing ends the load, an overall limit ends it), and
// every failure leaves its reason where a user finds it.
#include "ClosedPort.h"
#include "RawHttpServer.h"
#include "RecordingShell.h"
#include "RunUntil.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "system/AppPath.h"

#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using galvora_test::HttpHead;
using galvora_test::RawConnection;
using galvora_test::RawHttpServer;
using galvora_test::RawRequest;

// What the status says of a page that failed for Reason (in the window's words) and gave no
// address.
QString Failed(const char* Reason) {
    return QStringLiteral("读取失败: ") + QString::fromUtf8(Reason) +
           QStringLiteral(". 连接总数: 0");
}

// The program's own lines of what was written to standard error (Qt adds its own there).
std::string OwnLines(const std::string& Written) {
    std::string own;
    std::size_t at = 0;
    while (at < Written.size()) {
        std::size_t end = Written.find('\n', at);
        end = end == std::string::npos ? Written.size() : end + 1;
        if (Written.compare(at, 9, "galvora: ") == 0)
            own += Written.substr(at, end - at);
        at = end;
    }
    return own;
}

// "/trickle": a page that announces 100000 bytes and sends one every 20 ms, for ever;
// "/page": a small page with one picture; "/b.jpg": not found; anything else: a picture.
void Serve(const RawRequest& Request, RawConnection& Connection) {
    if (Request.Target == "/trickle") {
        if (!Connection.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: 100000"})))
            return;
        while (Connection.Send("x"))
            std::this_thread::sleep_for(20ms);
    } else if (Request.Target == "/page") {
        const std::string page = "<img src=\"http://cdn/a.jpg\">";
        Connection.Send(
            HttpHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(page.size())}) + page);
    } else if (Request.Target.starts_with("/b.jpg")) {
        Connection.Send(HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 2"}) + "no");
    } else {
        Connection.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: 2"}) + "ok");
    }
}

class WindowNetwork : public ::testing::Test {
protected:
    WindowNetwork() {
        OverrideExecutableFolder(folder.path().toStdString() + "/");
        form = std::make_unique<TForm1>();
        form->show();
        recorder.shell.clear();
    }
    // Runs the batch handler on Address.
    void LoadPage(const std::string& Address) {
        SetText(form->Url, Address);
        form->ButtonGetPicUrlListClick(form->ButtonGetPicUrlList);
    }

    QTemporaryDir folder;
    ScopedRecordingShell recorder;
    std::unique_ptr<TForm1> form;
    RawHttpServer server{Serve};
};

TEST_F(WindowNetwork, TricklingPageEndsAtTheOverallLimitWhileTheWindowRuns) {
    form->SetPageLoadLimits({2s, 1s, 1500ms});
    // The window's own check timer, started with an empty download list, announces completion
    // on its first tick, about a second after it starts.
    form->Timer_CheckDownFile->start();
    // A timer of the test: the gaps between its ticks show how long the window went without
    // handling its events.
    QElapsedTimer clock;
    std::vector<qint64> ticks;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ticks.push_back(clock.elapsed()); });
    clock.start();
    probe.start(5);

    testing::internal::CaptureStderr();
    LoadPage(server.Url("/trickle"));
    const std::string logged = OwnLines(testing::internal::GetCapturedStderr());
    probe.stop();

    EXPECT_EQ(recorder.shell.messages, std::vector<QString>{QStringLiteral("下载任务完成")});
    ASSERT_GE(ticks.size(), 10u);
    qint64 longest = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        longest = std::max(longest, ticks[i] - ticks[i - 1]);
    std::printf("page load of %lld ms: %zu ticks of a 5 ms timer, longest gap %lld ms\n",
                static_cast<long long>(ticks.back()), ticks.size(),
                static_cast<long long>(longest));
    RecordProperty("LongestGapMs", static_cast<int>(longest));

    // In Chinese in the window, in English on standard error.
    EXPECT_EQ(form->StatusText(), Failed("超时"));
    EXPECT_EQ(form->StatusBar1->toolTip(), QStringLiteral("超时"));
    EXPECT_EQ(logged, "galvora: " + server.Url("/trickle") + ": timed out\n");

    // A page that loads takes the reason away again.
    LoadPage(server.Url("/page"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("读取完成. 连接总数: 1"));
    EXPECT_EQ(form->StatusBar1->toolTip(), QString());
}

TEST_F(WindowNetwork, EscapeOrClosingEndsTheLoadAndOtherInputWaits) {
    for (const bool byClosing : {false, true}) {
        SCOPED_TRACE(byClosing ? "closing the window" : "Escape");
        form->show();
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        QWidget* pageDuringTheLoad = nullptr;
        // Another window (as a message box would be) takes its input during the load.
        QLineEdit other;
        other.show();
        QString otherDuringTheLoad;
        // A click while the page loads, then the end of the load.
        QTimer::singleShot(100, [&] {
            QTest::mouseClick(form->Button15, Qt::LeftButton);
            QTest::keyClicks(&other, "ok");
        });
        QTimer::singleShot(400, [&] {
            pageDuringTheLoad = form->PageControl1->currentWidget();
            otherDuringTheLoad = other.text();
            if (byClosing)
                form->close();
            else
                QTest::keyClick(form->Url, Qt::Key_Escape);
        });
        LoadPage(server.Url("/trickle"));
        EXPECT_EQ(pageDuringTheLoad, form->TabSheet2); // the click waited
        EXPECT_EQ(otherDuringTheLoad, QStringLiteral("ok"));
        // The user's own doing: no failure.
        EXPECT_EQ(form->StatusText(), QStringLiteral("已取消"));
        EXPECT_EQ(form->StatusBar1->toolTip(), QStringLiteral("已取消"));
        // ... and is handled once the load is over.
        EXPECT_TRUE(galvora_test::RunUntil(
            [&] { return form->PageControl1->currentWidget() == form->TabSheet5; }, 5000));
    }
}

TEST_F(WindowNetwork, FailedDownloadCarriesItsReasonInItsTooltip) {
    const std::string good = server.Url("/a.jpg");
    const std::string missing = server.Url("/b.jpg");
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(galvora_test::ClosedPort()) + "/c.jpg";
    SetText(form->SavePath, folder.path().toStdString() + "/");
    SetText(form->FileName, "pics");
    SetItems(form->ListBox_Download, {good, missing, refused});
    testing::internal::CaptureStderr();
    form->Button14->click();
    // The good entry leaves once its picture has arrived; the failed ones stay with their
    // reasons.
    const bool settled = galvora_test::RunUntil([&] {
        return form->ListBox_Download->count() == 2 &&
               !form->ListBox_Download->item(0)->toolTip().isEmpty() &&
               !form->ListBox_Download->item(1)->toolTip().isEmpty();
    });
    const std::string logged = OwnLines(testing::internal::GetCapturedStderr());
    ASSERT_TRUE(settled);
    EXPECT_EQ(ItemsOf(form->ListBox_Download), (std::vector<std::string>{missing, refused}));
    // In the window's words; on standard error in the core's.
    EXPECT_EQ(form->ListBox_Download->item(0)->toolTip(), QStringLiteral("HTTP 404"));
    EXPECT_EQ(form->ListBox_Download->item(1)->toolTip(), QStringLiteral("连接被拒绝"));
    for (const std::string& line :
         {"galvora: " + missing + ": HTTP 404\n", "galvora: " + refused + ": connection refused\n"})
        EXPECT_NE(logged.find(line), std::string::npos) << logged;

    // The reason is what the pointer resting on the entry shows.
    form->PageControl1->setCurrentWidget(form->TabSheet5);
    form->show();
    QCoreApplication::processEvents();
    QWidget* viewport = form->ListBox_Download->viewport();
    const QPoint at =
        form->ListBox_Download->visualItemRect(form->ListBox_Download->item(0)).center();
    QHelpEvent hover(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &hover);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("HTTP 404"));
}

} // namespace
