// The hand-off from the browser, end to end: a headless Chromium with the extension from the
// build tree, logged in to a loopback site whose pictures need an HttpOnly session cookie and
// the album's Referer. A menu entry's click is stood in for by calling the entry's function in
// the extension's service worker over the DevTools protocol. The browser starts either a host
// that only records what the extension sends, or the real host, which hands the page to a
// window of this process or, with none running, starts the program.
#include "HandoffSocket.h"
#include "SingleInstance.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "system/AppPath.h"

#include "ExtensionBrowser.h"
#include "FileBytes.h"
#include "RawHttpServer.h"
#include "RunUntil.h"
#include "TransfersEnded.h"
#include "browser/BrowserLocation.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using galvora_test::ExtensionBrowser;
using galvora_test::HttpHead;
using galvora_test::RawConnection;
using galvora_test::RawHttpServer;
using galvora_test::RawRequest;
using galvora_test::RunUntil;

// Generous: only a stuck browser on a loaded machine comes near it.
constexpr std::chrono::milliseconds Cap = 60s;

const std::string Session = "session=members-only-7f3a";
const std::string Picture("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                          "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01"
                          "\x00\x00\x02\x02\x44\x01\x00;",
                          43);

void Answer(RawConnection& Connection, const std::string& Status,
            std::initializer_list<std::string_view> Fields, const std::string& Body = {}) {
    std::vector<std::string> all(Fields.begin(), Fields.end());
    all.push_back("Content-Length: " + std::to_string(Body.size()));
    std::string head = "HTTP/1.1 " + Status + "\r\n";
    for (const std::string& field : all)
        head += field + "\r\n";
    Connection.Send(head + "\r\n" + Body);
}

bool HasSession(const RawRequest& Request) {
    return Request.Header("Cookie").find(Session) != std::string::npos;
}

// The members' site, reached as 127.0.0.1: /login hands out the HttpOnly session cookie and
// leads to /album; the albums and their pictures answer 403 without the cookie, the pictures
// also without the album's address as Referer. The album shows its pictures in every way the
// collection script looks: an <img>, a background, a frame of the same origin and an open
// shadow root.
class MembersSite {
public:
    MembersSite() : Server([this](const RawRequest& r, RawConnection& c) { Serve(r, c); }) {}

    std::string Url(const std::string& Path) const { return Server.Url(Path); }
    std::vector<std::string> AlbumPictures() const {
        return {Url("/p/1.gif"), Url("/p/2.gif"), Url("/p/3.gif"), Url("/p/4.gif")};
    }

    RawHttpServer Server; // the only member: nothing of the fixture outlives its threads

private:
    void Serve(const RawRequest& Request, RawConnection& Connection) const {
        const std::string path = Request.Target.substr(0, Request.Target.find('?'));
        if (path == "/login")
            return Answer(Connection, "302 Found",
                          {"Location: /album", "Set-Cookie: " + Session + "; Path=/; HttpOnly",
                           "Set-Cookie: theme=dark; Path=/"});
        if (!HasSession(Request))
            return Answer(Connection, "403 Forbidden", {}, "members only");
        if (path == "/album" || path == "/album-origin")
            return Answer(Connection, "200 OK", {"Content-Type: text/html; charset=utf-8"},
                          Album(path == "/album-origin"));
        if (path == "/frame")
            return Answer(Connection, "200 OK", {"Content-Type: text/html"},
                          "<img src=\"/p/3.gif\">");
        if (path.starts_with("/p/")) {
            const std::string referer = Request.Header("Referer");
            if (referer != Url("/album") && referer != Url("/"))
                return Answer(Connection, "403 Forbidden", {}, "hotlinking refused");
            return Answer(Connection, "200 OK", {"Content-Type: image/gif"}, Picture);
        }
        Answer(Connection, "404 Not Found", {});
    }

    static std::string Album(bool OriginOnly) {
        return std::string("<!doctype html><html><head><title>会员相册</title>") +
               (OriginOnly ? "<meta name=\"referrer\" content=\"origin\">" : "") +
               "</head><body><img src=\"/p/1.gif\">"
               "<div style=\"width:4px;height:4px;background-image:url(/p/2.gif)\"></div>"
               "<iframe src=\"/frame\"></iframe><div id=\"shadow\"></div>"
               "<script>document.getElementById('shadow').attachShadow({mode: 'open'})"
               ".innerHTML = '<img src=\"/p/4.gif\">';</script></body></html>";
    }
};

// Another site the same browser is logged in to, reached as localhost: its cookie must never
// travel to the members' site.
class OtherSite {
public:
    OtherSite()
        : Server([](const RawRequest&, RawConnection& c) {
              Answer(c, "200 OK",
                     {"Content-Type: text/html", "Set-Cookie: other=elsewhere; Path=/; HttpOnly"},
                     "<title>other</title>");
          }) {}
    std::string Url(const std::string& Path) const {
        return "http://localhost:" + std::to_string(Server.Port()) + Path;
    }
    RawHttpServer Server;
};

std::string ReadAll(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The build tree's Chromium host manifest with its path turned to Host, so that the test runs
// the manifest the package installs, but a host of the build tree.
std::string ManifestFor(const std::string& Host) {
    QJsonObject manifest =
        QJsonDocument::fromJson(QByteArray::fromStdString(ReadAll(GALVORA_CHROMIUM_HOST_MANIFEST)))
            .object();
    manifest["path"] = QString::fromStdString(Host);
    return QJsonDocument(manifest).toJson().toStdString();
}

std::vector<std::string> Texts(const QJsonValue& Array) {
    std::vector<std::string> texts;
    for (const QJsonValue& value : Array.toArray())
        texts.push_back(value.toString().toStdString());
    return texts;
}

std::map<std::string, QJsonObject> CookiesByName(const QJsonValue& Array) {
    std::map<std::string, QJsonObject> cookies;
    for (const QJsonValue& value : Array.toArray())
        cookies[value.toObject().value("name").toString().toStdString()] = value.toObject();
    return cookies;
}

// Work's result, Work run on a thread of its own while this one runs its events.
template <class Work> auto WhileEventsRun(Work&& Task) {
    auto future = std::async(std::launch::async, std::forward<Work>(Task));
    EXPECT_TRUE(RunUntil([&] { return future.wait_for(0s) == std::future_status::ready; },
                         int(Cap.count())));
    return future.get();
}

// Chromium logged in to the other site, with the host at HostPath for the extension. The
// browser is driven from a thread of its own while this one runs its events, so that a window
// of this process answers the host meanwhile.
class ExtensionHandOff : public ::testing::Test {
protected:
    void StartBrowser(const std::string& HostPath) {
        const Result<std::string> found = FindBrowser();
        if (!found.Value)
            GTEST_SKIP() << found.FailReason;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(browser.AddHostManifest(GALVORA_HOST_NAME, ManifestFor(HostPath)).Ok());
        // On this thread: the browser ends with the thread that started it.
        const Result<void> started =
            browser.Start(*found.Value, GALVORA_EXTENSION_FOLDER, GALVORA_EXTENSION_ID);
        ASSERT_TRUE(started.Ok()) << started.FailReason;
        const Result<void> opened = WhileEventsRun([&] { return browser.Open(other.Url("/")); });
        ASSERT_TRUE(opened.Ok()) << opened.FailReason;
        ASSERT_TRUE(Evaluate(ExtensionBrowser::LoadedTab(other.Url("/"))).Ok());
    }

    Result<QJsonValue> Evaluate(const std::string& Expression) {
        return WhileEventsRun([&] { return browser.Evaluate(Expression, Cap); });
    }

    // Logs in, lands on Album, calls Call (an expression of the loaded tab `tab`) and returns
    // the host's reply.
    QJsonObject Send(const std::string& Album, const std::string& Call) {
        EXPECT_TRUE(WhileEventsRun([&] { return browser.Open(site.Url("/login")); }).Ok());
        EXPECT_TRUE(Evaluate(ExtensionBrowser::LoadedTab(site.Url("/album"))).Ok());
        if (Album != "/album") {
            EXPECT_TRUE(WhileEventsRun([&] { return browser.Open(site.Url(Album)); }).Ok());
        }
        const Result<QJsonValue> reply =
            Evaluate("(async () => { const tab = await " +
                     ExtensionBrowser::LoadedTab(site.Url(Album)) + "; return " + Call + "; })()");
        EXPECT_TRUE(reply.Ok()) << reply.FailReason;
        return reply.Value.value_or(QJsonValue()).toObject();
    }

    // No request to the members' site carried the other site's cookie.
    void ExpectNoForeignCookie() const {
        for (const RawRequest& request : site.Server.Requests())
            EXPECT_EQ(request.Header("Cookie").find("other="), std::string::npos) << request.Head;
    }

    QTemporaryDir folder;
    MembersSite site;
    OtherSite other;
    ExtensionBrowser browser; // last: the browser ends before the sites go
};

// What reaches a host that only records: the exact message.
class RecordedHandOff : public ExtensionHandOff {
protected:
    void SetUp() override {
        record = folder.path().toStdString() + "/frame.json";
        ::setenv("GALVORA_RECORD_TO", record.c_str(), 1);
        StartBrowser(GALVORA_RECORDING_HOST);
    }

    // The caller's argument and the frame the host was given.
    std::pair<std::string, QJsonObject> Recorded() const {
        const std::string text = ReadAll(QString::fromStdString(record));
        const std::size_t line = text.find('\n');
        if (line == std::string::npos)
            return {};
        return {text.substr(0, line),
                QJsonDocument::fromJson(QByteArray::fromStdString(text.substr(line + 1))).object()};
    }

    std::string record;
};

TEST_F(RecordedHandOff, EachEntrySendsWhatTheDownloadNeedsAndNothingOfOtherHosts) {
    struct Case {
        const char* Name;
        std::string Album;
        std::string Call;
        std::string Kind;
        std::string Page;
        std::vector<std::string> Pictures;
        std::string Referer;
    };
    const std::string album = site.Url("/album");
    const std::vector<Case> cases{
        {"the page", "/album", "galvora.sendPage(tab)", "page", album, site.AlbumPictures(), album},
        {"a picture",
         "/album",
         "galvora.sendPicture(tab, '" + site.Url("/p/3.gif") + "')",
         "picture",
         album,
         {site.Url("/p/3.gif")},
         album},
        {"a link",
         "/album",
         "galvora.sendLink(tab, '" + site.Url("/album-origin") + "')",
         "link",
         site.Url("/album-origin"),
         {},
         album},
        {"a page whose markup asks for the origin alone as Referer", "/album-origin",
         "galvora.sendPage(tab)", "page", site.Url("/album-origin"), site.AlbumPictures(),
         site.Url("/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(QString::fromStdString(record));
        const QJsonObject reply = Send(c.Album, c.Call);
        EXPECT_EQ(reply.value("ok").toBool(), true);
        EXPECT_EQ(reply.value("count").toInt(-1), int(c.Pictures.size()));

        const auto [caller, frame] = Recorded();
        EXPECT_EQ(caller, "chrome-extension://" GALVORA_EXTENSION_ID "/");
        EXPECT_EQ(frame.value("kind").toString().toStdString(), c.Kind);
        EXPECT_EQ(frame.value("page").toString().toStdString(), c.Page);
        EXPECT_EQ(Texts(frame.value("pictures")), c.Pictures);
        EXPECT_EQ(frame.value("referer").toString().toStdString(), c.Referer);
        EXPECT_NE(frame.value("userAgent").toString().indexOf("Chrome"), -1);
        if (c.Kind != "link") {
            EXPECT_EQ(frame.value("title").toString(), QString::fromUtf8("会员相册"));
        }

        // The session cookie although the page's scripts cannot read it, as the browser holds
        // it; the other site's cookie not at all.
        const std::map<std::string, QJsonObject> cookies = CookiesByName(frame.value("cookies"));
        ASSERT_TRUE(cookies.contains("session"));
        const QJsonObject session = cookies.at("session");
        EXPECT_EQ(session.value("value").toString().toStdString(), Session.substr(8));
        EXPECT_EQ(session.value("domain").toString(), "127.0.0.1");
        EXPECT_EQ(session.value("hostOnly").toBool(), true);
        EXPECT_EQ(session.value("httpOnly").toBool(), true);
        EXPECT_EQ(session.value("secure").toBool(), false);
        EXPECT_EQ(session.value("path").toString(), "/");
        EXPECT_EQ(session.value("expires").toDouble(-1), 0.0);
        EXPECT_TRUE(cookies.contains("theme"));
        EXPECT_FALSE(cookies.contains("other"));
        EXPECT_EQ(cookies.size(), 2u);
    }
}

TEST_F(RecordedHandOff, APageOutsideTheWebIsRefusedBeforeTheHost) {
    // A tab showing no web page: nothing is sent, and the caller learns why.
    const Result<QJsonValue> reply = Evaluate(
        "galvora.sendPicture({id: 1, url: 'file:///etc/passwd'}, 'http://127.0.0.1/a.gif')");
    ASSERT_TRUE(reply.Ok()) << reply.FailReason;
    const QJsonObject answer = reply.Value->toObject();
    EXPECT_EQ(answer.value("ok").toBool(true), false);
    EXPECT_EQ(answer.value("error").toString(), "the tab shows no web page");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(record)));
}

// The real host, and a window of this process that takes what it hands on.
class WindowHandOff : public ExtensionHandOff {
protected:
    void SetUp() override {
        OverrideExecutableFolder(folder.path().toStdString() + "/");
        form = std::make_unique<TForm1>();
        ASSERT_TRUE(form->Handoff()->Listening()) << form->Handoff()->FailReason();
        StartBrowser(GALVORA_NATIVE_HOST);
    }
    void TearDown() override {
        EXPECT_TRUE(RunUntil([this] { return galvora_test::NoTransferRuns(*form); }));
        form.reset();
    }

    std::unique_ptr<TForm1> form;
};

TEST_F(WindowHandOff, EveryPictureIsListedAndDownloadsWithTheBrowsersSession) {
    const QJsonObject reply = Send("/album", "galvora.sendPage(tab)");
    EXPECT_EQ(reply.value("ok").toBool(), true) << reply.value("error").toString().toStdString();
    EXPECT_EQ(reply.value("count").toInt(-1), 4);
    EXPECT_EQ(ItemsOf(form->ListBox_imglist), site.AlbumPictures());

    // The pictures answer only with the session cookie, which the page's scripts cannot read,
    // and the album as Referer.
    const std::string saved = folder.path().toStdString() + "/dl/";
    SetText(form->SavePath, folder.path().toStdString() + "/");
    SetText(form->FileName, "dl");
    form->Button6->click(); // "全部"
    form->Button5->click(); // "导入下载列表 ->"
    form->Button14->click();
    ASSERT_TRUE(RunUntil([this] { return galvora_test::NoTransferRuns(*form); }));
    for (const char* name : {"1.gif", "2.gif", "3.gif", "4.gif"})
        EXPECT_EQ(galvora_test::ReadBytes(saved + name), Picture) << name;
    ExpectNoForeignCookie();
}

// The real host with no window running: it starts the program that lies beside it.
class WindowlessHandOff : public ExtensionHandOff {
protected:
    void SetUp() override { StartBrowser(GALVORA_NATIVE_HOST); }
};

// The process that listens on the window's socket, or -1.
pid_t WindowListening() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", InstanceLockFolder().c_str(),
                  HandoffSocketName);
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool found = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    ::close(fd);
    return found ? peer.pid : -1;
}

TEST_F(WindowlessHandOff, TheHostStartsAWindowThatTakesThePage) {
    ASSERT_EQ(WindowListening(), -1);
    const QJsonObject reply = Send("/album", "galvora.sendPage(tab)");
    EXPECT_EQ(reply.value("ok").toBool(), true) << reply.value("error").toString().toStdString();
    EXPECT_EQ(reply.value("count").toInt(-1), 4);
    // The window that was started is still there, listening: found by its socket and ended.
    const pid_t window = WindowListening();
    ASSERT_GT(window, 0);
    EXPECT_NE(window, ::getpid());
    ASSERT_EQ(::kill(window, SIGKILL), 0);
    EXPECT_TRUE(RunUntil(
        [] { return AskWindow(InstanceLockFolder(), "{}", 1000).ErrorNumber == ECONNREFUSED; }));
}

} // namespace
