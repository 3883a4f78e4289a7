// What a browser sends, as the window takes it: over the private socket (its folder and file
// this user's alone), straight or through the native host run as a program; the pictures in
// the pre-processed list in either work mode, the status line, bad messages refused with their
// reasons and the list left as it was; a download and an album walk that need the browser's
// session cookie, its User-Agent and the page's Referer, with a cookie of another host never
// sent; and, with no window running, the host starting the program itself.
#include "DownloadWindowKit.h"
#include "HandoffSocket.h"
#include "SingleInstance.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "handoff/Caller.h"
#include "handoff/HostFrames.h"
#include "handoff/SentPage.h"
#include "system/AppPath.h"

#include "FileBytes.h"
#include "RawHttpServer.h"
#include "RecordingShell.h"
#include "RunUntil.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using galvora_test::HttpHead;
using galvora_test::RawConnection;
using galvora_test::RawHttpServer;
using galvora_test::RawRequest;
using galvora_test::RunUntil;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

const std::string BrowserAgent = "Mozilla/5.0 (X11; Linux x86_64) TestBrowser/1";

// Text as a JSON string. (Built by appending: g++ 12 warns wrongly about "literal" + string.)
std::string Quoted(const std::string& Text) {
    std::string quoted(1, '"');
    quoted.append(Text).push_back('"');
    return quoted;
}

// A message from the extension; Cookies is the JSON list of its cookies.
std::string Message(const std::string& Kind, const std::string& Page, const Lines& Pictures,
                    const std::string& Referer, const std::string& Cookies = "[]") {
    std::string json = "{\"kind\":";
    json.append(Quoted(Kind)).append(",\"page\":").append(Quoted(Page));
    json.append(",\"title\":\"t\",\"referer\":").append(Quoted(Referer));
    json.append(",\"userAgent\":").append(Quoted(BrowserAgent)).append(",\"pictures\":[");
    for (std::size_t i = 0; i < Pictures.size(); ++i)
        json.append(i ? "," : "").append(Quoted(Pictures[i]));
    json.append("],\"cookies\":").append(Cookies).append("}");
    return json;
}

// The forum's HttpOnly session cookie, and one of another host.
const std::string SessionCookies =
    R"([{"name":"sid","value":"s1","domain":"127.0.0.1","hostOnly":true,"path":"/",)"
    R"("secure":false,"httpOnly":true,"expires":0},)"
    R"({"name":"other","value":"o","domain":"localhost","hostOnly":true,"path":"/",)"
    R"("secure":false,"httpOnly":false,"expires":0}])";

bool HasCookie(const RawRequest& Request, const std::string& Pair) {
    const std::string header = "; " + Request.Header("Cookie") + ";";
    return header.find("; " + Pair + ";") != std::string::npos;
}

// A forum whose /members/ area answers only a logged-in browser: the session cookie and the
// browser's User-Agent; its pictures also want the thread as Referer.
class MembersForum {
public:
    MembersForum() : FServer([this](const RawRequest& R, RawConnection& C) { Answer(R, C); }) {}
    std::string Url(const std::string& Path) const { return FServer.Url(Path); }
    std::vector<RawRequest> Requests() const { return FServer.Requests(); }

private:
    void Answer(const RawRequest& R, RawConnection& C) const {
        const std::string path = R.Target.substr(0, R.Target.find('?'));
        const bool member = HasCookie(R, "sid=s1") && R.Header("User-Agent") == BrowserAgent;
        auto send = [&](const std::string& Type, const std::string& Body) {
            C.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Type: " + Type,
                                                "Content-Length: " + std::to_string(Body.size())}) +
                   Body);
        };
        if (path.starts_with("/members/") && !member) {
            C.Send(HttpHead("HTTP/1.1 403 Forbidden", {"Content-Length: 0"}));
        } else if (path == "/members/album/1.html") {
            send("text/html", "<link rel=\"next\" href=\"2.html\"><img src=\"photo-first.jpg\">");
        } else if (path == "/members/album/2.html") {
            send("text/html", "<img src=\"photo-second.jpg\">");
        } else if (path.starts_with("/members/pics/") &&
                   R.Header("Referer") == Url("/members/thread.html")) {
            send("image/jpeg", "picture of " + path);
        } else {
            C.Send(HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 0"}));
        }
    }
    RawHttpServer FServer;
};

// Runs the main thread's events while Work runs on a thread of its own; its result.
template <class Work> auto WhileEventsRun(Work&& Task) {
    auto future = std::async(std::launch::async, std::forward<Work>(Task));
    EXPECT_TRUE(RunUntil([&] { return future.wait_for(0s) == std::future_status::ready; }));
    return future.get();
}

// The window's answer to Json, sent over its socket.
std::string Send(const std::string& Json) {
    const Result<std::string> answer =
        WhileEventsRun([Json] { return AskWindow(InstanceLockFolder(), Json, 30000); });
    return answer.Ok() ? *answer.Value : "not answered: " + answer.FailReason;
}

struct HostRun {
    int Status = -1;
    std::string Answer; // the JSON of the one frame on standard output
    std::string Rest;   // anything else on standard output (must be nothing)
};

// The native host run as the browser runs it, with Input on its standard input.
HostRun RunHost(const std::vector<std::string>& Arguments, const std::string& Input) {
    QStringList list;
    for (const std::string& argument : Arguments)
        list << QString::fromStdString(argument);
    QProcess host;
    host.start(QStringLiteral(GALVORA_NATIVE_HOST), list);
    EXPECT_TRUE(host.waitForStarted());
    host.write(Input.data(), static_cast<qint64>(Input.size()));
    host.closeWriteChannel();
    EXPECT_TRUE(RunUntil([&] { return host.state() == QProcess::NotRunning; }));
    HostRun run;
    run.Status = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    handoff::FrameReader frames;
    frames.Add(host.readAllStandardOutput().toStdString());
    Result<std::optional<std::string>> frame = frames.Next();
    if (frame.Ok() && *frame.Value)
        run.Answer = **frame.Value;
    run.Rest = std::to_string(frames.Pending()) + " bytes left";
    return run;
}

class BrowserHandoff : public DownloadWindow {
protected:
    void TearDown() override {
        EXPECT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
        form.reset();
    }

    MembersForum site; // last: its threads stop before the window goes
};

TEST_F(BrowserHandoff, TheWindowListensInItsPrivateFolder) {
    ASSERT_TRUE(form->Handoff()->Listening()) << form->Handoff()->FailReason();
    struct stat folder {
    }, socketFile{};
    ASSERT_EQ(::lstat(InstanceLockFolder().c_str(), &folder), 0);
    ASSERT_EQ(::lstat(form->Handoff()->SocketPath().c_str(), &socketFile), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_TRUE(S_ISSOCK(socketFile.st_mode));
    EXPECT_EQ(socketFile.st_mode & 0777, 0600u);
    EXPECT_EQ(socketFile.st_uid, ::getuid());

    // A second window does not take the socket from the first.
    {
        TForm1 second;
        EXPECT_FALSE(second.Handoff()->Listening());
        EXPECT_EQ(Send(Message("page", site.Url("/p"), {}, "")), handoff::SuccessReply(0));
    }
    EXPECT_EQ(Send(Message("page", site.Url("/p"), {}, "")), handoff::SuccessReply(0));
}

TEST_F(BrowserHandoff, AStaleSocketIsReplacedAndOnlyThisUserIsHeard) {
    const std::string path = form->Handoff()->SocketPath();
    form.reset();
    // A window that died leaves its socket file behind, with nobody listening.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    EXPECT_EQ(AskWindow(InstanceLockFolder(), "{}", 1000).FailReason,
              "no Galvora window is running");

    form = std::make_unique<TForm1>();
    ASSERT_TRUE(form->Handoff()->Listening()) << form->Handoff()->FailReason();
    EXPECT_EQ(Send(Message("page", site.Url("/p"), {}, "")), handoff::SuccessReply(0));

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(PeerIsThisUser(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);
    if (::getuid() != 0)
        GTEST_SKIP() << "another user's connection needs root to be made";
    // A process of another user reaches the socket (a folder opened to it) and is not heard.
    ASSERT_EQ(::chmod(InstanceLockFolder().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setuid(65534) != 0)
            ::_exit(3);
        const Result<std::string> answer = AskWindow(InstanceLockFolder(), "{}", 5000);
        ::_exit(answer.Ok() ? 1 : 0);
    }
    int status = 0;
    EXPECT_TRUE(RunUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::chmod(InstanceLockFolder().c_str(), 0700);
    ::chmod(path.c_str(), 0600);
}

TEST_F(BrowserHandoff, PicturesJoinTheListInEitherMode) {
    for (QRadioButton* mode : {form->RadioButton1, form->RadioButton2}) {
        mode->setChecked(true);
        SetItems(form->ListBox_imglist, {"http://img.example/PIC-ONE.jpg"});
        const std::string answer =
            Send(Message("page", "https://forum.example/t",
                         {"http://img.example/pic-one.jpg", "http://img.example/pic-two.jpg",
                          "http://img.example/pic-two.jpg"},
                         "https://forum.example/t"));
        EXPECT_EQ(answer, handoff::SuccessReply(3));
        // Each once without regard to case; the one already listed keeps its spelling.
        EXPECT_EQ(ItemsOf(form->ListBox_imglist),
                  (Lines{"http://img.example/PIC-ONE.jpg", "http://img.example/pic-two.jpg"}));
        EXPECT_EQ(form->StatusText(), QStringLiteral("从浏览器收到 3 个图片地址"));
    }
}

TEST_F(BrowserHandoff, BadMessagesAreRefusedAndTheListStays) {
    SetItems(form->ListBox_imglist, {"http://img.example/kept.jpg"});
    form->SetStatusText(QStringLiteral("before"));
    const std::string page = site.Url("/p");
    struct Case {
        std::string json;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"not json", "the message is not JSON"},
        {Message("album", page, {}, ""), "field \"kind\" is not page, picture or link"},
        {Message("page", "file:///etc/passwd", {}, ""),
         "field \"page\" is not an http or https address"},
        {Message("page", page, {"http://a/x.jpg", "ftp://a/y.jpg"}, ""),
         "picture 2 is not an http or https address"},
    };
    for (const Case& c : cases) {
        // Straight to the window, and through the host as the browser starts it.
        const Result<std::size_t> straight = handoff::ReadReply(Send(c.json));
        EXPECT_TRUE(straight.FailReason.starts_with(c.reason)) << straight.FailReason;
        const HostRun host = RunHost({handoff::ExtensionOrigin()}, handoff::FrameOf(c.json));
        EXPECT_EQ(host.Status, 1);
        EXPECT_TRUE(handoff::ReadReply(host.Answer).FailReason.starts_with(c.reason))
            << host.Answer;
        EXPECT_EQ(host.Rest, "0 bytes left");
    }
    // A frame over the limit, and a caller that is not the extension.
    std::string huge(4, '\xff');
    EXPECT_EQ(RunHost({handoff::ExtensionOrigin()}, huge).Answer,
              handoff::RefusalReply("the message is 4294967295 bytes, over the limit of 64 MiB"));
    const std::string good = Message("page", page, {"http://img.example/new.jpg"}, "");
    EXPECT_EQ(
        RunHost({"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}, handoff::FrameOf(good))
            .Answer,
        handoff::RefusalReply("called by chrome-extension://abcdefghijklmnopabcdefghijklmnop/"
                              ", not by the Galvora extension"));
    EXPECT_EQ(ItemsOf(form->ListBox_imglist), Lines{"http://img.example/kept.jpg"});
    EXPECT_EQ(form->StatusText(), QStringLiteral("before"));

    // The same message from the extension itself goes through.
    const HostRun taken =
        RunHost({handoff::ExtensionOrigin(), "--parent-window=0"}, handoff::FrameOf(good));
    EXPECT_EQ(taken.Answer, handoff::SuccessReply(1));
    EXPECT_EQ(taken.Status, 0);
    EXPECT_EQ(ItemsOf(form->ListBox_imglist),
              (Lines{"http://img.example/kept.jpg", "http://img.example/new.jpg"}));
}

TEST_F(BrowserHandoff, APictureDownloadsWithTheSessionAndReferer) {
    const std::string folder = base + "dl/";
    SetText(form->SavePath, base);
    SetText(form->FileName, "dl");
    const std::string thread = site.Url("/members/thread.html");
    const Lines pictures = {site.Url("/members/pics/one.jpg"), site.Url("/members/pics/two.jpg")};
    const HostRun host =
        RunHost({"/etc/firefox/x.json", handoff::FirefoxAddonId()},
                handoff::FrameOf(Message("page", thread, pictures, thread, SessionCookies)));
    ASSERT_EQ(host.Answer, handoff::SuccessReply(2));

    form->Button6->click(); // "全部"
    form->Button5->click(); // "导入下载列表 ->"
    form->Button14->click();
    ASSERT_TRUE(RunUntil([this] { return AllTransfersEnded(); }));
    EXPECT_EQ(galvora_test::ReadBytes(folder + "one.jpg"), "picture of /members/pics/one.jpg");
    EXPECT_EQ(galvora_test::ReadBytes(folder + "two.jpg"), "picture of /members/pics/two.jpg");
    for (const RawRequest& request : site.Requests())
        EXPECT_FALSE(HasCookie(request, "other=o")) << request.Head;
}

TEST_F(BrowserHandoff, ALinkedAlbumIsWalkedWithTheBrowsersSession) {
    form->CheckBox_ZiDongFanYe->setChecked(true);
    const std::string album = site.Url("/members/album/1.html");
    const std::string linkedFrom = site.Url("/forum/index.html");
    EXPECT_EQ(Send(Message("link", album, {}, linkedFrom, SessionCookies)),
              handoff::SuccessReply(1));
    ASSERT_TRUE(RunUntil([this] { return form->ListBox_imglist->count() == 2; }));
    EXPECT_EQ(ItemsOf(form->ListBox_imglist), (Lines{site.Url("/members/album/photo-first.jpg"),
                                                     site.Url("/members/album/photo-second.jpg")}));
    EXPECT_EQ(TextOf(form->Url), album);
    const std::vector<RawRequest> requests = site.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Referer"), linkedFrom);
    for (const RawRequest& request : requests)
        EXPECT_FALSE(HasCookie(request, "other=o")) << request.Head;
}

// No window in this process: the host must start the program beside it.
TEST(BrowserHandoffAlone, TheHostStartsTheWindowWhenNoneRuns) {
    MembersForum site;
    const std::string page = site.Url("/p");
    const HostRun host = RunHost({handoff::ExtensionOrigin()},
                                 handoff::FrameOf(Message("page", page, {page + ".jpg"}, "")));
    EXPECT_EQ(host.Answer, handoff::SuccessReply(1));
    EXPECT_EQ(host.Status, 0);
    // The window that was started is still there, listening: found by its socket and ended.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", InstanceLockFolder().c_str(),
                  HandoffSocketName);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ucred peer{};
    socklen_t size = sizeof peer;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size), 0);
    ::close(fd);
    ASSERT_GT(peer.pid, 0);
    EXPECT_NE(peer.pid, ::getpid());
    ASSERT_EQ(::kill(peer.pid, SIGKILL), 0);
    EXPECT_TRUE(RunUntil(
        [] { return AskWindow(InstanceLockFolder(), "{}", 1000).ErrorNumber == ECONNREFUSED; }));
}

} // namespace
