// galvora-get against servers that fail on purpose and then recover: which failures it tries
// again, after how long, and what it says when it gives up; and what a script passes in with
// every request (cookies, header lines, the agent, a pause between requests).
#include "ClosedPort.h"
#include "FileBytes.h"
#include "ProgramRun.h"
#include "RawHttpServer.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using galvora_test::FileContent;
using galvora_test::HttpHead;
using galvora_test::PartialContent;
using galvora_test::PatternBytes;
using galvora_test::RawConnection;
using galvora_test::RawHttpServer;
using galvora_test::RawRequest;
using Clock = std::chrono::steady_clock;

constexpr const char* LastModified = "Tue, 01 Dec 2026 10:00:00 GMT";

// The backoff of a try without Retry-After starts at 20 ms here instead of a second: the cases
// are about which failures are tried again, not about the program's patience.
const bool ShortBackoff = [] { return qputenv("GALVORA_RETRY_FIRST_WAIT_MS", "20"); }();

galvora_test::ProgramRun RunGet(const std::vector<std::string>& Args,
                                const std::string& Input = {}) {
    EXPECT_TRUE(ShortBackoff);
    return galvora_test::RunProgram(QStringLiteral(GALVORA_GET), Args, Input);
}

// An HTTP date Seconds from now, as a server writes it into Retry-After.
std::string HttpDateIn(int Seconds) {
    const std::time_t when = std::time(nullptr) + Seconds;
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

// What the server does with one request of a path.
enum class Act {
    Picture, // the whole picture; a range request gets the rest from where it asks
    Cut,     // the head and the first part of the picture, then the connection closes
    Close,   // the connection closes before anything is sent
    Status,  // a head with the case's status line and fields, no body
};

struct Answer {
    Act What = Act::Picture;
    std::string StatusLine;
    std::vector<std::string> Fields;
};

Answer Do(Act What) {
    return {What, {}, {}};
}

Answer Busy(std::string StatusLine, std::vector<std::string> Fields = {}) {
    return {Act::Status, std::move(StatusLine), std::move(Fields)};
}

// A picture server that answers the n-th request of a path by the n-th answer of its script
// (the last one again when the script has run out), and notes when each request arrived.
class ScriptedServer {
public:
    explicit ScriptedServer(std::map<std::string, std::vector<Answer>> Scripts = {})
        : FScripts(std::move(Scripts)),
          FServer([this](const RawRequest& r, RawConnection& c) { Serve(r, c); }) {}

    std::string Url(const std::string& Path) const { return FServer.Url(Path); }
    std::uint16_t Port() const { return FServer.Port(); }
    std::vector<RawRequest> Requests() const { return FServer.Requests(); }
    static std::string Picture() { return PatternBytes(4000); }
    static constexpr std::size_t CutAt = 1500;

    // When each request arrived, in order of arrival.
    std::vector<Clock::time_point> Arrivals() const {
        std::lock_guard lock(FMutex);
        return FArrivals;
    }
    // The requests of Path (the date stamp aside).
    std::vector<RawRequest> RequestsOf(const std::string& Path) const {
        std::vector<RawRequest> of;
        for (const RawRequest& r : Requests())
            if (PathOf(r) == Path)
                of.push_back(r);
        return of;
    }
    static std::string PathOf(const RawRequest& Request) {
        return Request.Target.substr(0, Request.Target.find('?'));
    }

    std::string Page; // served at /page.html

private:
    void Serve(const RawRequest& r, RawConnection& c) {
        const std::string path = PathOf(r);
        Answer answer;
        {
            std::lock_guard lock(FMutex);
            FArrivals.push_back(Clock::now());
            const int seen = FSeen[path]++;
            const auto script = FScripts.find(path);
            if (script != FScripts.end() && !script->second.empty())
                answer = script->second[std::min<std::size_t>(seen, script->second.size() - 1)];
        }
        if (path == "/page.html") {
            c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(Page.size())}) +
                   Page);
            return;
        }
        const std::string whole = Picture();
        const std::string modified = std::string("Last-Modified: ") + LastModified;
        switch (answer.What) {
        case Act::Status: {
            std::string head = answer.StatusLine + "\r\nContent-Length: 0\r\n";
            for (const std::string& field : answer.Fields)
                head += field + "\r\n";
            c.Send(head + "\r\n");
            return;
        }
        case Act::Close:
            return;
        case Act::Cut:
            c.Send(HttpHead("HTTP/1.1 200 OK",
                            {"Content-Length: " + std::to_string(whole.size()), modified}) +
                   whole.substr(0, CutAt));
            return;
        case Act::Picture:
            break;
        }
        const std::string range = r.Header("Range");
        if (range.starts_with("bytes=")) {
            const std::size_t from = std::stoul(range.substr(6));
            c.Send(PartialContent(whole, from, modified));
        } else {
            c.Send(HttpHead("HTTP/1.1 200 OK",
                            {"Content-Length: " + std::to_string(whole.size()), modified}) +
                   whole);
        }
        c.KeepAlive();
    }

    std::map<std::string, std::vector<Answer>> FScripts;
    mutable std::mutex FMutex;
    std::map<std::string, int> FSeen;
    std::vector<Clock::time_point> FArrivals;
    RawHttpServer FServer; // last: its threads stop before what they use goes away
};

std::string Dir(const QTemporaryDir& Temp) {
    return Temp.path().toStdString() + "/out";
}

} // namespace

// One picture a case, its server's script, and what the run must come to.
TEST(GalvoraGetRetries, TriesAgainWhatMayPassAndNothingElse) {
    const Answer picture = Do(Act::Picture);
    struct Case {
        const char* why;
        std::vector<Answer> script;
        std::vector<std::string> extra; // more arguments
        int status;
        std::size_t requests;
        std::string failure; // the reason on the failure line; empty: the picture arrives
        int leastGapMs;      // between the first two requests, as the server saw them
    };
    const Case cases[] = {
        {"503 with Retry-After in seconds: waits that long, then succeeds",
         {Busy("HTTP/1.1 503 Service Unavailable", {"Retry-After: 1"}), picture},
         {},
         0,
         2,
         "",
         1000},
        {"429 with Retry-After as an HTTP date",
         {Busy("HTTP/1.1 429 Too Many Requests", {"Retry-After: " + HttpDateIn(1)}), picture},
         {},
         0,
         2,
         "",
         0},
        {"a body cut short resumes with a range (head of the second try, then the range)",
         {Do(Act::Cut), picture},
         {},
         0,
         3,
         "",
         0},
        {"a connection closed before the head", {Do(Act::Close), picture}, {}, 0, 2, "", 0},
        {"500, 502, 504 and 408 are tried again, without a wait from the server",
         {Busy("HTTP/1.1 500 Internal Server Error"), Busy("HTTP/1.1 502 Bad Gateway"),
          Busy("HTTP/1.1 504 Gateway Timeout"), Busy("HTTP/1.1 408 Request Timeout"), picture},
         {"--tries", "5"},
         0,
         5,
         "",
         0},
        {"404 is asked once only", {Busy("HTTP/1.1 404 Not Found")}, {}, 1, 1, "HTTP 404", 0},
        {"403 is asked once only too, even with a Retry-After",
         {Busy("HTTP/1.1 403 Forbidden", {"Retry-After: 0"})},
         {},
         1,
         1,
         "HTTP 403",
         0},
        {"an hour-long Retry-After fails at once and says why",
         {Busy("HTTP/1.1 503 Service Unavailable", {"Retry-After: 3600"}), picture},
         {},
         1,
         1,
         "HTTP 503, server asks to wait 3600 s",
         0},
        {"--tries 1: no retry",
         {Busy("HTTP/1.1 503 Service Unavailable"), picture},
         {"--tries", "1"},
         1,
         1,
         "HTTP 503",
         0},
        {"a server busy throughout: every try, then the tries named",
         {Busy("HTTP/1.1 503 Service Unavailable")},
         {},
         1,
         3,
         "HTTP 503 after 3 tries",
         0},
        {"a Retry-After that is neither seconds nor a date: the program's own wait",
         {Busy("HTTP/1.1 503 Service Unavailable", {"Retry-After: soon"}), picture},
         {},
         0,
         2,
         "",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ScriptedServer server({{"/pics/p.jpg", c.script}});
        QTemporaryDir temp;
        const std::string out = Dir(temp);
        const std::string address = server.Url("/pics/p.jpg");
        std::vector<std::string> args = {"-o", out, "--no-blacklist", "-i", "-"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const galvora_test::ProgramRun run = RunGet(args, address + "\n");
        EXPECT_EQ(run.Status, c.status) << run.Err;
        EXPECT_EQ(server.Requests().size(), c.requests) << run.Err;
        if (c.failure.empty()) {
            EXPECT_EQ(FileContent(out + "/p.jpg"), ScriptedServer::Picture());
            EXPECT_FALSE(FileContent(out + "/p.jpg.log")) << "a whole file keeps no journal";
        } else {
            EXPECT_NE(run.Err.find("failed " + address + ": " + c.failure + "\n"),
                      std::string::npos)
                << run.Err;
        }
        if (c.leastGapMs > 0) {
            const std::vector<Clock::time_point> at = server.Arrivals();
            ASSERT_GE(at.size(), 2u);
            EXPECT_GE(at[1] - at[0], std::chrono::milliseconds(c.leastGapMs));
        }
    }
}

TEST(GalvoraGetRetries, ARefusedConnectionIsTriedAgainAndNamesItsTries) {
    QTemporaryDir temp;
    const std::string address =
        "http://127.0.0.1:" + std::to_string(galvora_test::ClosedPort()) + "/pics/p.jpg";
    const galvora_test::ProgramRun run =
        RunGet({"-o", Dir(temp), "--no-blacklist", "-i", "-"}, address + "\n");
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("failed " + address + ": connection refused after 3 tries\n"),
              std::string::npos)
        << run.Err;
}

TEST(GalvoraGetRetries, ACutBodyAsksOnlyForTheRest) {
    ScriptedServer server({{"/pics/p.jpg", {Do(Act::Cut), Do(Act::Picture)}}});
    QTemporaryDir temp;
    const std::string out = Dir(temp);
    const galvora_test::ProgramRun run =
        RunGet({"-o", out, "--no-blacklist", "-i", "-"}, server.Url("/pics/p.jpg") + "\n");
    EXPECT_EQ(run.Status, 0) << run.Err;
    const std::vector<RawRequest> asked = server.Requests();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_FALSE(asked[1].HasHeader("Range")) << "the head tells whether the file is the same";
    EXPECT_TRUE(asked[2].Header("Range").starts_with(
        "bytes=" + std::to_string(ScriptedServer::CutAt) + "-"))
        << asked[2].Head;
    // Where standard error is no terminal, each retry is a line of its own.
    EXPECT_NE(run.Err.find("retrying " + server.Url("/pics/p.jpg") + " in "), std::string::npos)
        << run.Err;
}

namespace {

// galvora-get with its standard error on a terminal (a pseudo-terminal whose other end the
// test reads), standard input and output as RunProgram gives them; what reached the terminal.
std::string RunOnATerminal(const std::vector<std::string>& Args,
                           const QProcessEnvironment& Environment) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(terminal, 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    QStringList list;
    for (const std::string& arg : Args)
        list << QString::fromStdString(arg);
    QProcess process;
    process.setProcessEnvironment(Environment);
    process.setChildProcessModifier([terminal] { ::dup2(terminal, STDERR_FILENO); });
    process.start(QStringLiteral(GALVORA_GET), list);
    EXPECT_TRUE(process.waitForStarted());
    process.closeWriteChannel();
    std::string shown;
    // Read while it runs: a terminal whose reader sleeps would stop the program's writes.
    const auto readAll = [&] {
        char buffer[4096];
        for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, static_cast<std::size_t>(got));
    };
    for (int rounds = 0; rounds < 600 && !process.waitForFinished(100); ++rounds)
        readAll();
    readAll();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << shown;
    ::close(terminal);
    ::close(master);
    return shown;
}

} // namespace

// While a picture waits for its next try and nothing else arrives, the terminal's line says so
// and counts the wait down, instead of showing "0 B/s" as if the run hung.
TEST(GalvoraGetRetries, TheLiveLineCountsDownTheWaitForTheNextTry) {
    struct Case {
        const char* why;
        std::vector<std::string> retryAfter; // the busy answer's Retry-After field, if any
        const char* firstWaitMs;             // the program's own first wait
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"the server's wait",
         {"Retry-After: 2"},
         "20",
         {"waiting 2 s before try 2 of 3 (Retry-After)",
          "waiting 1 s before try 2 of 3 (Retry-After)"}},
        {"the program's own", {}, "1500", {"s before try 2 of 3 (backoff)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ScriptedServer server(
            {{"/pics/p.jpg",
              {Busy("HTTP/1.1 503 Service Unavailable", c.retryAfter), Do(Act::Picture)}}});
        QTemporaryDir temp;
        const std::string list = temp.path().toStdString() + "/list.txt";
        galvora_test::WriteBytes(list, server.Url("/pics/p.jpg") + "\n");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GALVORA_RETRY_FIRST_WAIT_MS"), c.firstWaitMs);
        const std::string shown =
            RunOnATerminal({"-o", Dir(temp), "--no-blacklist", "-i", list}, environment);
        for (const std::string& text : c.said)
            EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
        EXPECT_TRUE(FileContent(Dir(temp) + "/p.jpg") == ScriptedServer::Picture());
    }
}

namespace {

// A run that shares cookies. libcurl (7.88) leaves one small piece of its cookie engine unfreed
// per request in a process that shares cookies (17 bytes, allocated inside libcurl). Under the
// leak checker that one is let through for this run; every other leak still fails it.
galvora_test::ProgramRun RunSharingCookies(const std::vector<std::string>& Args,
                                           const QTemporaryDir& Temp) {
    const QByteArray leakOptions = qgetenv("LSAN_OPTIONS");
    const std::string suppressions = Temp.path().toStdString() + "/lsan.supp";
    galvora_test::WriteBytes(suppressions, "leak:libcurl.so\n");
    qputenv("LSAN_OPTIONS", leakOptions + (leakOptions.isEmpty() ? "" : ":") +
                                QByteArray::fromStdString("suppressions=" + suppressions));
    galvora_test::ProgramRun run = RunGet(Args);
    qputenv("LSAN_OPTIONS", leakOptions);
    return run;
}

} // namespace

// A cookies file that holds no cookie would only show as refusals later (a 403 for every
// picture): it is refused at once, naming the file and the format it should have.
TEST(GalvoraGetRetries, ACookiesFileWithoutACookieIsRefusedNamingTheFormat) {
    struct Case {
        const char* why;
        std::string content;
        bool taken;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"garbage", "garbage here\nmore garbage\n", false},
        {"a browser extension's JSON",
         R"([{"domain": ".example.org", "name": "a", "value": "1", "path": "/"}])", false},
        {"comments only", "# Netscape HTTP Cookie File\n# nothing yet\n\n", false},
        {"expired cookies only", "127.0.0.1\tFALSE\t/\tFALSE\t1000000000\told\t3\n", false},
        {"Netscape", "127.0.0.1\tFALSE\t/\tFALSE\t0\tplain\t1\n", true},
        {"Netscape, an HttpOnly cookie", "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\th\t1\n", true},
        {"Netscape, an empty value", "127.0.0.1\tFALSE\t/\tFALSE\t0\tempty\n", true},
        {"header lines", "Set-Cookie: a=b; domain=127.0.0.1; path=/\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ScriptedServer server; // its page holds no picture
        QTemporaryDir temp;
        const std::string cookies = temp.path().toStdString() + "/cookies.txt";
        galvora_test::WriteBytes(cookies, c.content);
        const galvora_test::ProgramRun run = RunSharingCookies(
            {"-o", Dir(temp), "--no-blacklist", "--cookies", cookies, server.Url("/page.html")},
            temp);
        if (c.taken) {
            EXPECT_EQ(run.Status, 0) << run.Err;
            ASSERT_EQ(server.Requests().size(), 1u);
            EXPECT_FALSE(server.Requests()[0].Header("Cookie").empty());
            continue;
        }
        EXPECT_EQ(run.Status, 2) << run.Err;
        EXPECT_TRUE(run.Err.starts_with("galvora-get: no cookie in the cookies file " + cookies))
            << run.Err;
        EXPECT_NE(run.Err.find("Netscape cookies file"), std::string::npos) << run.Err;
        EXPECT_TRUE(run.Err.ends_with(" (see --help)\n")) << run.Err;
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
        EXPECT_TRUE(server.Requests().empty());
    }
}

TEST(GalvoraGetRetries, CookiesGoOnlyWhereTheirRulesSendThem) {
    ScriptedServer server;
    QTemporaryDir temp;
    const std::string cookies = temp.path().toStdString() + "/cookies.txt";
    // As a browser export writes it: a host cookie, one for a path, one expired, and one for
    // another host.
    const std::string file = "# Netscape HTTP Cookie File\n"
                             "127.0.0.1\tFALSE\t/\tFALSE\t0\tplain\t1\n"
                             "127.0.0.1\tFALSE\t/private\tFALSE\t0\tinner\t2\n"
                             "127.0.0.1\tFALSE\t/\tFALSE\t1000000000\told\t3\n"
                             "example.org\tTRUE\t/\tFALSE\t0\telsewhere\t5\n";
    galvora_test::WriteBytes(cookies, file);
    server.Page =
        "<img src=\"pics/a.jpg\"><img src=\"private/b.jpg\"><img src=\"http://localhost:" +
        std::to_string(server.Port()) + "/c.jpg\">";

    const galvora_test::ProgramRun run = RunSharingCookies(
        {"-o", Dir(temp), "--no-blacklist", "--cookies", cookies, server.Url("/page.html")}, temp);
    EXPECT_EQ(run.Status, 0) << run.Err;
    const std::map<std::string, std::string> expected = {
        {"/page.html", "plain=1"},
        {"/pics/a.jpg", "plain=1"},
        {"/private/b.jpg", "inner=2; plain=1"},
        {"/c.jpg", ""}, // localhost: another host
    };
    for (const auto& [path, cookie] : expected) {
        const std::vector<RawRequest> asked = server.RequestsOf(path);
        ASSERT_EQ(asked.size(), 1u) << path;
        EXPECT_EQ(asked[0].Header("Cookie"), cookie) << path;
    }
    EXPECT_EQ(FileContent(cookies), file) << "the file is read, never written";

    const galvora_test::ProgramRun missing =
        RunGet({"-o", Dir(temp), "--cookies", cookies + ".gone", server.Url("/page.html")});
    EXPECT_EQ(missing.Status, 2);
    EXPECT_NE(missing.Err.find("cannot read the cookies " + cookies + ".gone: "), std::string::npos)
        << missing.Err;
}

TEST(GalvoraGetRetries, HeaderLinesAndTheAgentGoWithPagesAndPictures) {
    ScriptedServer server;
    server.Page = "<img src=\"pics/a.jpg\">";
    QTemporaryDir temp;
    const galvora_test::ProgramRun run =
        RunGet({"-o", Dir(temp), "--no-blacklist", "--header", "X-Token: abc 123", "--header",
                "accept: image/webp", "--header", "Pragma:", "--user-agent", "Scripted/1.0",
                server.Url("/page.html")});
    EXPECT_EQ(run.Status, 0) << run.Err;
    const std::vector<RawRequest> asked = server.Requests();
    ASSERT_EQ(asked.size(), 2u);
    for (const RawRequest& r : asked) {
        SCOPED_TRACE(r.Head);
        EXPECT_EQ(r.Header("X-Token"), "abc 123");
        EXPECT_EQ(r.Header("User-Agent"), "Scripted/1.0");
        // In place of the program's own: one Accept, and none of the fields left out.
        EXPECT_EQ(r.Header("Accept"), "image/webp");
        EXPECT_EQ(r.Head.find("Accept:"), r.Head.rfind("Accept:"));
        EXPECT_FALSE(r.HasHeader("Pragma"));
    }
    EXPECT_EQ(asked[1].Header("Cache-Control"), "no-cache") << "the others stay";
}

TEST(GalvoraGetRetries, WaitSpacesTheRequestsToAHost) {
    ScriptedServer server;
    QTemporaryDir temp;
    std::string list;
    for (const char* name : {"a", "b", "c", "d"})
        list += server.Url("/pics/" + std::string(name) + ".jpg") + "\n";
    const galvora_test::ProgramRun run =
        RunGet({"-o", Dir(temp), "--no-blacklist", "-j", "4", "--wait", "0.3", "-i", "-"}, list);
    EXPECT_EQ(run.Status, 0) << run.Err;
    const std::vector<Clock::time_point> at = server.Arrivals();
    ASSERT_EQ(at.size(), 4u);
    // Counted from the start of one request to the next; a request that opens a connection
    // reaches the server later after its start than one that reuses one, and a busy machine
    // adds its own delays, hence the slack. Without the gap they would come all at once.
    for (std::size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], std::chrono::milliseconds(250)) << "between " << i;
}

TEST(GalvoraGetRetries, RejectsValuesThatMeanNothing) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--tries", "0"},
             {"--tries", "many"},
             {"--wait", "-1"},
             {"--wait", "soon"},
             {"--header", "no colon"},
             {"--header", ": no name"},
             {"--header", "Bad Name: x"},
         }) {
        std::vector<std::string> full = args;
        full.push_back("http://127.0.0.1:9/page.html");
        const galvora_test::ProgramRun run = RunGet(full);
        EXPECT_EQ(run.Status, 2) << args[0] << " " << args[1];
        EXPECT_NE(run.Err.find("(see --help)"), std::string::npos) << run.Err;
    }
}
