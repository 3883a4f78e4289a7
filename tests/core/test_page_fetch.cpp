// Page loading against a loopback server: bytes as received, header text, error pages, pages
// that cannot be opened, bodies that break off, and the request that is sent.
#include "acquire/GetLinks.h"
#include "acquire/PagePictures.h"

#include "PageServer.h"
#include "RawHttpServer.h"

#include "ClosedPort.h"
#include <cstdlib>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using galvora_test::ClosedPort;

namespace {

using galvora_test::PageServer;
using namespace std::string_literals;

// Short waits so that the time-out cases end quickly; what they show does not depend on the
// length of the wait.
const FetchLimits Short{std::chrono::seconds(2), std::chrono::seconds(1), std::chrono::seconds(0)};

// Content is both the starting value and the result: it is taken by value, handed to GetUrlContent
// to change, and returned. A caller that passes "old" can thus tell content that was replaced from
// content that was left alone.
std::string Fetch(const std::string& Address, bool IncludeHeaders, std::string Content = {},
                  FetchLimits Limits = DefaultFetchLimits()) {
    GetUrlContent(Address, IncludeHeaders, Content, Limits);
    return Content;
}

// Makes n repeatable bytes in which a lost or shifted piece shows. The product alone would repeat
// every 256 bytes; i / 251 moves it on by one every 251, so byte 0 is 0 but byte 256 is 1. The
// whole pattern repeats after 251 * 256 = 64,256 bytes.
std::string Bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7919 + i / 251) % 256);
    return s;
}

TEST(PageFetch, BodyBytesArriveAsSent) {
    PageServer server;
    // The s suffix keeps the zero byte and what follows it; a plain literal would end there.
    // 32,768 is a power of two, so the body can end exactly where a buffer does.
    const std::pair<const char*, std::string> bodies[] = {
        {"/empty", ""},
        {"/binary", "zero\0bytes \xCD\xBC\xC6\xAC \xFF\xFE\x80 \xE4\xB8\xAD"s},
        {"/large", Bytes(200'001)}, // several pieces of any transfer buffer
        {"/exact", Bytes(32'768)},
    };
    for (const auto& [path, body] : bodies)
        server.Serve(path, body, 200, "application/octet-stream");
    for (const auto& [path, body] : bodies) {
        const std::string content = Fetch(server.Url(path), false);
        // The sizes are compared on their own so that a failure prints two numbers; the bytes are
        // compared inside EXPECT_TRUE, which keeps binary data out of the message.
        EXPECT_EQ(content.size(), body.size()) << path;
        EXPECT_TRUE(content == body) << path;

        // With headers: the final response's header text, its blank line, then the body.
        const std::string withHeaders = Fetch(server.Url(path), true);
        const std::size_t end = withHeaders.find("\r\n\r\n");
        // This must end the test: with npos, end + 4 below would wrap round to 3 and the body
        // check would start inside the status line.
        ASSERT_NE(end, std::string::npos) << path;
        EXPECT_TRUE(withHeaders.starts_with("HTTP/1.1 200 OK\r\n")) << path;
        EXPECT_NE(withHeaders.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
                  std::string::npos)
            << path;
        // The first blank line is the end of the header text, so skipping its four bytes leaves
        // the body even if the body holds such a sequence itself.
        EXPECT_TRUE(withHeaders.substr(end + 4) == body) << path;
    }
}

TEST(PageFetch, ErrorPagesAreContent) {
    PageServer server;
    server.Serve("/missing", "<html>no such page</html>", 404);
    server.Serve("/broken", "<html>server error</html>", 500);
    // "old" must be gone afterwards: an error page replaces the earlier content just as a good
    // page does, and is not appended to it.
    EXPECT_EQ(Fetch(server.Url("/missing"), false, "old"), "<html>no such page</html>");
    EXPECT_EQ(Fetch(server.Url("/broken"), false, "old"), "<html>server error</html>");
    EXPECT_TRUE(Fetch(server.Url("/missing"), true).starts_with("HTTP/1.1 404"));
}

TEST(PageFetch, UnopenedAddressLeavesContentAlone) {
    PageServer server;
    server.ServeSilence("/silent");
    server.Serve("/page", "not to be read");
    const int closed = ClosedPort();
    const std::string refused = "http://127.0.0.1:" + std::to_string(closed) + "/";
    // Here a first answer does arrive, the redirect itself. Content must still stay as it was,
    // since the address it leads to refuses the connection.
    server.ServeRedirect("/to-nowhere", refused + "gone");
    // The last address holds a zero byte right after the address of a page that works. Cut at that
    // byte, as a C string would be, it would load "not to be read".
    const std::string addresses[] = {
        refused,                                     // connection refused
        server.Url("/silent"),                       // no answer in time
        server.Url("/to-nowhere"),                   // redirected to where nobody listens
        "http://[::1",                               // malformed
        "",                                          // nothing at all
        "ftp://127.0.0.1:" + std::to_string(closed), // not a web address
        "file:///etc/hostname",                      // local files are not pages
        server.Url("/page") + std::string(1, '\0') + "x",
    };
    for (const auto& address : addresses) {
        // An empty start alone could not tell content left alone from content cleared, so each
        // address is also tried with text already in place.
        for (const char* before : {"", "kept as it was"}) {
            EXPECT_EQ(Fetch(address, false, before, Short), before) << address;
            EXPECT_EQ(Fetch(address, true, before, Short), before) << address;
        }
    }
}

TEST(PageFetch, BrokenOffBodyGivesWhatArrived) {
    PageServer server;
    const std::string head = Bytes(40'000);
    server.ServeCut("/cut", head, 100'000);
    server.ServeCut("/cut-at-once", "", 100'000);
    server.ServeStall("/stall", head, 100'000);
    struct Case {
        std::string path;
        std::string arrived;
    };
    // Of 100,000 announced bytes 40,000 or none arrive. Even with none, "old" must give way to an
    // empty body, because the page was opened; that is the difference from an address that never
    // answers. The stalled body ends when the waits in Short run out.
    const Case cases[] = {{"/cut", head}, {"/cut-at-once", ""}, {"/stall", head}};
    for (const auto& c : cases) {
        EXPECT_TRUE(Fetch(server.Url(c.path), false, "old", Short) == c.arrived) << c.path;
        const std::string withHeaders = Fetch(server.Url(c.path), true, "old", Short);
        EXPECT_TRUE(withHeaders.starts_with("HTTP/1.1 200 OK\r\n")) << c.path;
        // For "/cut-at-once" this means that the result stops right at the blank line, with no
        // trace of "old".
        EXPECT_TRUE(withHeaders.ends_with("\r\n\r\n" + c.arrived)) << c.path;
    }
}

TEST(PageFetch, RedirectsAreFollowedAndOnlyTheFinalAnswerCounts) {
    PageServer server;
    server.Serve("/new", "<p>final page</p>");
    server.ServeRedirect("/old", "/new", 302, "<p>moved</p>");
    // Two hops in a row, /older to /old to /new, the first given as a full address and the second
    // as a path alone, so both forms have to be resolved.
    server.ServeRedirect("/older", server.Url("/old"), 301, "<p>moved for good</p>");
    EXPECT_EQ(Fetch(server.Url("/older"), false), "<p>final page</p>");
    const std::string withHeaders = Fetch(server.Url("/older"), true);
    EXPECT_TRUE(withHeaders.starts_with("HTTP/1.1 200 OK\r\n")) << withHeaders;
    // A Location line could only come from one of the two redirects, so finding it would mean that
    // their header text was kept too.
    EXPECT_EQ(withHeaders.find("Location"), std::string::npos) << withHeaders;
    EXPECT_TRUE(withHeaders.ends_with("\r\n\r\n<p>final page</p>")) << withHeaders;

    // A redirect without a place to go is the answer itself.
    server.ServeRedirect("/nowhere", "", 302, "<p>stay</p>");
    EXPECT_EQ(Fetch(server.Url("/nowhere"), false, "old"), "<p>stay</p>");
}

TEST(PageFetch, SendsOnePlainGetWithTheAgent) {
    PageServer server;
    server.Serve("/p", "x");
    Fetch(server.Url("/p"), false);
    const auto requests = server.Requests();
    // Exactly one request means no probe beforehand and no second try. It has to hold before
    // requests[0] is read.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "GET");
    EXPECT_EQ(requests[0].Path, "/p");
    EXPECT_EQ(requests[0].UserAgent, "Internet Explorer 6.0");
    // No compressed answer is asked for: the bytes come back as the server keeps them.
    EXPECT_EQ(requests[0].AcceptEncoding, "");
}

TEST(PageFetch, ProxyFromTheEnvironment) {
    // The loopback server plays the proxy; the page's own host is never looked up.
    PageServer proxy;
    // The path served is a whole address because a client asks a proxy for the full address, not
    // for the path alone. Names under .invalid never resolve, so this text can only come through
    // the proxy.
    proxy.Serve("http://pages.galvora.invalid/index.html", "<p>through the proxy</p>");
    ::setenv("http_proxy", proxy.Url("").c_str(), 1);
    // The variable is set for this one load and removed before the result is checked. Left in
    // place, it would send later loads in the same process to a proxy that is gone.
    const std::string content = Fetch("http://pages.galvora.invalid/index.html", false, {}, Short);
    ::unsetenv("http_proxy");
    EXPECT_EQ(content, "<p>through the proxy</p>");
}

TEST(PageFetch, AFiftyMegabytePageIsReadToTheEnd) {
    PageServer server;
    std::string page = "<img src=\"http://cdn/first.jpg\">";
    // 50u << 20 is 52,428,800 bytes, the first tag included. The second tag is added behind them,
    // so it is found only if the page is read and searched to its end.
    page.resize(50u << 20, 'x');
    page += "<IMG SRC=\"http://cdn/last.jpg\">";
    server.Serve("/big.html", page);
    EXPECT_EQ(GetImageLinks(server.Url("/big.html")),
              (std::vector<std::string>{"http://cdn/first.jpg", "http://cdn/last.jpg"}));
}

TEST(PageFetch, GetImageLinksLoadsAndExtracts) {
    PageServer server;
    // One relative and one rooted address: the first is resolved against /dir/, the second against
    // the server. The capitals in "Pics/A.jpg" must survive, though the tag's own letter case does
    // not matter.
    server.Serve("/dir/page.html", "<IMG SRC=\"Pics/A.jpg\"><img src=\"/img/b.png\">");
    EXPECT_EQ(GetImageLinks(server.Url("/dir/page.html")),
              (std::vector<std::string>{server.Url("/dir/Pics/A.jpg"), server.Url("/img/b.png")}));
    // A page that cannot be opened gives an empty list, so from this result alone a caller cannot
    // tell it from a page without pictures.
    EXPECT_TRUE(GetImageLinks("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/").empty());
}

TEST(PageFetch, APageComesWithTheEncodingItDeclares) {
    PageServer server;
    // "风景01.jpg" in GBK; the header text must not be taken for the page.
    const std::string img = "<img src=\"\xB7\xE7\xBE\xB0"
                            "01.jpg\">";
    struct Case {
        const char* why;
        std::string contentType;
        std::string body;
        std::string charset;
    };
    // The picture's bytes are GBK in each row, even where the page claims Big5 or nothing. With
    // Extraction::Exact the name is expected back byte for byte, so the charset is only reported
    // and changes nothing in the address.
    const Case cases[] = {
        {"header", "text/html; charset=gbk", img, "GBK"},
        {"meta", "text/html", "<meta charset=big5>" + img, "Big5"},
        {"header over meta", "text/html;charset=GB2312", "<meta charset=big5>" + img, "GB2312"},
        {"nothing", "text/html", img, "UTF-8"},
    };
    for (const Case& c : cases) {
        server.Serve("/p.html", c.body, 200, c.contentType);
        PageFetch fetch;
        const Result<PagePictures> page =
            LoadPagePictures(fetch, server.Url("/p.html"), Extraction::Exact, CaseFreeSet());
        ASSERT_TRUE(page.Value) << c.why;
        // The literal is split before "01.jpg" because a hex escape takes in every hex digit that
        // follows; unsplit, the 0 and 1 would be read as part of \xB0.
        EXPECT_EQ(page.Value->Found, std::vector<std::string>{server.Url("/\xB7\xE7\xBE\xB0"
                                                                         "01.jpg")})
            << c.why;
        EXPECT_EQ(page.Value->Charset, c.charset) << c.why;
    }
    PageFetch fetch;
    const Result<PagePictures> none =
        LoadPagePictures(fetch, "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/",
                         Extraction::Exact, CaseFreeSet());
    EXPECT_FALSE(none.Value);
    EXPECT_FALSE(none.Ok());
}

TEST(PageFetch, APictureIsLeftUnreadWhenAskedTo) {
    struct Case {
        const char* why;
        std::string type; // empty: no Content-Type
        int status;
        bool picture;
    };
    const Case cases[] = {
        {"jpeg", "image/jpeg", 200, true},
        {"any case, parameters", " Image/PNG; q=1", 200, true},
        {"a page", "text/html", 200, false},
        {"no type", "", 200, false},
        {"an error page, whatever its type", "image/png", 404, false},
    };
    // Case i at "/i". A picture's body is announced in full but only its start is sent: a load
    // that went on to read it would end only when the wait for the rest runs out.
    const std::string part = Bytes(1000);
    // The handler uses cases and part by reference. Both are declared before the server and so
    // outlive it; keep that order.
    galvora_test::RawHttpServer server(
        [&](const galvora_test::RawRequest& r, galvora_test::RawConnection& c) {
            // The target is a slash and a row number: "/3" gives 3, the row without a type. The
            // number is not checked against the table, so only the loop below should ask.
            const Case& asked = cases[std::stoul(r.Target.substr(1))];
            const std::size_t length = asked.picture ? 1000000 : part.size();
            // Appended piece by piece: g++ 12 warns wrongly about "literal" + std::string here.
            std::string head = "HTTP/1.1 ";
            head.append(std::to_string(asked.status)).append(" Whatever\r\nContent-Length: ");
            head.append(std::to_string(length)).append("\r\n");
            if (!asked.type.empty())
                head.append("Content-Type: ").append(asked.type).append("\r\n");
            c.Send(head.append("\r\n").append(part));
            if (asked.picture)
                c.Stall();
        });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        PageFetch fetch(Short);
        // Has to be set before Load, which decides from the answer's header whether to read on.
        fetch.StopAtPicture = true;
        const Result<std::string> loaded =
            fetch.Load(server.Url("/").append(std::to_string(i)), false);
        EXPECT_EQ(fetch.AnsweredWithPicture(), c.picture) << c.why;
        EXPECT_EQ(fetch.Status(), c.status) << c.why;
        // A picture left unread still gives a value, an empty string, and the 404 gives both its
        // body and a reason. A missing value would therefore be a failure in each row.
        ASSERT_TRUE(loaded.Value) << c.why;
        EXPECT_TRUE(*loaded.Value == (c.picture ? "" : part)) << c.why;
        // The table knows only the statuses 200 and 404; a row with another one needs its own
        // reason here.
        EXPECT_EQ(loaded.FailReason, c.status == 200 ? "" : "HTTP 404") << c.why;
    }
}

} // namespace
