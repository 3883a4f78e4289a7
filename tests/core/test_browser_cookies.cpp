// A browser's cookies on the program's requests: each sent only to the host and path it
// belongs to (a cookie of another host, an expired one or one that would break its line never),
// nothing of them left on a connection handle for a later request, and carried by a picture's
// transfer, a page load and every page of an album walk.
#include "HTTPGetTestKit.h"
#include "acquire/GetLinks.h"
#include "acquire/PageWalk.h"
#include "http/BrowserCookieLines.h"
#include "http/Exchange.h"

#include <QCoreApplication>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace httpget_test;

namespace {

using Cookies = std::shared_ptr<const http::BrowserCookies>;

http::BrowserCookie Cookie(std::string Name, std::string Value, std::string Domain,
                           std::string Path = "/", bool HostOnly = true) {
    http::BrowserCookie cookie;
    cookie.Name = std::move(Name);
    cookie.Value = std::move(Value);
    cookie.Domain = std::move(Domain);
    cookie.Path = std::move(Path);
    cookie.HostOnly = HostOnly;
    return cookie;
}

// The session of a forum on 127.0.0.1, and cookies that must never go there.
Cookies ForumCookies() {
    http::BrowserCookies cookies;
    http::BrowserCookie session = Cookie("sid", "s1", "127.0.0.1");
    session.HttpOnly = true;
    cookies.push_back(session);
    cookies.push_back(Cookie("area", "m", "127.0.0.1", "/members"));
    cookies.push_back(Cookie("other", "o", "localhost"));
    cookies.push_back(Cookie("cdn", "c", ".img.example", "/", false));
    http::BrowserCookie expired = Cookie("gone", "g", "127.0.0.1");
    expired.Expires = 1000;
    cookies.push_back(expired);
    cookies.push_back(Cookie("bad\nname", "x", "127.0.0.1"));
    return std::make_shared<const http::BrowserCookies>(std::move(cookies));
}

// The cookies a request carried, each "name=value", in any order.
std::set<std::string> CookiesOf(const RawRequest& Request) {
    std::set<std::string> sent;
    const std::string header = Request.Header("Cookie");
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find(';', start);
        if (end == std::string::npos)
            end = header.size();
        std::string part = header.substr(start, end - start);
        part.erase(0, part.find_first_not_of(' '));
        if (!part.empty())
            sent.insert(part);
        start = end + 1;
    }
    return sent;
}

// A site whose /members/ area needs the session cookie; every answer sets a cookie of its own,
// which must stay with the request that got it.
RawHttpServer::Handler MembersSite() {
    return [](const RawRequest& Request, RawConnection& Connection) {
        const bool member = CookiesOf(Request).count("sid=s1") > 0;
        if (Request.Target.starts_with("/members/") && !member) {
            Connection.Send(HttpHead("HTTP/1.1 403 Forbidden", {"Content-Length: 0"}));
            return;
        }
        Connection.Send(
            HttpHead("HTTP/1.1 200 OK", {"Content-Length: 2", "Set-Cookie: served=1; Path=/"}) +
            "ok");
    };
}

TEST(BrowserCookieLines, WriteTheLineLibcurlReads) {
    struct Case {
        http::BrowserCookie cookie;
        std::string line;
    };
    http::BrowserCookie secure = Cookie("s", "v", "Example.org", "/p", false);
    secure.Secure = true;
    secure.HttpOnly = true;
    secure.Expires = 1900000000;
    http::BrowserCookie dotted = Cookie("d", "", ".example.org", "", false);
    const std::vector<Case> cases = {
        {Cookie("sid", "a=b", "forum.example"), "forum.example\tFALSE\t/\tFALSE\t0\tsid\ta=b"},
        {secure, "#HttpOnly_.Example.org\tTRUE\t/p\tTRUE\t1900000000\ts\tv"},
        {dotted, ".example.org\tTRUE\t/\tFALSE\t0\td\t"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(http::BrowserCookieFault(c.cookie), "");
        EXPECT_EQ(http::BrowserCookieLine(c.cookie), c.line);
    }
    EXPECT_EQ(http::BrowserCookieFault(Cookie("a", "b\tc", "x")),
              "the value holds a line break, tab or NUL");
    EXPECT_EQ(http::BrowserCookieFault(Cookie("a", "b", "..")), "the domain is empty");
    EXPECT_EQ(http::BrowserCookieFault(Cookie("a", "b", "#x")), "the domain begins with #");
}

TEST(BrowserCookies, GoOnlyWhereTheyBelong) {
    RawHttpServer server(MembersSite());
    struct Case {
        std::string path;
        std::set<std::string> sent;
    };
    const std::vector<Case> cases = {
        {"/members/a.jpg", {"sid=s1", "area=m"}},
        {"/members", {"sid=s1", "area=m"}},
        {"/public/a.jpg", {"sid=s1"}},
        {"/membersonly/a.jpg", {"sid=s1"}},
    };
    for (const Case& c : cases) {
        PageFetch fetch;
        fetch.Cookies = ForumCookies();
        const Result<std::string> page = fetch.Load(server.Url(c.path), false);
        EXPECT_TRUE(page.Ok()) << c.path << ": " << page.FailReason;
        EXPECT_EQ(CookiesOf(server.Requests().back()), c.sent) << c.path;
    }
}

TEST(BrowserCookies, LeaveNothingForTheNextRequest) {
    RawHttpServer server(MembersSite());
    // One exchange, as a worker thread makes its requests one after another: the handles of
    // the first go back to be used again.
    http::Exchange exchange;
    http::Request withCookies;
    withCookies.Address = server.Url("/members/a.jpg");
    withCookies.Cookies = ForumCookies();
    http::Request without;
    without.Address = server.Url("/members/b.jpg");
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(exchange.Perform(withCookies).How, http::Ending::Complete);
        EXPECT_EQ(exchange.Perform(without).How, http::Ending::Complete);
        // Neither the browser's cookies nor the one the server set come along.
        EXPECT_TRUE(CookiesOf(server.Requests().back()).empty()) << server.Requests().back().Head;
        PageFetch plain;
        (void)plain.Load(server.Url("/public/c.jpg"), false); // only its request is looked at
        EXPECT_FALSE(server.Requests().back().HasHeader("Cookie"));
    }
}

TEST(BrowserCookies, OpenAPicturesDownload) {
    RawHttpServer server(MembersSite());
    for (const bool withCookies : {true, false}) {
        Folder folder;
        THTTPGet component(nullptr);
        component.URL = server.Url("/members/p.jpg");
        component.FileName = folder.Path("p.jpg");
        component.Referer = server.Url("/thread/7");
        if (withCookies)
            component.Cookies = ForumCookies();
        component.WaitThread = true;
        component.StartTransfer();
        EXPECT_EQ(component.FailReason, withCookies ? "" : "HTTP 403");
        const std::set<std::string> expected =
            withCookies ? std::set<std::string>{"sid=s1", "area=m"} : std::set<std::string>{};
        EXPECT_EQ(CookiesOf(server.Requests().back()), expected);
        EXPECT_EQ(server.Requests().back().Header("Referer"), server.Url("/thread/7"));
    }
}

// An album of two pages whose second page, and its picture, are for members only.
RawHttpServer::Handler MembersAlbum(const std::string& Agent) {
    return [Agent](const RawRequest& Request, RawConnection& Connection) {
        const bool member =
            CookiesOf(Request).count("sid=s1") > 0 && Request.Header("User-Agent") == Agent;
        auto page = [&](const std::string& Body) {
            Connection.Send(HttpHead("HTTP/1.1 200 OK",
                                     {"Content-Type: text/html",
                                      ("Content-Length: " + std::to_string(Body.size())).c_str()}) +
                            Body);
        };
        if (Request.Target == "/album/1.html")
            page("<link rel=\"next\" href=\"2.html\"><img src=\"first-one.jpg\">");
        else if (Request.Target == "/album/2.html" && member)
            page("<img src=\"second-two.jpg\">");
        else
            Connection.Send(HttpHead("HTTP/1.1 403 Forbidden", {"Content-Length: 0"}));
    };
}

TEST(BrowserCookies, CarryAnAlbumWalkPastItsFirstPage) {
    const std::string agent = "Mozilla/5.0 (X11; Linux x86_64) Browser/1";
    RawHttpServer server(MembersAlbum(agent));
    const std::string linkedFrom = server.Url("/forum/index.html");
    for (const bool withCookies : {true, false}) {
        FetchedPagesSettings settings;
        settings.Agent = agent;
        if (withCookies)
            settings.Cookies = ForumCookies();
        WalkOptions options;
        options.NextPages = 1;
        options.StartReferer = linkedFrom;
        PageWalk walk(FetchedPages(std::move(settings)), options);
        const WalkResult album = walk.Run({server.Url("/album/1.html")});
        std::vector<std::string> pictures;
        for (const WalkPicture& picture : album.Pictures)
            pictures.push_back(picture.Address);
        if (withCookies) {
            EXPECT_EQ(pictures, (std::vector<std::string>{server.Url("/album/first-one.jpg"),
                                                          server.Url("/album/second-two.jpg")}));
            EXPECT_EQ(album.PagesFailed, 0u);
        } else {
            EXPECT_EQ(pictures, std::vector<std::string>{server.Url("/album/first-one.jpg")});
            EXPECT_EQ(album.PagesFailed, 1u);
        }
        // The start page names the page its link was on; the next page its own start page.
        EXPECT_EQ(server.Requests().at(server.RequestCount() - 2).Header("Referer"), linkedFrom);
        EXPECT_EQ(server.Requests().back().Header("Referer"), server.Url("/album/1.html"));
    }
}

} // namespace
