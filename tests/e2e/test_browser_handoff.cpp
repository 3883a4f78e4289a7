// The hand-off from the browser, end to end: a headless Chromium with the extension from the
// build tree, logged in to a loopback site whose pictures need an HttpOnly session cookie and
// the album's Referer. A menu entry's click is stood in for by calling the entry's function in
// the extension's service worker over the DevTools protocol.
#include "ExtensionBrowser.h"
#include "RawHttpServer.h"
#include "browser/BrowserLocation.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using galvora_test::ExtensionBrowser;
using galvora_test::HttpHead;
using galvora_test::RawConnection;
using galvora_test::RawHttpServer;
using galvora_test::RawRequest;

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

// Chromium logged in to the members' site and to the other site, with the recording host.
class RecordedHandOff : public ::testing::Test {
protected:
    void SetUp() override {
        const Result<std::string> found = FindBrowser();
        if (!found.Value)
            GTEST_SKIP() << found.FailReason;
        ASSERT_TRUE(folder.isValid());
        record = folder.path().toStdString() + "/frame.json";
        ::setenv("GALVORA_RECORD_TO", record.c_str(), 1);
        ASSERT_TRUE(
            browser.AddHostManifest(GALVORA_HOST_NAME, ManifestFor(GALVORA_RECORDING_HOST)).Ok());
        const Result<void> started =
            browser.Start(*found.Value, GALVORA_EXTENSION_FOLDER, GALVORA_EXTENSION_ID);
        ASSERT_TRUE(started.Ok()) << started.FailReason;
        ASSERT_TRUE(browser.Open(other.Url("/")).Ok());
        ASSERT_TRUE(browser.Evaluate(ExtensionBrowser::LoadedTab(other.Url("/")), Cap).Ok());
    }

    // Logs in, lands on Album, calls Call (an expression of the loaded tab `tab`) and returns
    // the host's reply.
    QJsonObject Send(const std::string& Album, const std::string& Call) {
        EXPECT_TRUE(browser.Open(site.Url("/login")).Ok());
        EXPECT_TRUE(browser.Evaluate(ExtensionBrowser::LoadedTab(site.Url("/album")), Cap).Ok());
        if (Album != "/album") {
            EXPECT_TRUE(browser.Open(site.Url(Album)).Ok());
        }
        const Result<QJsonValue> reply = browser.Evaluate(
            "(async () => { const tab = await " + ExtensionBrowser::LoadedTab(site.Url(Album)) +
                "; return " + Call + "; })()",
            Cap);
        EXPECT_TRUE(reply.Ok()) << reply.FailReason;
        return reply.Value.value_or(QJsonValue()).toObject();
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

    QTemporaryDir folder;
    std::string record;
    MembersSite site;
    OtherSite other;
    ExtensionBrowser browser; // last: the browser ends before the sites go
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
    const Result<QJsonValue> reply = browser.Evaluate(
        "galvora.sendPicture({id: 1, url: 'file:///etc/passwd'}, 'http://127.0.0.1/a.gif')", Cap);
    ASSERT_TRUE(reply.Ok()) << reply.FailReason;
    const QJsonObject answer = reply.Value->toObject();
    EXPECT_EQ(answer.value("ok").toBool(true), false);
    EXPECT_EQ(answer.value("error").toString(), "the tab shows no web page");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(record)));
}

} // namespace
