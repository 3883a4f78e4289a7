// The start pass against a loopback server: one component per entry with the picture
// settings, files on disk, duplicates not started twice, failed transfers that stay in the list
// until a later press brings them, and the whole road from a page address to "下载任务完成".
#include "DownloadWindowKit.h"
#include "FileBytes.h"
#include "RawHttpServer.h"
#include "RunUntil.h"
#include "WidgetText.h"
#include "download/DownloadNames.h"
#include "transfer/HTTPGet.h"

#include <QCheckBox>
#include <QColor>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace {

using namespace galvora_test;
using Lines = std::vector<std::string>;

const char* const Agent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; Maxthon; .NET CLR 1.1.4322)";
const char* const Accept =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, */*";

std::string PathOf(const std::string& Target) {
    return Target.substr(0, Target.find('?'));
}

// Serves a body per path (the request's query is ignored). Paths listed as held send their
// head and half their body, then wait until Release().
class PictureSite {
public:
    PictureSite() : FServer([this](const RawRequest& r, RawConnection& c) { Answer(r, c); }) {}
    ~PictureSite() { Release(); }

    void Serve(const std::string& Path, std::string Body, bool Held = false) {
        std::lock_guard lock(FMutex);
        FBodies[Path] = {std::move(Body), Held};
    }
    // The first Times requests for Path wait until Release(), then get a 404 with no body.
    void FailFirst(const std::string& Path, int Times) {
        std::lock_guard lock(FMutex);
        FFailing[Path] = Times;
    }
    void Release() {
        {
            std::lock_guard lock(FMutex);
            FReleased = true;
        }
        FWake.notify_all();
    }
    std::string Url(const std::string& Path) const { return FServer.Url(Path); }
    std::vector<RawRequest> Requests() const { return FServer.Requests(); }
    std::size_t RequestCount() const { return FServer.RequestCount(); }
    // As an image host guards itself: connections kept open between requests, and a request
    // that arrives while more than Limit connections are open refused with 503.
    void Guard(int Limit) {
        FKeepAlive = true;
        FServer.AnswerBusyBeyond(Limit);
    }
    int BusyAnswers() const { return FServer.BusyAnswers(); }

private:
    void Answer(const RawRequest& r, RawConnection& c) {
        std::unique_lock lock(FMutex);
        if (const auto failing = FFailing.find(PathOf(r.Target));
            failing != FFailing.end() && failing->second > 0) {
            --failing->second;
            FWake.wait(lock, [this] { return FReleased; });
            lock.unlock();
            c.Send(HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 0"}));
            return;
        }
        const auto found = FBodies.find(PathOf(r.Target));
        if (found == FBodies.end()) {
            lock.unlock();
            c.Send(HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 0"}));
            return;
        }
        const auto [body, held] = found->second;
        lock.unlock();
        const std::string length = "Content-Length: " + std::to_string(body.size());
        const std::size_t half = held ? body.size() / 2 : body.size();
        // Last-Modified makes the worker keep a journal beside the target.
        c.Send(HttpHead("HTTP/1.1 200 OK", {length, "Content-Type: image/jpeg",
                                            "Last-Modified: Wed, 21 Oct 2015 07:28:00 GMT"}) +
               body.substr(0, half));
        if (FKeepAlive)
            c.KeepAlive();
        if (!held)
            return;
        lock.lock();
        FWake.wait(lock, [this] { return FReleased; });
        lock.unlock();
        c.Send(body.substr(half));
    }

    std::mutex FMutex;
    std::condition_variable FWake;
    bool FReleased = false;
    std::atomic<bool> FKeepAlive{false};
    std::map<std::string, std::pair<std::string, bool>> FBodies;
    std::map<std::string, int> FFailing; // path: requests still to fail
    RawHttpServer FServer;               // last: its threads stop before the members above go
};

class StartPass : public DownloadFolderWindow {
protected:
    void TearDown() override {
        site.Release();
        DownloadFolderWindow::TearDown(); // the window goes before the site it downloads from
    }

    QList<THTTPGet*> Components() const { return form->findChildren<THTTPGet*>(); }
    void Import(const Lines& Entries) {
        SetMemoLines(form->Memo2, Entries);
        form->Button5->click();
    }

    PictureSite site;
};

TEST_F(StartPass, NeedsAFolderName) {
    Import({site.Url("/a.jpg")});
    SetText(form->FileName, "");
    form->SetStatusText("before");

    form->Button14->click();

    EXPECT_EQ(shell().messages, std::vector<QString>{QStringLiteral("文件夹名不能为空.")});
    EXPECT_TRUE(Components().empty());
    EXPECT_EQ(form->FHTTPGet, nullptr);
    EXPECT_FALSE(form->Timer_CheckDownFile->isActive());
    EXPECT_EQ(form->StatusText(), "before");
}

TEST_F(StartPass, AnEmptyListStillArmsTheCheck) {
    form->Button14->click();
    EXPECT_TRUE(Components().empty());
    EXPECT_TRUE(form->Timer_CheckDownFile->isActive());
    EXPECT_EQ(form->StatusText(), QStringLiteral("请稍候正在批量下载图片..."));
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << "the folder is made all the same";
    // The next tick announces completion.
    form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);
    EXPECT_EQ(shell().messages, std::vector<QString>{QStringLiteral("下载任务完成")});
}

TEST_F(StartPass, OneComponentPerEntryWithThePictureSettings) {
    const std::string a = PatternBytes(30000, 1), b = PatternBytes(777, 2), c = PatternBytes(5, 3);
    site.Serve("/x/a.jpg", a);
    site.Serve("/y/b.gif", b);
    site.Serve("/show.php", c);
    const Lines entries = {site.Url("/x/a.jpg"), site.Url("/y/b.gif"), site.Url("/show.php?id=3")};
    Import(entries);

    form->Button14->click();

    const QList<THTTPGet*> components = Components();
    ASSERT_EQ(components.size(), 3);
    const std::string stamp = TodayStamp();
    ASSERT_NE(form->FHTTPGet, nullptr);
    EXPECT_EQ(form->FHTTPGet->URL, entries[2]) << "the last one created; its query is its own";
    EXPECT_EQ(form->FHTTPGet->FileName, folder + "show.php?id=3");
    for (const THTTPGet* get : components) {
        EXPECT_EQ(get->parent(), form.get()) << "the window owns every component";
        EXPECT_EQ(get->Agent, Agent);
        EXPECT_EQ(get->AcceptTypes, Accept);
        EXPECT_TRUE(get->BinaryData);
        EXPECT_FALSE(get->UseCache);
        EXPECT_FALSE(get->WaitThread);
        EXPECT_TRUE(get->UserName.empty() && get->Password.empty() && get->PostQuery.empty() &&
                    get->Referer.empty());
        // OnError only puts the failure's reason on the entry.
        EXPECT_TRUE(get->OnProgress && get->OnDoneFile && get->OnError);
        EXPECT_FALSE(get->OnDoneString);
    }
    EXPECT_TRUE(form->Timer_CheckDownFile->isActive());
    EXPECT_EQ(ItemsOf(form->ListBox_Download), entries) << "a start does not change the list";

    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    EXPECT_EQ(ReadBytes(folder + "a.jpg"), a);
    EXPECT_EQ(ReadBytes(folder + "b.gif"), b);
    EXPECT_EQ(ReadBytes(folder + "show.php?id=3"), c);
    std::multiset<std::string> targets;
    for (const RawRequest& r : site.Requests()) {
        targets.insert(r.Target);
        EXPECT_EQ(r.Header("User-Agent"), Agent);
        // The worker's one accept entry is the header line "Accept: " and the component's text.
        EXPECT_EQ(r.Header("Accept"), Accept);
    }
    EXPECT_EQ(targets, (std::multiset<std::string>{"/x/a.jpg?" + stamp, "/y/b.gif?" + stamp,
                                                   "/show.php?id=3"}));
    // The last report of all is the last of some transfer: its whole size, on every widget.
    bool shownWhole = false;
    for (const std::string* body : {&a, &b, &c}) {
        const int size = static_cast<int>(body->size());
        shownWhole =
            shownWhole || (form->StatusText() ==
                               QStringLiteral("正在下载数据请稍候...") + QString::number(size) &&
                           form->DownLoadProgressBar->maximum() == size &&
                           form->DownLoadProgressBar->value() == size &&
                           form->Edit_DownLoadSize_A->text() == QString::number(size / 1024));
    }
    EXPECT_TRUE(shownWhole) << form->StatusText().toStdString();
}

TEST_F(StartPass, ForcedNamesAndAMissingParentFolder) {
    site.Serve("/pic", "jpeg bytes");
    Import({site.Url("/pic")});
    form->CheckBox_QiangZhiXiaZai->setChecked(true);
    form->Button14->click();
    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    EXPECT_EQ(ReadBytes(folder + "pic.jpg"), "jpeg bytes");
    EXPECT_FALSE(std::filesystem::exists(folder + "pic"));

    // Only the last level is created: below a missing folder nothing is, and the pass still
    // runs through to the timer.
    form->Timer_CheckDownFile->stop();
    SetText(form->SavePath, base + "missing/");
    form->Button14->click();
    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    EXPECT_FALSE(std::filesystem::exists(base + "missing"));
    EXPECT_TRUE(form->Timer_CheckDownFile->isActive());
    form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);
    EXPECT_EQ(form->ListBox_Download->count(), 1) << "its file never appears";
}

TEST_F(StartPass, ATargetBeingWrittenIsNotStartedAgain) {
    const std::string first = PatternBytes(20000, 7), second = PatternBytes(20000, 8);
    site.Serve("/x/a.jpg", first, /*Held=*/true);
    site.Serve("/y/a.jpg", second, /*Held=*/true); // same last segment: a name of its own
    site.Serve("/c.jpg", "c", /*Held=*/true);
    Import({site.Url("/x/a.jpg"), site.Url("/x/a.jpg"), site.Url("/y/a.jpg"), site.Url("/c.jpg")});

    form->Button14->click();
    EXPECT_EQ(Components().size(), 3) << "one transfer each for a.jpg, a (2).jpg and c.jpg";
    ASSERT_TRUE(RunUntil([this] { return site.RequestCount() >= 3; }));

    // A second press while they still run starts nothing.
    form->Button14->click();
    EXPECT_EQ(Components().size(), 3);

    site.Release();
    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    EXPECT_EQ(site.RequestCount(), 3u);
    EXPECT_TRUE(ReadBytes(folder + "a.jpg") == first) << "one writer, so the file is whole";
    EXPECT_TRUE(ReadBytes(folder + "a (2).jpg") == second);
    EXPECT_EQ(ReadBytes(folder + "c.jpg"), "c");

    // Once those transfers have ended, a press starts the targets again.
    form->Button14->click();
    EXPECT_EQ(Components().size(), 6);
}

// Albums name their pictures "1.jpg" on every page: each address gets a file of its own,
// numbered in list order, and keeps it while the check strikes the others off. The same
// address listed again, in any letter case, is the same picture.
TEST_F(StartPass, PicturesOfOneFileNameAreSavedUnderNumberedNamesInListOrder) {
    const std::string x = PatternBytes(6000, 31), y = PatternBytes(6000, 32),
                      z = PatternBytes(6000, 33);
    site.Serve("/x/1.jpg", x);
    site.Serve("/y/1.jpg", y);
    site.Serve("/z/1.jpg", z);
    site.FailFirst("/y/1.jpg", 1); // a 404 the first time
    site.Release();
    const Lines entries = {site.Url("/x/1.jpg"), site.Url("/y/1.jpg"), site.Url("/z/1.jpg"),
                           site.Url("/x/1.jpg"), site.Url("/X/1.JPG")};
    Import(entries);

    // First press: "1 (2).jpg" fails, the others arrive and are struck off.
    form->Button14->click();
    form->Timer_CheckDownFile->stop();
    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);
    EXPECT_EQ(ItemsOf(form->ListBox_Download), Lines{entries[1]});
    EXPECT_TRUE(ReadBytes(folder + "1.jpg") == x);
    EXPECT_TRUE(ReadBytes(folder + "1 (3).jpg") == z);
    EXPECT_FALSE(std::filesystem::exists(folder + "1 (2).jpg"));

    // Second press: the entry left keeps its name, though "1.jpg" has left the list.
    form->Button14->click();
    ASSERT_TRUE(RunUntil([this] { return !shell().messages.empty(); }));
    EXPECT_EQ(shell().messages, std::vector<QString>{QStringLiteral("下载任务完成")});
    EXPECT_TRUE(ReadBytes(folder + "1 (2).jpg") == y);
    EXPECT_TRUE(ReadBytes(folder + "1.jpg") == x);
    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    const std::size_t asked = site.RequestCount();
    EXPECT_EQ(asked, 4u) << "x, y twice, z; the same address again is the same picture";

    // The same list imported again names its files alike: the check finds them all.
    shell().clear();
    Import(entries);
    form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);
    EXPECT_EQ(form->ListBox_Download->count(), 0);
    EXPECT_EQ(site.RequestCount(), asked);
}

// Entries of one file name: the first is started, the others wait for it. The first Failures
// transfers of that name are held, then end with a 404 and no file; each time, the next entry
// waiting for the name is started, until one brings the file.
struct WaitingForOneName {
    int Failures;
    Lines Paths;        // "/a.jpg" is the name waited for
    int StartedByPress; // components once the press has returned
};

class WaitingEntries : public StartPass, public ::testing::WithParamInterface<WaitingForOneName> {};

TEST_P(WaitingEntries, StartOneAfterAnotherUntilTheFileArrives) {
    const WaitingForOneName& run = GetParam();
    const std::string body = PatternBytes(5000, 9);
    site.Serve("/a.jpg", body);
    site.Serve("/b.gif", "b");
    site.FailFirst("/a.jpg", run.Failures);
    Lines entries;
    for (const std::string& path : run.Paths)
        entries.push_back(site.Url(path));
    Import(entries);

    form->Button14->click();
    EXPECT_EQ(Components().size(), run.StartedByPress) << "a name being written is not started";

    site.Release();
    ASSERT_TRUE(RunUntil([this] { return std::filesystem::exists(folder + "a.jpg"); }, 20000))
        << "a waiting entry is started each time the name is free";
    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    EXPECT_EQ(ReadBytes(folder + "a.jpg"), body);
    EXPECT_EQ(Components().size(), static_cast<qsizetype>(run.Paths.size()));
    EXPECT_EQ(site.RequestCount(), run.Paths.size());

    // The window's own check then finds every file and announces the end once.
    ASSERT_TRUE(RunUntil([this] { return !shell().messages.empty(); }));
    EXPECT_EQ(shell().messages, std::vector<QString>{QStringLiteral("下载任务完成")});
}

INSTANTIATE_TEST_SUITE_P(
    StartPass, WaitingEntries,
    ::testing::Values(
        // The second a.jpg waits for the first, which ends without the file.
        WaitingForOneName{1, {"/a.jpg", "/b.gif", "/a.jpg"}, 2},
        // The third waits for the second, which waited for the first: both end without it.
        WaitingForOneName{2, {"/a.jpg", "/a.jpg", "/a.jpg"}, 1}));

TEST_F(StartPass, AnEntryStruckOffDuringThePassIsNotStarted) {
    // Every target is on disk from an earlier run; the check tick that runs between the first
    // and the second entry strikes off the two not yet started. The first stays until its
    // transfer has brought the file again.
    std::filesystem::create_directory(folder);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        WriteBytes(folder + name, "old");
    site.Serve("/a.jpg", "new a");
    site.Serve("/b.jpg", "new b");
    site.Serve("/c.jpg", "new c");
    Import({site.Url("/a.jpg"), site.Url("/b.jpg"), site.Url("/c.jpg")});
    // The first component the pass creates posts a tick, which runs at the pass's next
    // turn of the event loop.
    struct TickAfterFirstComponent : QObject {
        TForm1* Form = nullptr;
        bool Posted = false;
        bool eventFilter(QObject*, QEvent* Event) override {
            if (Event->type() == QEvent::ChildAdded && !Posted) {
                Posted = true;
                QTimer::singleShot(0, Form, [form = Form] {
                    form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);
                });
            }
            return false;
        }
    } tick;
    tick.Form = form.get();
    form->installEventFilter(&tick);

    form->Button14->click();
    form->removeEventFilter(&tick);

    EXPECT_EQ(Components().size(), 1) << "b.jpg and c.jpg left the list before their turn";
    EXPECT_EQ(ItemsOf(form->ListBox_Download), Lines{site.Url("/a.jpg")})
        << "a file being written has not arrived";
    EXPECT_TRUE(shell().messages.empty());
    ASSERT_TRUE(RunUntil([this] { return !shell().messages.empty(); }));
    EXPECT_EQ(shell().messages, std::vector<QString>{QStringLiteral("下载任务完成")});
    EXPECT_EQ(form->ListBox_Download->count(), 0);
    EXPECT_FALSE(form->Timer_CheckDownFile->isActive()) << "the end is announced once";
    EXPECT_EQ(site.RequestCount(), 1u);
    EXPECT_EQ(ReadBytes(folder + "a.jpg"), "new a");
    EXPECT_EQ(ReadBytes(folder + "b.jpg"), "old");
    EXPECT_EQ(ReadBytes(folder + "c.jpg"), "old");
}

// A host that breaks off whole bodies: every GET of a cut picture ("/cut...") gets its head,
// announcing the whole length, and the first CutAt bytes, then the connection ends. A request
// for the rest (once Rest() is on) gets all of it. A bare picture ("/bare...") is cut the same
// way but comes without Last-Modified, so no journal is kept for it. The missing picture is a
// 404 until Found().
class FlakyHost {
public:
    static constexpr std::size_t Whole = 200000;
    static constexpr std::size_t CutAt = 50000;
    static constexpr const char* Stamp = "Wed, 21 Oct 2015 07:28:00 GMT";

    static std::string Body(const std::string& Path) {
        return PatternBytes(Whole, static_cast<unsigned>(std::hash<std::string>()(Path)));
    }
    void Rest() { FRest = true; }
    void Found() { FFound = true; }
    std::string Url(const std::string& Path) const { return FServer.Url(Path); }
    std::vector<RawRequest> Requests() const { return FServer.Requests(); }

private:
    void Answer(const RawRequest& r, RawConnection& c) const {
        const std::string path = PathOf(r.Target);
        if (path == "/missing.jpg" && !FFound) {
            c.Send(HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 0"}));
            return;
        }
        const std::string body = Body(path);
        const std::string modified = path.starts_with("/bare")
                                         ? "Cache-Control: no-store" // and no date
                                         : std::string("Last-Modified: ") + Stamp;
        const std::string range = r.Header("Range");
        if (path.starts_with("/cut") && !range.empty() && FRest) {
            const std::size_t from = std::stoul(range.substr(range.find('=') + 1));
            c.Send(HttpHead("HTTP/1.1 206 Partial Content",
                            {"Content-Length: " + std::to_string(Whole - from),
                             "Content-Range: bytes " + std::to_string(from) + "-" +
                                 std::to_string(Whole - 1) + "/" + std::to_string(Whole),
                             modified}) +
                   body.substr(from));
            return;
        }
        const std::size_t sent =
            path.starts_with("/cut") || path.starts_with("/bare") ? CutAt : Whole;
        c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(Whole),
                                            "Content-Type: image/jpeg", modified}) +
               body.substr(0, sent));
    }

    std::atomic<bool> FRest{false};
    std::atomic<bool> FFound{false};
    RawHttpServer FServer{[this](const RawRequest& r, RawConnection& c) { Answer(r, c); }};
};

class FailedTransfers : public DownloadFolderWindow {
protected:
    // One press of "开始下载" with no check tick until the test asks for one: the timer left
    // running by an earlier press is held, and the one the press arms is stopped again.
    void PressAndWaitForTheEnd() {
        form->Timer_CheckDownFile->stop();
        form->Button14->click();
        form->Timer_CheckDownFile->stop();
        ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    }
    // An entry, its colour ("red", or "" for the list's own) and its tooltip.
    using Row = std::tuple<std::string, std::string, std::string>;
    std::vector<Row> Shown() const {
        std::vector<Row> shown;
        for (int i = 0; i < form->ListBox_Download->count(); ++i) {
            const QListWidgetItem* item = form->ListBox_Download->item(i);
            const QVariant colour = item->data(Qt::ForegroundRole);
            std::string mark = colour.isValid() ? "other" : "";
            if (colour.isValid() && item->foreground().color() == QColor(Qt::red))
                mark = "red";
            shown.emplace_back(ItemText(form->ListBox_Download, i), mark,
                               item->toolTip().toStdString());
        }
        return shown;
    }
    std::vector<std::string> RangesAskedFor(const std::string& Path) const {
        std::vector<std::string> ranges;
        for (const RawRequest& r : host.Requests())
            if (PathOf(r.Target) == Path && r.HasHeader("Range"))
                ranges.push_back(r.Header("Range"));
        return ranges;
    }

    FlakyHost host; // last: its threads stop before the window's folder goes
};

TEST_F(FailedTransfers, StayMarkedWithTheirJournalsAndAreResumedByTheNextPress) {
    const Lines cut = {"/cut1.jpg", "/cut2.jpg", "/cut3.jpg"};
    const std::string missing = host.Url("/missing.jpg");
    const Lines entries = {host.Url(cut[0]), host.Url("/good.jpg"), host.Url(cut[1]), missing,
                           host.Url(cut[2])};
    SetMemoLines(form->Memo2, entries);
    form->Button5->click(); // "导入下载列表 ->"
    // In the window's words.
    const std::string cutShort = "传输中断: 收到 50000 / 200000 字节";

    // First press: three bodies cut short, a 404 and one picture that arrives.
    ASSERT_NO_FATAL_FAILURE(PressAndWaitForTheEnd());
    EXPECT_EQ(form->StatusText(), QStringLiteral("下载结束: 成功 1, 失败 4"));
    form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);
    EXPECT_EQ(Shown(), (std::vector<Row>{{entries[0], "red", cutShort},
                                         {entries[2], "red", cutShort},
                                         {missing, "red", "HTTP 404"},
                                         {entries[4], "red", cutShort}}));
    for (const std::string& path : cut) {
        EXPECT_EQ(ReadBytes(folder + path.substr(1)),
                  FlakyHost::Body(path).substr(0, FlakyHost::CutAt));
        EXPECT_EQ(ReadBytes(folder + path.substr(1) + ".log"),
                  std::string(FlakyHost::Stamp) + "\r\n")
            << "a cut file keeps its journal, for resuming";
    }
    EXPECT_EQ(ReadBytes(folder + "good.jpg"), FlakyHost::Body("/good.jpg"));
    EXPECT_FALSE(std::filesystem::exists(folder + "good.jpg.log")) << "struck off with its entry";
    EXPECT_FALSE(std::filesystem::exists(folder + "missing.jpg")) << "an error body is not saved";
    EXPECT_FALSE(std::filesystem::exists(folder + "missing.jpg.log"));
    EXPECT_TRUE(shell().messages.empty()) << "not every picture has arrived";

    // Second press: the host now sends the rest of a cut body; the 404 stays a 404.
    host.Rest();
    ASSERT_NO_FATAL_FAILURE(PressAndWaitForTheEnd());
    EXPECT_EQ(form->StatusText(), QStringLiteral("下载结束: 成功 3, 失败 1"));
    EXPECT_EQ(Shown(), (std::vector<Row>{{entries[0], "", ""},
                                         {entries[2], "", ""},
                                         {missing, "red", "HTTP 404"},
                                         {entries[4], "", ""}}))
        << "a success takes the mark away";
    for (const std::string& path : cut) {
        EXPECT_EQ(RangesAskedFor(path), Lines{"bytes=50000-200000"}) << path;
        EXPECT_EQ(ReadBytes(folder + path.substr(1)), FlakyHost::Body(path)) << path;
    }
    form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);
    EXPECT_EQ(ItemsOf(form->ListBox_Download), Lines{missing});
    for (const std::string& path : cut)
        EXPECT_FALSE(std::filesystem::exists(folder + path.substr(1) + ".log")) << path;
    EXPECT_TRUE(shell().messages.empty()) << "the missing picture has still not arrived";

    // Third press: the picture is there now. The window's own check announces the end, once.
    host.Found();
    form->Button14->click();
    ASSERT_TRUE(RunUntil([this] { return !shell().messages.empty(); }));
    EXPECT_EQ(shell().messages, std::vector<QString>{QStringLiteral("下载任务完成")});
    EXPECT_EQ(form->StatusText(), QStringLiteral("..."));
    EXPECT_EQ(form->ListBox_Download->count(), 0);
    EXPECT_FALSE(form->Timer_CheckDownFile->isActive());
    EXPECT_EQ(ReadBytes(folder + "missing.jpg"), FlakyHost::Body("/missing.jpg"));
}

TEST_F(FailedTransfers, AFileLeftWithoutAJournalByAFailedTransferIsNotTakenForFinished) {
    // No Last-Modified, so no journal: the cut file under its final name is all the disk shows.
    const std::string bare = host.Url("/bare.jpg");
    SetMemoLines(form->Memo2, {bare});
    form->Button5->click();

    ASSERT_NO_FATAL_FAILURE(PressAndWaitForTheEnd());
    form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);

    EXPECT_EQ(Shown(), (std::vector<Row>{{bare, "red", "传输中断: 收到 50000 / 200000 字节"}}));
    EXPECT_EQ(ReadBytes(folder + "bare.jpg").size(), FlakyHost::CutAt);
    EXPECT_FALSE(std::filesystem::exists(folder + "bare.jpg.log"));
    EXPECT_EQ(form->StatusText(), QStringLiteral("下载结束: 成功 0, 失败 1"));
    EXPECT_TRUE(shell().messages.empty());
}

// A folder that an older version filled, when a "/" in the query still cut the name: a whole
// picture under its former name is struck off by the check, a cut one is resumed there.
TEST_F(FailedTransfers, APictureSavedUnderItsFormerNameIsFoundThere) {
    const std::string whole = host.Url("/good.jpg?s=a/whole");
    const std::string cut = host.Url("/cut1.jpg?s=a/cut");
    std::filesystem::create_directory(folder);
    WriteBytes(folder + "whole", FlakyHost::Body("/good.jpg"));
    WriteBytes(folder + "cut", FlakyHost::Body("/cut1.jpg").substr(0, FlakyHost::CutAt));
    WriteBytes(folder + "cut.log", std::string(FlakyHost::Stamp) + "\r\n");
    SetMemoLines(form->Memo2, {whole, cut});
    form->Button5->click();
    host.Rest();

    form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);
    EXPECT_EQ(ItemsOf(form->ListBox_Download), Lines{cut});
    ASSERT_NO_FATAL_FAILURE(PressAndWaitForTheEnd());
    EXPECT_EQ(RangesAskedFor("/cut1.jpg"), Lines{"bytes=50000-200000"});
    EXPECT_TRUE(ReadBytes(folder + "cut") == FlakyHost::Body("/cut1.jpg"));
    form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);
    EXPECT_EQ(shell().messages, std::vector<QString>{QStringLiteral("下载任务完成")});
    Lines inFolder;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        inFolder.push_back(e.path().filename().string());
    std::sort(inFolder.begin(), inFolder.end());
    EXPECT_EQ(inFolder, (Lines{"cut", "whole"}));
    for (const RawRequest& r : host.Requests())
        EXPECT_NE(PathOf(r.Target), "/good.jpg");
}

TEST_F(StartPass, NamesFromTheAddressStayInTheFolder) {
    site.Serve("/", "root"); // whichever the client makes of the path
    site.Serve("/d/..", "root");
    const std::string longName(600, 'n');
    site.Serve("/" + longName + ".png", "long");
    // ".." as the last segment: the client asks for "/", the file is the safe name "__".
    Import({site.Url("/d/.."), site.Url("/" + longName + ".png")});
    form->Button14->click();
    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));

    EXPECT_EQ(ReadBytes(folder + "__"), "root");
    const std::string longTarget = NamesFor({base, "dl", false}, "/" + longName + ".png").Target;
    EXPECT_EQ(ReadBytes(longTarget), "long");
    Lines inFolder, besideFolder;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        inFolder.push_back(e.path().filename().string());
    for (const auto& e : std::filesystem::directory_iterator(base))
        besideFolder.push_back(e.path().filename().string());
    // Small pictures arrive whole and need no journals; journal names have their own test.
    EXPECT_EQ(inFolder.size(), 2u) << "the two targets";
    EXPECT_EQ(besideFolder, Lines{"dl"}) << "nothing lands beside the download folder";

    form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);
    EXPECT_EQ(form->ListBox_Download->count(), 0);
    EXPECT_EQ(shell().messages, std::vector<QString>{QStringLiteral("下载任务完成")});
}

// An image service that names the type in the query: "?t=image/jpeg" once named both files
// "jpeg", the second entry waited for the first and was struck off with it.
TEST_F(StartPass, ASlashInTheQueryNeverNamesTheFile) {
    const std::string big1 = PatternBytes(9000, 21), big3 = PatternBytes(9000, 23);
    site.Serve("/img/big1.jpg", big1);
    site.Serve("/img/big3.jpg", big3);
    Import({site.Url("/img/big1.jpg?t=image/jpeg"), site.Url("/img/big3.jpg?t=image/jpeg")});
    form->Button14->click();
    ASSERT_TRUE(RunUntil([this] { return !shell().messages.empty(); }));
    EXPECT_EQ(shell().messages, std::vector<QString>{QStringLiteral("下载任务完成")});
    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    // Compared as a whole: a picture's bytes would flood the report.
    EXPECT_TRUE(ReadBytes(folder + "big1.jpg?t=image_jpeg") == big1);
    EXPECT_TRUE(ReadBytes(folder + "big3.jpg?t=image_jpeg") == big3);
    EXPECT_FALSE(std::filesystem::exists(folder + "jpeg"));
}

TEST_F(StartPass, OnePressBringsEveryPictureFromAHostThatLimitsConnections) {
    constexpr int Pictures = 200;
    Lines entries;
    for (int i = 0; i < Pictures; ++i) {
        const std::string path = "/p/" + std::to_string(i) + ".jpg";
        site.Serve(path, PatternBytes(3000, static_cast<unsigned>(i + 1)));
        entries.push_back(site.Url(path));
    }
    site.Guard(8); // a common per-client limit of image hosts
    Import(entries);
    form->Button14->click(); // "开始下载"

    ASSERT_TRUE(RunUntil([this] { return !shell().messages.empty(); }, 240000));
    EXPECT_EQ(shell().messages, std::vector<QString>{QStringLiteral("下载任务完成")});
    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    EXPECT_EQ(site.BusyAnswers(), 0);
    for (int i = 0; i < Pictures; ++i) {
        const std::string name = std::to_string(i) + ".jpg";
        EXPECT_EQ(ReadBytes(folder + name), PatternBytes(3000, static_cast<unsigned>(i + 1)))
            << name;
    }
}

TEST_F(StartPass, FromPageAddressToFinishedDownloads) {
    struct Picture {
        std::string path;
        std::string body;
    };
    const Picture pictures[] = {
        {"/img/one.jpg", PatternBytes(4000, 11)},
        {"/img/two.jpg", PatternBytes(70000, 12)},
        {"/other/three.jpg", PatternBytes(1, 13)},
    };
    std::string page = "<html><body><img src=\"/img/skip.gif\">";
    for (const auto& p : pictures) {
        site.Serve(p.path, p.body);
        page += "<img alt=x src=\"" + p.path + "\">";
    }
    page += "</body></html>";
    site.Serve("/page.html", page);
    form->RadioButton1->setChecked(true);
    SetText(form->Url, site.Url("/page.html"));

    form->ButtonGetPicUrlList->click(); // "批量获取"
    form->Button8->click();             // "jpg"
    form->Button5->click();             // "导入下载列表 ->"
    ASSERT_EQ(form->ListBox_Download->count(), 3);
    ASSERT_EQ(form->PageControl1->currentWidget(), form->TabSheet5);
    form->Button14->click(); // "开始下载"

    // The window's own one-second check finds the files and announces the end.
    ASSERT_TRUE(RunUntil([this] { return !shell().messages.empty(); }));
    EXPECT_EQ(shell().messages, std::vector<QString>{QStringLiteral("下载任务完成")});
    EXPECT_EQ(form->ListBox_Download->count(), 0);
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet2);
    EXPECT_FALSE(form->Timer_CheckDownFile->isActive());
    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    for (const auto& p : pictures) {
        const std::string name = p.path.substr(p.path.rfind('/') + 1);
        EXPECT_EQ(ReadBytes(folder + name), p.body) << name;
        EXPECT_FALSE(std::filesystem::exists(folder + name + ".log")) << "journal struck off";
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "skip.gif"));
}

} // namespace
