#pragma once
// What the end-to-end tests of the hand-off share across browsers: the loopback sites (a
// members' site whose pictures need an HttpOnly session cookie and the album's Referer, and
// another site whose cookie must never reach it), and a fixture template that starts a browser
// with the extension from the build tree, with either a host that only records what the
// extension sends or the real host, which hands the page to a window of this process or, with
// none running, starts the program. Browser names the driver (Browser::Driver), where the
// browser is found (Browser::Find()), the host manifest the build makes for it
// (Browser::HostManifest) and the extension's id there (Browser::ExtensionId).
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

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace handoff_e2e {

using namespace std::chrono_literals;
using galvora_test::RawConnection;
using galvora_test::RawHttpServer;
using galvora_test::RawRequest;
using galvora_test::RunUntil;

// Generous: only a stuck browser on a loaded machine comes near it.
constexpr std::chrono::milliseconds Cap = 60s;

inline const std::string Session = "session=members-only-7f3a";
inline const std::string Picture("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                                 "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01"
                                 "\x00\x00\x02\x02\x44\x01\x00;",
                                 43);

inline void Answer(RawConnection& Connection, const std::string& Status,
                   std::initializer_list<std::string_view> Fields, const std::string& Body = {}) {
    std::vector<std::string> all(Fields.begin(), Fields.end());
    all.push_back("Content-Length: " + std::to_string(Body.size()));
    std::string head = "HTTP/1.1 " + Status + "\r\n";
    for (const std::string& field : all)
        head += field + "\r\n";
    Connection.Send(head + "\r\n" + Body);
}

inline bool HasSession(const RawRequest& Request) {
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

inline std::string ReadAll(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The build tree's host manifest Template with its path turned to Host, so that the test runs
// the manifest the package installs, but a host of the build tree.
inline std::string ManifestFor(const char* Template, const std::string& Host) {
    QJsonObject manifest =
        QJsonDocument::fromJson(QByteArray::fromStdString(ReadAll(QString::fromUtf8(Template))))
            .object();
    manifest["path"] = QString::fromStdString(Host);
    return QJsonDocument(manifest).toJson().toStdString();
}

inline std::vector<std::string> Texts(const QJsonValue& Array) {
    std::vector<std::string> texts;
    for (const QJsonValue& value : Array.toArray())
        texts.push_back(value.toString().toStdString());
    return texts;
}

inline std::map<std::string, QJsonObject> CookiesByName(const QJsonValue& Array) {
    std::map<std::string, QJsonObject> cookies;
    for (const QJsonValue& value : Array.toArray())
        cookies[value.toObject().value("name").toString().toStdString()] = value.toObject();
    return cookies;
}

// The cookies of a frame sent from the album: the session cookie although the page's scripts
// cannot read it, as the browser holds it, and the theme; the other site's cookie not at all.
inline void ExpectTheMembersCookiesAlone(const QJsonObject& Frame) {
    const std::map<std::string, QJsonObject> cookies = CookiesByName(Frame.value("cookies"));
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

// Work's result, Work run on a thread of its own while this one runs its events.
template <class Work> auto WhileEventsRun(Work&& Task) {
    auto future = std::async(std::launch::async, std::forward<Work>(Task));
    EXPECT_TRUE(RunUntil([&] { return future.wait_for(0s) == std::future_status::ready; },
                         int(Cap.count())));
    return future.get();
}

// The process that listens on the window's socket, or -1.
inline pid_t WindowListening() {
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

// A browser logged in to the other site, with the host at HostPath for the extension. The
// browser is driven from a thread of its own while this one runs its events, so that a window
// of this process answers the host meanwhile.
template <class Browser> class HandOffTest : public ::testing::Test {
protected:
    void StartBrowser(const std::string& HostPath) {
        const Result<std::string> found = Browser::Find();
        if (!found.Value)
            GTEST_SKIP() << found.FailReason;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(
            browser.AddHostManifest(GALVORA_HOST_NAME, ManifestFor(Browser::HostManifest, HostPath))
                .Ok());
        // On this thread: the browser ends with the thread that started it.
        const Result<void> started =
            browser.Start(*found.Value, GALVORA_EXTENSION_FOLDER, Browser::ExtensionId);
        ASSERT_TRUE(started.Ok()) << started.FailReason;
        const Result<void> opened = WhileEventsRun([&] { return browser.Open(other.Url("/")); });
        ASSERT_TRUE(opened.Ok()) << opened.FailReason;
        ASSERT_TRUE(Evaluate(LoadedTab(other.Url("/"))).Ok());
    }

    // An expression for the loaded tab at Prefix: the extension API's tabs, alike in both
    // browsers.
    static std::string LoadedTab(const std::string& Prefix) {
        return galvora_test::ExtensionBrowser::LoadedTab(Prefix);
    }

    Result<QJsonValue> Evaluate(const std::string& Expression) {
        return WhileEventsRun([&] { return browser.Evaluate(Expression, Cap); });
    }

    // Logs in, lands on Album, calls Call (an expression of the loaded tab `tab`) and returns
    // the host's reply.
    QJsonObject Send(const std::string& Album, const std::string& Call) {
        EXPECT_TRUE(WhileEventsRun([&] { return browser.Open(site.Url("/login")); }).Ok());
        EXPECT_TRUE(Evaluate(LoadedTab(site.Url("/album"))).Ok());
        if (Album != "/album") {
            EXPECT_TRUE(WhileEventsRun([&] { return browser.Open(site.Url(Album)); }).Ok());
        }
        const Result<QJsonValue> reply =
            Evaluate("(async () => { const tab = await " + LoadedTab(site.Url(Album)) +
                     "; return " + Call + "; })()");
        EXPECT_TRUE(reply.Ok()) << reply.FailReason;
        return reply.Value.value_or(QJsonValue()).toObject();
    }

    // No request to the members' site carried the other site's cookie.
    void ExpectNoForeignCookie() const {
        for (const RawRequest& request : site.Server.Requests())
            EXPECT_EQ(request.Header("Cookie").find("other="), std::string::npos) << request.Head;
    }

    // The recording host, which writes to `record`: its arguments (one line, separated by tabs)
    // and the frame it was given.
    void StartRecordingBrowser() {
        record = folder.path().toStdString() + "/frame.json";
        ::setenv("GALVORA_RECORD_TO", record.c_str(), 1);
        StartBrowser(GALVORA_RECORDING_HOST);
    }
    std::pair<std::vector<std::string>, QJsonObject> Recorded() const {
        const std::string text = ReadAll(QString::fromStdString(record));
        const std::size_t line = text.find('\n');
        if (line == std::string::npos)
            return {};
        std::vector<std::string> arguments;
        for (const QString& argument :
             QString::fromStdString(text.substr(0, line)).split('\t', Qt::SkipEmptyParts))
            arguments.push_back(argument.toStdString());
        return {arguments,
                QJsonDocument::fromJson(QByteArray::fromStdString(text.substr(line + 1))).object()};
    }

    // Each menu entry, sent to the recording host, which the browser started with arguments
    // that begin with Caller: the message holds the page, its pictures, the Referer the page
    // sends for them, the browser's User-Agent (which names UserAgentMark) and the members'
    // cookies alone.
    void ExpectEachEntryToSendWhatTheDownloadNeeds(const std::vector<std::string>& Caller,
                                                   const QString& UserAgentMark) {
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
            {"the page", "/album", "galvora.sendPage(tab)", "page", album, site.AlbumPictures(),
             album},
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

            const auto [arguments, frame] = Recorded();
            EXPECT_EQ(
                std::vector<std::string>(
                    arguments.begin(),
                    arguments.begin() + std::ptrdiff_t(std::min(arguments.size(), Caller.size()))),
                Caller);
            EXPECT_EQ(frame.value("kind").toString().toStdString(), c.Kind);
            EXPECT_EQ(frame.value("page").toString().toStdString(), c.Page);
            EXPECT_EQ(Texts(frame.value("pictures")), c.Pictures);
            EXPECT_EQ(frame.value("referer").toString().toStdString(), c.Referer);
            EXPECT_NE(frame.value("userAgent").toString().indexOf(UserAgentMark), -1);
            if (c.Kind != "link") {
                EXPECT_EQ(frame.value("title").toString(), QString::fromUtf8("会员相册"));
            }

            ExpectTheMembersCookiesAlone(frame);
        }
    }

    // The real host and a window of this process that takes what it hands on.
    void StartWindowAndBrowser() {
        OverrideExecutableFolder(folder.path().toStdString() + "/");
        form = std::make_unique<TForm1>();
        ASSERT_TRUE(form->Handoff()->Listening()) << form->Handoff()->FailReason();
        StartBrowser(GALVORA_NATIVE_HOST);
    }
    void EndWindow() {
        if (!form)
            return;
        EXPECT_TRUE(RunUntil([this] { return galvora_test::NoTransferRuns(*form); }));
        form.reset();
    }

    // The album sent from the browser: every picture is listed in the window and downloads,
    // although the pictures answer only with the session cookie, which the page's scripts
    // cannot read, and the album as Referer.
    void ExpectTheAlbumListedAndDownloaded() {
        const QJsonObject reply = Send("/album", "galvora.sendPage(tab)");
        EXPECT_EQ(reply.value("ok").toBool(), true)
            << reply.value("error").toString().toStdString();
        EXPECT_EQ(reply.value("count").toInt(-1), 4);
        // Without them the window would stop at its message box for an empty download list.
        ASSERT_EQ(ItemsOf(form->ListBox_imglist), site.AlbumPictures());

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

    // With no window running, the real host starts the program that lies beside it, which
    // takes the album and stays, listening: found by its socket and ended.
    void ExpectAStartedWindowToTakeTheAlbum() {
        ASSERT_EQ(WindowListening(), -1);
        const QJsonObject reply = Send("/album", "galvora.sendPage(tab)");
        EXPECT_EQ(reply.value("ok").toBool(), true)
            << reply.value("error").toString().toStdString();
        EXPECT_EQ(reply.value("count").toInt(-1), 4);
        const pid_t window = WindowListening();
        ASSERT_GT(window, 0);
        EXPECT_NE(window, ::getpid());
        ASSERT_EQ(::kill(window, SIGKILL), 0);
        EXPECT_TRUE(RunUntil([] {
            return AskWindow(InstanceLockFolder(), "{}", 1000).ErrorNumber == ECONNREFUSED;
        }));
    }

    QTemporaryDir folder;
    std::string record;
    std::unique_ptr<TForm1> form;
    MembersSite site;
    OtherSite other;
    typename Browser::Driver browser; // last: the browser ends before the sites go
};

} // namespace handoff_e2e
