// One transfer against a server that answers well or badly: what lands in the target and the
// journal, which events arrive, and what the server was asked.
#include "HTTPGetTestKit.h"
#include "transfer/HTTPGet.h"

#include "FolderListing.h"
#include "system/SafeSave.h"

#include "ClosedPort.h"
#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace httpget_test;

using galvora_test::ClosedPort;

namespace {

// The byte counts written out in the cases below ("Content-Length: 3000", "bytes=1000-3000", the
// Total and To fields) are tied to this size. Changing it means changing them as well. At no more
// than 1025 bytes per report, the body needs at least three reports.
const std::string Body = PatternBytes(3000);
const std::string Date = "Wed, 21 Oct 2015 07:28:00 GMT";
// The date as the journal holds it, ending in CRLF. DateField carries the same date as a response
// field, so a journal laid down with DateLine matches an answer that has DateField.
const std::string DateLine = Date + "\r\n";
const std::string DateField = "Last-Modified: " + Date;

// The range is half-open, while Content-Range names its last byte. Slice(1000, 3000) is therefore
// the body of an answer marked "bytes 1000-2999/3000". To must not be less than From, because the
// subtraction is unsigned and would wrap to a huge length.
std::string Slice(std::size_t From, std::size_t To) {
    return Body.substr(From, To - From);
}

std::string Ok(std::initializer_list<std::string_view> Fields) {
    return HttpHead("HTTP/1.1 200 OK", Fields);
}

// A short, complete answer to any request.
void AnswerOk(const RawRequest&, RawConnection& Connection) {
    // The length matches the two bytes sent, so a client that gets this far ends in success. Tests
    // that expect no request at all can use the same handler and check the server's counters.
    Connection.Send(Ok({"Content-Length: 2", "Connection: close"}) + "ok");
}

// Lays down the target and its journal as a case has them before the transfer.
void LayDown(const std::string& Target, const std::optional<std::string>& TargetBytes,
             const std::optional<std::string>& JournalBytes) {
    // An empty optional leaves the file absent, while an empty string creates a file of no bytes.
    // The difference matters for the journal: the case with JournalBefore = "" expects a date to
    // be stored, the same answer without a journal expects none.
    if (TargetBytes)
        WriteBytes(Target, *TargetBytes);
    // The journal's name is the target's full name with ".log" added, so p.jpg goes with
    // p.jpg.log.
    if (JournalBytes)
        WriteBytes(Target + ".log", *JournalBytes);
}

struct Answer {
    std::string Bytes;
    bool Stall = false; // after the bytes, hold the connection open until the client leaves
};

// Cases fill this with designated initializers, which must follow the order of the fields here.
// What a case leaves out keeps its default, and the defaults describe a failure after one request
// that leaves neither target nor journal and reports nothing.
struct TransferCase {
    const char* Name;
    std::vector<Answer> Answers; // by request, in order
    // Here and in the three fields like it, nullopt means that the file does not exist, which is
    // not the same as an empty file.
    std::optional<std::string> TargetBefore = std::nullopt;
    std::optional<std::string> JournalBefore = std::nullopt;
    std::string PostQuery = "";
    // Expected
    bool Success = false;
    std::optional<std::string> TargetAfter = std::nullopt;
    std::optional<std::string> JournalAfter = std::nullopt;
    // Each request the server receives counts, so a followed redirect or a second request for the
    // remaining bytes makes it two.
    int Requests = 1;
    std::string Range = ""; // RANGE of the last request; empty: none was sent
    // It stays 0 where the server gives no length, as with a chunked body: the target then gets
    // all 3000 bytes while reports and outcome still carry 0.
    int Total = 0;          // TotalSize of every report, FileSize of the outcome
    // For a resumed transfer this is the size of the target already there, since reports count the
    // bytes in the file and not the bytes received. With 1000 bytes on disk the first report lies
    // between 1001 and 2025.
    int From = 0;           // progress starts after this many bytes
    int To = 0;             // and ends here (== From: no report at all)
    std::string LastTarget = "/p.jpg";
};

// Handler that plays the case's answers in the order the requests arrive.
RawHttpServer::Handler Play(const std::vector<Answer>& Answers) {
    // The answers are held by reference, so the vector must outlive the server that gets this
    // handler. RunCase passes the vector of a case that stays in its table for the whole run.
    return [&Answers](const RawRequest& Request, RawConnection& Connection) {
        // A request beyond the planned answers gets no bytes back. It still shows up in RunCase,
        // where the number of requests is compared with the expected one.
        if (Request.Index >= static_cast<int>(Answers.size()))
            return;
        const Answer& answer = Answers[Request.Index];
        Connection.Send(answer.Bytes);
        if (answer.Stall)
            Connection.Stall();
    };
}

// Checks the reports as a chain from From to To: each must advance by 1 to 1025 bytes and the last
// must land exactly on To. Together these rule out repeated, backward and missing counts without
// fixing how the network splits the body.
void CheckProgress(const std::vector<Progress>& Reports, const THTTPGet& Component, int Total,
                   int From, int To) {
    if (To == From) {
        EXPECT_TRUE(Reports.empty());
        return;
    }
    // The assertion leaves the function when there are no reports, which keeps the call of back()
    // at the end valid. The minimum that follows is a division rounded up: 3000 bytes give (3000 +
    // 1024) / 1025 = 3 reports, and the 2000 bytes from 1000 to 3000 give 2.
    ASSERT_FALSE(Reports.empty());
    // One report per piece of at most 1025 bytes, each counting the bytes in the file so far.
    EXPECT_GE(Reports.size(), static_cast<std::size_t>((To - From + 1024) / 1025));
    // Starting at From instead of 0 makes the first step of a resumed transfer obey the same
    // 1025-byte limit as the later ones.
    int previous = From;
    for (const auto& report : Reports) {
        EXPECT_EQ(report.TotalSize, Total);
        EXPECT_GE(report.Readed - previous, 1);
        EXPECT_LE(report.Readed - previous, 1025);
        // The worker reports, not the component.
        EXPECT_NE(report.Sender, &Component);
        EXPECT_TRUE(report.FromWorker);
        previous = report.Readed;
    }
    EXPECT_EQ(Reports.back().Readed, To);
}

// Runs one transfer of Url into Target to its end, with its events recorded.
void RunToEnd(THTTPGet& Component, Recorder& Events, const std::string& Url,
              const std::string& Target) {
    // The recorder has to be attached before the start, because a running transfer keeps the
    // progress handler it started with.
    Events.Attach(Component);
    Component.URL = Url;
    Component.FileName = Target;
    // With this set, StartTransfer returns only after the outcome has been delivered, so callers
    // can check events and files straight away.
    Component.WaitThread = true;
    Component.StartTransfer();
}

// Plays one case from start to end: lay down the files, serve the planned answers, run the
// transfer, then check the component, the events, the two files and finally what the server was
// asked. Each call has its own folder and server, so no case sees another's files or requests.
void RunCase(const TransferCase& Case) {
    SCOPED_TRACE(Case.Name);
    Folder folder;
    const std::string target = folder.Path("p.jpg");
    const std::string journal = target + ".log";
    // The files must be in place before the transfer starts, since the stored date and the
    // target's size decide whether a range is asked for.
    LayDown(target, Case.TargetBefore, Case.JournalBefore);

    RawHttpServer server(Play(Case.Answers));
    THTTPGet component(nullptr);
    Recorder events;
    component.PostQuery = Case.PostQuery;
    RunToEnd(component, events, server.Url("/p.jpg"), target);

    // The component must already have let go of its worker when the waiting start returns.
    EXPECT_EQ(component.Worker, nullptr);
    EXPECT_EQ(component.Success, Case.Success);
    EXPECT_EQ(events.Outcomes(), 1);
    EXPECT_EQ(events.OutcomeSender, &component);
    if (Case.Success) {
        EXPECT_EQ(events.DoneFile, 1);
        EXPECT_EQ(events.DoneFileName, target);
        // The size handed to the outcome handler is the announced total and not the size on disk,
        // so a body without a length ends with 0 here.
        EXPECT_EQ(events.DoneFileSize, Case.Total);
    } else {
        EXPECT_EQ(events.Errors, 1);
    }
    EXPECT_TRUE(SameContent(FileContent(target), Case.TargetAfter)) << "target";
    // Both sides are optionals, so a case that expects no journal also fails when an empty one is
    // left behind.
    EXPECT_EQ(FileContent(journal), Case.JournalAfter);
    CheckProgress(events.Reports, component, Case.Total, Case.From, Case.To);

    // The server is stopped before its list is read, so that the number of requests compared below
    // is final.
    server.Stop();
    const auto requests = server.Requests();
    // Leaving here on a wrong count also protects front() and back() below, as every case expects
    // at least one request.
    ASSERT_EQ(static_cast<int>(requests.size()), Case.Requests);
    for (const auto& request : requests) {
        // The loop covers the range request too: a transfer that posts must post its query again
        // when it asks for the rest, and must not fall back to GET.
        if (Case.PostQuery.empty()) {
            EXPECT_EQ(request.Method, "GET");
            EXPECT_FALSE(request.HasHeader("Content-Type"));
        } else {
            EXPECT_EQ(request.Method, "POST");
            EXPECT_EQ(request.Body, Case.PostQuery);
            EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
        }
    }
    // The first request must go out without a range even when a target and a journal exist. Only
    // its answer tells the date and the length that decide whether the rest can be asked for.
    EXPECT_FALSE(requests.front().HasHeader("Range"));
    // In a case with one request this looks at the same request as the line above, and the
    // expected value is then empty.
    EXPECT_EQ(requests.back().Header("Range"), Case.Range);
    EXPECT_EQ(requests.back().Target, Case.LastTarget);
}

TEST(Transfer, AnswersOfTheServer) {
    const std::string length = "Content-Length: 3000";
    const std::string close = "Connection: close";
    const std::string partialRange = "HTTP/1.1 206 Partial Content";
    // A complete chunked body ends with the closing chunk "0\r\n\r\n", which is five bytes long.
    // The case that drops the last five bytes therefore sends both 700-byte chunks whole and
    // leaves out just the end mark: 1400 bytes are kept, yet the transfer fails.
    const std::string chunkedCut = ChunkedBody(Slice(0, 1400), 700);
    // The value is 300 characters long and is not stored: the case that sends it expects a
    // complete target and no journal.
    const std::string longDate = "Last-Modified: " + std::string(300, 'x');

    // Resuming takes two requests. With 1000 bytes on disk and a journal line equal to the first
    // answer's date, the second request asks for "bytes=1000-3000", where the upper number is the
    // announced total and not the last index. A 206 that starts at 1000 is appended, and one that
    // starts elsewhere is refused. A 200 replaces the file. A 416 is a success only if the file
    // already has the announced size, as with "bytes=3000-3000". Failed range requests leave
    // target and journal as they were.
    const TransferCase cases[] = {
        {.Name = "200 with a length",
         .Answers = {{Ok({length, close}) + Body}},
         .Success = true,
         .TargetAfter = Body,
         .Total = 3000,
         .To = 3000},
        {.Name = "a new file that arrives whole in its first block needs no journal",
         .Answers = {{Ok({length, DateField, close}) + Body}},
         .Success = true,
         .TargetAfter = Body,
         .Total = 3000,
         .To = 3000},
        {.Name = "a Last-Modified value is kept in the journal",
         .Answers = {{Ok({length, DateField, close}) + Body}},
         .JournalBefore = "",
         .Success = true,
         .TargetAfter = Body,
         .JournalAfter = DateLine,
         .Total = 3000,
         .To = 3000},
        {.Name = "404 creates nothing",
         .Answers = {{HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 9", DateField, close}) +
                      "not found"}},
         .Success = false},
        {.Name = "500 leaves an earlier target and journal alone",
         .Answers = {{HttpHead("HTTP/1.1 500 Internal Server Error",
                               {"Content-Length: 5", DateField, close}) +
                      "oops!"}},
         .TargetBefore = "abc",
         .JournalBefore = "Mon, 01 Jan 2001 00:00:00 GMT\r\n",
         .Success = false,
         .TargetAfter = "abc",
         .JournalAfter = "Mon, 01 Jan 2001 00:00:00 GMT\r\n"},
        {.Name = "no length, the server closes at the end",
         .Answers = {{Ok({close}) + Body}},
         .Success = true,
         .TargetAfter = Body,
         .To = 3000},
        {.Name = "chunked",
         .Answers = {{Ok({"Transfer-Encoding: chunked", close}) + ChunkedBody(Body, 700)}},
         .Success = true,
         .TargetAfter = Body,
         .To = 3000},
        {.Name = "chunked body cut short",
         .Answers = {{Ok({"Transfer-Encoding: chunked", close}) +
                      chunkedCut.substr(0, chunkedCut.size() - 5)}},
         .Success = false,
         .TargetAfter = Slice(0, 1400),
         .To = 1400},
        {.Name = "shorter body than announced",
         .Answers = {{Ok({length, DateField, close}) + Slice(0, 1800)}},
         .Success = false,
         .TargetAfter = Slice(0, 1800),
         .JournalAfter = DateLine,
         .Total = 3000,
         .To = 1800},
        {.Name = "longer body than announced",
         .Answers = {{Ok({"Content-Length: 2000", close}) + Body}},
         .Success = true,
         .TargetAfter = Slice(0, 2000),
         .Total = 2000,
         .To = 2000},
        {.Name = "a length beyond 32 bits",
         .Answers = {{Ok({"Content-Length: 3000000000", DateField, close}) + Body}},
         .Success = false},
        {.Name = "empty body",
         .Answers = {{Ok({"Content-Length: 0", close})}},
         .Success = true,
         .TargetAfter = ""},
        {.Name = "an overlong Last-Modified value counts as none",
         .Answers = {{Ok({length, longDate, close}) + Body}},
         .Success = true,
         .TargetAfter = Body,
         .Total = 3000,
         .To = 3000},
        {.Name = "unchanged date: the rest is asked for and appended",
         .Answers = {{Ok({length, DateField, close}) + Body},
                     {HttpHead(partialRange, {"Content-Range: bytes 1000-2999/3000",
                                              "Content-Length: 2000", close}) +
                      Slice(1000, 3000)}},
         .TargetBefore = Slice(0, 1000),
         .JournalBefore = DateLine,
         .Success = true,
         .TargetAfter = Body,
         .JournalAfter = DateLine,
         .Requests = 2,
         .Range = "bytes=1000-3000",
         .Total = 3000,
         .From = 1000,
         .To = 3000},
        {.Name = "changed date: the target is written afresh",
         .Answers = {{Ok({length, DateField, close}) + Body}},
         .TargetBefore = "stale",
         .JournalBefore = "Thu, 01 Jan 1970 00:00:00 GMT\r\n",
         .Success = true,
         .TargetAfter = Body,
         .JournalAfter = DateLine,
         .Total = 3000,
         .To = 3000},
        {.Name = "a date that differs only in letter case is a changed date",
         .Answers = {{Ok({length, DateField, close}) + Body}},
         .TargetBefore = Slice(0, 1000),
         .JournalBefore = "WED, 21 OCT 2015 07:28:00 GMT\r\n",
         .Success = true,
         .TargetAfter = Body,
         .JournalAfter = DateLine,
         .Total = 3000,
         .To = 3000},
        {.Name = "no date while a journal exists: afresh, the journal stays",
         .Answers = {{Ok({length, close}) + Body}},
         .TargetBefore = Slice(0, 1000),
         .JournalBefore = DateLine,
         .Success = true,
         .TargetAfter = Body,
         .JournalAfter = DateLine,
         .Total = 3000,
         .To = 3000},
        {.Name = "a journal whose first line is empty holds no date",
         .Answers = {{Ok({length, DateField, close}) + Body}},
         .TargetBefore = Slice(0, 1000),
         .JournalBefore = "\r\n" + DateLine,
         .Success = true,
         .TargetAfter = Body,
         .JournalAfter = DateLine,
         .Total = 3000,
         .To = 3000},
        {.Name = "a journal without its target",
         .Answers = {{Ok({length, DateField, close}) + Body}},
         .JournalBefore = DateLine,
         .Success = true,
         .TargetAfter = Body,
         .JournalAfter = DateLine,
         .Total = 3000,
         .To = 3000},
        {.Name = "206 that starts elsewhere is not written",
         .Answers = {{Ok({length, DateField, close}) + Body},
                     {HttpHead(partialRange, {"Content-Range: bytes 0-2999/3000",
                                              "Content-Length: 3000", close}) +
                      Body}},
         .TargetBefore = Slice(0, 1000),
         .JournalBefore = DateLine,
         .Success = false,
         .TargetAfter = Slice(0, 1000),
         .JournalAfter = DateLine,
         .Requests = 2,
         .Range = "bytes=1000-3000",
         .Total = 3000,
         .From = 1000,
         .To = 1000},
        {.Name = "200 to a range request: the whole body afresh",
         .Answers = {{Ok({length, DateField, close}) + Body}, {Ok({length, close}) + Body}},
         .TargetBefore = std::string(1000, 'x'),
         .JournalBefore = DateLine,
         .Success = true,
         .TargetAfter = Body,
         .JournalAfter = DateLine,
         .Requests = 2,
         .Range = "bytes=1000-3000",
         .Total = 3000,
         .To = 3000},
        {.Name = "416 on a complete file",
         .Answers = {{Ok({length, DateField, close}) + Body},
                     {HttpHead("HTTP/1.1 416 Range Not Satisfiable",
                               {"Content-Range: bytes */3000", "Content-Length: 0", close})}},
         .TargetBefore = Body,
         .JournalBefore = DateLine,
         .Success = true,
         .TargetAfter = Body,
         .JournalAfter = DateLine,
         .Requests = 2,
         .Range = "bytes=3000-3000",
         .Total = 3000,
         .From = 3000,
         .To = 3000},
        {.Name = "416 on a file shorter than announced",
         .Answers = {{Ok({length, DateField, close}) + Body},
                     {HttpHead("HTTP/1.1 416 Range Not Satisfiable",
                               {"Content-Range: bytes */3000", "Content-Length: 0", close})}},
         .TargetBefore = Slice(0, 1000),
         .JournalBefore = DateLine,
         .Success = false,
         .TargetAfter = Slice(0, 1000),
         .JournalAfter = DateLine,
         .Requests = 2,
         .Range = "bytes=1000-3000",
         .Total = 3000,
         .From = 1000,
         .To = 1000},
        {.Name = "an error answer to a range request",
         .Answers = {{Ok({length, DateField, close}) + Body},
                     {HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 3", close}) + "nope"}},
         .TargetBefore = Slice(0, 1000),
         .JournalBefore = DateLine,
         .Success = false,
         .TargetAfter = Slice(0, 1000),
         .JournalAfter = DateLine,
         .Requests = 2,
         .Range = "bytes=1000-3000",
         .Total = 3000,
         .From = 1000,
         .To = 1000},
        {.Name = "a redirect is followed",
         .Answers = {{HttpHead("HTTP/1.1 302 Found",
                               {"Location: /moved.jpg", "Content-Length: 7", close}) +
                      "go away"},
                     {Ok({length, close}) + Body}},
         .Success = true,
         .TargetAfter = Body,
         .Requests = 2,
         .Total = 3000,
         .To = 3000,
         .LastTarget = "/moved.jpg"},
        {.Name = "a redirect to an error page",
         .Answers = {{HttpHead("HTTP/1.1 301 Moved Permanently",
                               {"Location: /gone.jpg", "Content-Length: 0", close})},
                     {HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 4", close}) + "gone"}},
         .TargetBefore = "abc",
         .Success = false,
         .TargetAfter = "abc",
         .Requests = 2,
         .LastTarget = "/gone.jpg"},
        {.Name = "a POST",
         .Answers = {{Ok({length, close}) + Body}},
         .PostQuery = "a=1&b=%E4%B8%AD",
         .Success = true,
         .TargetAfter = Body,
         .Total = 3000,
         .To = 3000},
        {.Name = "a POST that resumes posts again",
         .Answers = {{Ok({length, DateField, close}) + Body},
                     {HttpHead(partialRange, {"Content-Range: bytes 2500-2999/3000",
                                              "Content-Length: 500", close}) +
                      Slice(2500, 3000)}},
         .TargetBefore = Slice(0, 2500),
         .JournalBefore = DateLine,
         .PostQuery = "q=1",
         .Success = true,
         .TargetAfter = Body,
         .JournalAfter = DateLine,
         .Requests = 2,
         .Range = "bytes=2500-3000",
         .Total = 3000,
         .From = 2500,
         .To = 3000},
    };
    // An assertion that fails inside RunCase leaves that call alone, so the remaining cases still
    // run.
    for (const auto& c : cases)
        RunCase(c);
}

// ---- the request on the wire ----

struct HeadCase {
    const char* Name;
    // Runs on a fresh component before its URL, FileName and WaitThread are set by the test, so a
    // value given to one of those three here would be overwritten.
    std::function<void(THTTPGet&)> Setup;
    // It may hold raw bytes written as hex escapes. Such an escape swallows every hex digit after
    // it, so the character that follows one must not be a hex digit.
    const char* Path;
    std::string Expected; // "{host}" stands for 127.0.0.1:<port>
};

// The whole request head is compared byte for byte, so the order of the fields, their spelling and
// the absence of any further field are all part of what is checked. A field added to the request
// on purpose has to be added to the expected texts here.
TEST(Transfer, RequestHeadOnTheWire) {
    const HeadCase cases[] = {
        {"the component's defaults", [](THTTPGet&) {}, "/p.jpg",
         "GET /p.jpg HTTP/1.1\r\nHost: {host}\r\nUser-Agent: Quillmar HTTPGet\r\n"
         "Accept: */*\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n\r\n"},
        {"no agent, cache allowed, a referrer, other accepted types",
         [](THTTPGet& c) {
             // An empty agent drops the User-Agent field altogether; it is not sent with an empty
             // value.
             c.Agent.clear();
             c.UseCache = true;
             c.Referer = "http://example.com/page.html";
             c.AcceptTypes = "image/gif, image/jpeg, */*";
         },
         "/p.jpg",
         "GET /p.jpg HTTP/1.1\r\nHost: {host}\r\nReferer: http://example.com/page.html\r\n"
         "Accept: image/gif, image/jpeg, */*\r\n\r\n"},
        {"a POST", [](THTTPGet& c) { c.PostQuery = "a=1"; }, "/p.jpg",
         "POST /p.jpg HTTP/1.1\r\nHost: {host}\r\nUser-Agent: Quillmar HTTPGet\r\n"
         "Accept: */*\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\n"},
        {"credentials",
         [](THTTPGet& c) {
             // The pair goes out as the Base64 form of "user:secret", which is dXNlcjpzZWNyZXQ=.
             // It is sent with the first request, without waiting for a 401, as the single request
             // counted below shows.
             c.UserName = "user";
             c.Password = "secret";
         },
         "/p.jpg",
         "GET /p.jpg HTTP/1.1\r\nHost: {host}\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n"
         "User-Agent: Quillmar HTTPGet\r\nAccept: */*\r\nCache-Control: no-cache\r\n"
         "Pragma: no-cache\r\n\r\n"},
        // Bytes outside printable ASCII are percent-encoded; everything else, "%" and dot
        // segments included, goes out as written.
        {"unsafe bytes in the address", [](THTTPGet&) {},
         "/\xCD\xBC\xC6\xAC/a b\t.jpg/../x%41.jpg?\xE4=1&20240101",
         "GET /%CD%BC%C6%AC/a%20b%09.jpg/../x%41.jpg?%E4=1&20240101 HTTP/1.1\r\nHost: {host}\r\n"
         "User-Agent: Quillmar HTTPGet\r\nAccept: */*\r\nCache-Control: no-cache\r\n"
         "Pragma: no-cache\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Folder folder;
        RawHttpServer server(AnswerOk);
        THTTPGet component(nullptr);
        c.Setup(component);
        component.URL = server.Url(c.Path);
        component.FileName = folder.Path("p.jpg");
        component.WaitThread = true;
        component.StartTransfer();
        EXPECT_TRUE(component.Success);
        server.Stop();
        // Guards the access to the first request further down, and shows that a plain transfer
        // asks once.
        ASSERT_EQ(server.RequestCount(), 1u);
        std::string expected = c.Expected;
        // The port is known only once the server runs, so the placeholder is filled in here; 6 is
        // the length of "{host}". Each expected text must contain it, because replace throws when
        // find has come back empty-handed.
        expected.replace(expected.find("{host}"), 6, "127.0.0.1:" + std::to_string(server.Port()));
        EXPECT_EQ(server.Requests()[0].Head, expected);
    }
}

// ---- stalls, cancelled ----

struct StallCase {
    const char* Name;
    std::string Sent; // before the server stalls
    // The count must be one that a report reaches exactly. The first case sends 1500 bytes before
    // it stalls, so its last report reads 1500.
    int WaitForBytes; // cancel once this many bytes have been reported (0: once asked)
    // The cases fill these by position: first the two files as they are before the transfer, then
    // the same two as they must be after it.
    std::optional<std::string> TargetBefore, JournalBefore, TargetAfter, JournalAfter;
};

// Cancels a transfer whose server has gone quiet, once in the middle of the body and once before
// any answer. What was received stays in the target with its journal, and files from before stay
// untouched if no answer came.
TEST(Transfer, CancelledStall) {
    const StallCase cases[] = {
        {"stall in the middle of the body",
         Ok({"Content-Length: 3000", DateField}) + Slice(0, 1500), 1500, std::nullopt, std::nullopt,
         Slice(0, 1500), DateLine},
        {"stall before any answer", "", 0, "abc", "Mon, 01 Jan 2001 00:00:00 GMT\r\n", "abc",
         "Mon, 01 Jan 2001 00:00:00 GMT\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Folder folder;
        const std::string target = folder.Path("p.jpg");
        LayDown(target, c.TargetBefore, c.JournalBefore);
        // The case is held by reference, which is sound because the table outlives the server. In
        // the second case Sent is empty, so the client gets no byte of an answer.
        RawHttpServer server([&c](const RawRequest&, RawConnection& Connection) {
            Connection.Send(c.Sent);
            Connection.Stall();
        });
        THTTPGet component(nullptr);
        Recorder events;
        events.Attach(component);
        component.URL = server.Url("/p.jpg");
        component.FileName = target;
        // WaitThread is left off here: a waiting start would not return while the server stalls,
        // and the test could not go on to cancel.
        component.StartTransfer();
        // The wait also runs the main thread's events, without which no report would arrive. The
        // check for an empty list comes first, since back() needs at least one report.
        ASSERT_TRUE(RunUntil([&] {
            return c.WaitForBytes == 0
                       ? server.RequestCount() == 1
                       : !events.Reports.empty() && events.Reports.back().Readed == c.WaitForBytes;
        }));
        // What has been reported reaches the disk while the server is silent (the worker
        // writes it out right after the reports of a block that the network paused after).
        EXPECT_TRUE(RunUntil([&] { return SameContent(FileContent(target), c.TargetAfter); }))
            << "during the stall";
        component.CancelTransfer();
        // Cancelling only asks for the end. The outcome arrives later through the event loop, so
        // the checks below must wait for it.
        ASSERT_TRUE(RunUntil([&] { return events.Outcomes() == 1; }));
        EXPECT_EQ(events.Errors, 1);
        EXPECT_FALSE(component.Success);
        EXPECT_EQ(component.Worker, nullptr);
        EXPECT_TRUE(SameContent(FileContent(target), c.TargetAfter));
        EXPECT_EQ(FileContent(target + ".log"), c.JournalAfter);
    }
}

// ---- what the folder sees ----

// The names made and removed in a folder while it is watched, in order: "+name", "-name".
class FolderWatch {
public:
    // The descriptor is non-blocking so that Seen can stop when the queue is empty instead of
    // waiting for more. Moves into the folder are watched along with creations, so a file that is
    // renamed into place is noticed too. Writes are not watched, only names.
    explicit FolderWatch(const std::string& Path) : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(FFd, Path.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO);
    }
    ~FolderWatch() { ::close(FFd); }
    // Reading takes the events out of the queue, so a second call gives only what happened since
    // the first.
    std::vector<std::string> Seen() {
        std::vector<std::string> seen;
        // The kernel places event records of varying length one after another in this buffer. It
        // needs the alignment of inotify_event because the records are read in place through a
        // cast pointer.
        alignas(inotify_event) char buffer[8192];
        // One read can return several events, and the loop goes on until a read yields nothing. On
        // an empty queue that is an error result of -1, which ends it as well.
        for (ssize_t got; (got = ::read(FFd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The name is taken as a C string, because len also counts the zero bytes that pad
                // it.
                seen.push_back(
                    std::string(event->mask & IN_DELETE ? "-" : "+").append(event->name));
                // The step is the fixed header plus len, padding included. Stepping by the length
                // of the name would land in the middle of a record.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return seen;
    }

private:
    int FFd;
};

// No half file is ever without its journal: a new file that arrives whole in the first block
// is named only once it is whole, and needs none; any other gets its journal before its first
// byte.
TEST(Transfer, NoCutFileIsEverSeenWithoutItsJournal) {
    // At 100 KiB this body does not fit in one block, so its file cannot be made in one go even
    // though the server sends it without a pause.
    const std::string big = PatternBytes(100 * 1024, 5);
    struct Case {
        const char* Name;
        std::string Body;
        int PauseAfter; // bytes of the body sent before a pause; 0: no pause
        // The exact list in order. Since it is compared as a whole, a temporary name that came and
        // went in the folder would fail the case too.
        std::vector<std::string> Seen;
        std::optional<std::string> JournalAfter;
    };
    const Case cases[] = {
        {"whole in the first block", Body, 0, {"+p.jpg"}, std::nullopt},
        {"a pause in the body", Body, 1000, {"+p.jpg.log", "+p.jpg"}, DateLine},
        {"larger than a block", big, 0, {"+p.jpg.log", "+p.jpg"}, DateLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Folder folder;
        const std::string target = folder.Path("p.jpg");
        // The watch has to exist before the transfer starts, as inotify tells nothing about
        // earlier changes.
        FolderWatch watch(folder.Dir.path().toStdString());
        RawHttpServer server([&c](const RawRequest&, RawConnection& Connection) {
            // The head announces the full size even when the body is sent in two parts, so the
            // client knows that the first part is not everything.
            const std::string head =
                Ok({"Content-Length: " + std::to_string(c.Body.size()), DateField});
            // Without a pause the first send carries the whole body; with PauseAfter = 1000 it
            // carries 1000 bytes, and the other 2000 follow after the sleep.
            const std::size_t first = c.PauseAfter ? c.PauseAfter : c.Body.size();
            Connection.Send(head + c.Body.substr(0, first));
            if (c.PauseAfter) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                Connection.Send(c.Body.substr(first));
            }
        });
        THTTPGet component(nullptr);
        Recorder events;
        RunToEnd(component, events, server.Url("/p.jpg"), target);
        EXPECT_TRUE(component.Success);
        EXPECT_TRUE(SameContent(FileContent(target), c.Body));
        EXPECT_EQ(FileContent(target + ".log"), c.JournalAfter);
        // The transfer is over by now, so its names are all waiting in the queue. In the paused
        // and the large case the journal must come before the target.
        EXPECT_EQ(watch.Seen(), c.Seen);
        // Every piece is reported as ever, also when the file was made in one go.
        CheckProgress(events.Reports, component, static_cast<int>(c.Body.size()), 0,
                      static_cast<int>(c.Body.size()));
    }
}

// A whole file is made only where nothing is in its way; anything else is left to the ordinary
// write, untouched.
TEST(WholeFile, IsMadeOnlyWhereNothingIsInTheWay) {
    Folder folder;
    WriteBytes(folder.Path("there.jpg"), "earlier");
    ASSERT_EQ(::mkdir(folder.Path("folder.jpg").c_str(), 0700), 0);
    struct Case {
        const char* Name;
        std::string Path;
        // False is an ordinary answer and not a failure: the call still comes back Ok, and the
        // caller learns that it has to write the file in the usual way.
        bool Made;
        std::optional<std::string> After;
    };
    const Case cases[] = {
        {"a new name", folder.Path("new.jpg"), true, Body},
        {"a file of that name", folder.Path("there.jpg"), false, "earlier"},
        {"a folder of that name", folder.Path("folder.jpg"), false, std::nullopt},
        {"a missing folder", folder.Path("none/new.jpg"), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Result<bool> made = CreateWholeFile(c.Path, Body);
        // A result without a value must not be read on the next line, so the test leaves here and
        // shows the reason.
        ASSERT_TRUE(made.Ok()) << made.FailReason;
        EXPECT_EQ(*made.Value, c.Made);
        struct stat status {};
        // A directory has no content to compare, so the case ends here. For the missing folder
        // stat fails, and the check below finds no file, as expected.
        if (::stat(c.Path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            continue; // still the folder it was
        EXPECT_EQ(FileContent(c.Path), c.After);
    }
    // The three are new.jpg, there.jpg and folder.jpg. A temporary file left by any of the four
    // attempts would make it more.
    EXPECT_EQ(galvora_test::FolderListing(folder.Dir.path()).size(), 3u) << "nothing left over";
}

// ---- requests that fail outright ----

TEST(Transfer, RequestThatFailsOutrightTouchesNothing) {
    // One TLS server serves the whole table, so its counters at the end sum up all the cases; a
    // single case is meant to reach it.
    RawHttpServer tls(AnswerOk, RawHttpServer::Transport::SelfSignedTls);
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/p.jpg";
    // The scheme in capitals still means TLS, and the self-made certificate is refused.
    const std::string untrusted = "HTTPS://127.0.0.1:" + std::to_string(tls.Port()) + "/p.jpg";
    const struct {
        const char* Name;
        std::string Url;
    } cases[] = {
        {"connection refused", refused},
        {"no host in the address", "http://example.com"},
        {"host with user info", "http://user@127.0.0.1/p.jpg"},
        {"https with a certificate nobody trusts", untrusted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Folder folder;
        const std::string target = folder.Path("p.jpg");
        // A stored date that no answer will match: a transfer that reached the server would
        // truncate this target.
        WriteBytes(target, "abc");
        // Together with the target this is the state of a transfer that could be resumed. Finding
        // both unchanged shows that a failed request neither cuts the file nor rewrites the date.
        WriteBytes(target + ".log", DateLine);
        THTTPGet component(nullptr);
        Recorder events;
        events.Attach(component);
        component.URL = c.Url;
        component.FileName = target;
        component.WaitThread = true;
        component.StartTransfer();
        EXPECT_EQ(events.Errors, 1);
        EXPECT_EQ(events.Outcomes(), 1);
        EXPECT_TRUE(events.Reports.empty());
        EXPECT_EQ(FileContent(target), "abc");
        EXPECT_EQ(FileContent(target + ".log"), DateLine);
    }
    // Of the four cases one connects here, which gives the single connection and the single failed
    // handshake. No request is counted, because the certificate is refused before one is sent.
    tls.Stop();
    // The client spoke TLS, then broke the handshake off and never sent its request.
    EXPECT_EQ(tls.Connections(), 1);
    EXPECT_EQ(tls.TlsHandshakeFailures(), 1);
    EXPECT_EQ(tls.RequestCount(), 0u);
}

// A handler that fails or cancels on the first report of a block ends the transfer there: the
// rest of the block (three pieces arrive at once here) is neither written nor reported.
TEST(Transfer, HandlerThatEndsTheTransferStopsItsBlock) {
    struct Case {
        const char* Name;
        std::function<void(THTTPGet&)> OnFirstReport;
    };
    // Both ways must end alike: one error, one report, and a file that stops at the reported
    // piece. The exception does not come out of StartTransfer but turns into the error outcome.
    const Case cases[] = {
        {"the handler throws", [](THTTPGet&) { throw std::runtime_error("display failed"); }},
        {"the handler cancels", [](THTTPGet& Component) { Component.CancelTransfer(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Folder folder;
        const std::string target = folder.Path("p.jpg");
        RawHttpServer server([](const RawRequest&, RawConnection& Connection) {
            Connection.Send(Ok({"Content-Length: 3000", "Connection: close"}) + Body);
        });
        THTTPGet component(nullptr);
        Recorder events;
        events.Attach(component);
        int reports = 0;
        int firstReaded = 0;
        // Set after Attach so that it takes the place of the recorder's own progress handler,
        // while the recorder goes on counting the outcomes.
        component.OnProgress = [&](QObject*, int, int Readed) {
            if (++reports > 1)
                return;
            // Noted before the case's action runs, because that action may throw and nothing after
            // it would be reached.
            firstReaded = Readed;
            c.OnFirstReport(component);
        };
        component.URL = server.Url("/p.jpg");
        component.FileName = target;
        component.WaitThread = true;
        component.StartTransfer();
        EXPECT_EQ(events.Errors, 1);
        EXPECT_EQ(reports, 1);
        // The piece that was reported is in the file; nothing after it.
        EXPECT_TRUE(SameContent(FileContent(target), Slice(0, firstReaded)));
    }
}

// ---- the journal ----

// Every helper hands its failure back, naming the step and the file, with the system's error
// number beside it for a caller that words it its own way; none throws.
TEST(JournalFiles, FailuresComeBackWithTheirReason) {
    Folder folder;
    const std::string missing = folder.Path("missing.log");
    const std::string inMissingFolder = folder.Path("none/p.jpg.log");
    const std::string folderPath = folder.Path("folder.log");
    // This folder stands where a file is expected and has to exist before the cases run, since two
    // of them depend on the system's EISDIR.
    ASSERT_EQ(::mkdir(folderPath.c_str(), 0700), 0);
    struct Failure {
        std::string Reason;
        int Error;
    };
    // Generic because the helpers return results with different value types. It uses EXPECT and
    // not ASSERT, since ASSERT leaves with a plain return, which a function with a return value
    // does not allow.
    const auto failure = [](const auto& Result) {
        EXPECT_FALSE(Result.Ok());
        return Failure{Result.FailReason, Result.ErrorNumber};
    };
    // The expected words come from strerror too, so the comparison does not depend on how the
    // system phrases an error.
    const auto systemWords = [](int Error) { return std::string(": ") + std::strerror(Error); };
    // The step named in each reason follows the system call that fails. Linux lets a folder be
    // opened for reading and refuses the read, hence "cannot read"; opening it for writing already
    // fails, hence "cannot create".
    const struct {
        const char* Name;
        std::function<Failure()> Run;
        std::string Reason;
        int Error;
    } cases[] = {
        {"reading a missing journal", [&] { return failure(ReadFirstLine(missing)); },
         "cannot open " + missing + systemWords(ENOENT), ENOENT},
        {"reading a folder", [&] { return failure(ReadFirstLine(folderPath)); },
         "cannot read " + folderPath + systemWords(EISDIR), EISDIR},
        {"the size of a missing target", [&] { return failure(FileSizeOf(missing)); },
         "cannot open " + missing + systemWords(ENOENT), ENOENT},
        {"writing into a missing folder",
         [&] { return failure(WriteSingleLine("x", inMissingFolder)); },
         "cannot create " + inMissingFolder + systemWords(ENOENT), ENOENT},
        {"writing over a folder", [&] { return failure(WriteSingleLine("x", folderPath)); },
         "cannot create " + folderPath + systemWords(EISDIR), EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Failure got = c.Run();
        EXPECT_EQ(got.Reason, c.Reason);
        EXPECT_EQ(got.Error, c.Error);
    }
}

// The server's Last-Modified cannot be kept: the transfer ends before the target is made, in
// the worker's words for a file that cannot be written.
TEST(Transfer, JournalThatCannotBeWrittenEndsBeforeTheTarget) {
    Folder folder;
    const std::string target = folder.Path("p.jpg");
    // A folder under the journal's name makes writing the date fail with EISDIR. The answer must
    // carry a Last-Modified field for this to matter, as without a date there is nothing to store.
    ASSERT_EQ(::mkdir((target + ".log").c_str(), 0700), 0);
    RawHttpServer server([](const RawRequest&, RawConnection& Connection) {
        Connection.Send(Ok({"Content-Length: 3000", DateField, "Connection: close"}) + Body);
    });
    THTTPGet component(nullptr);
    Recorder events;
    RunToEnd(component, events, server.Url("/p.jpg"), target);
    EXPECT_EQ(events.Errors, 1);
    // The component's text leaves out the file name that the journal helpers put in theirs, and
    // has the system's words for the error after its own.
    EXPECT_EQ(component.FailReason,
              std::string("cannot write the resume journal: ") + std::strerror(EISDIR));
    EXPECT_FALSE(FileContent(target));
}

// ---- the worker on its own ----

struct WorkerRun {
    // The results are copied out here because the worker is deleted soon after its outcome and
    // cannot be asked afterwards.
    bool Ended = false;
    bool Success = false;
    std::string Result;
};

// Starts a worker and runs events until its completion handler has run.
WorkerRun RunWorker(const std::string& Url, const std::string& FileName, bool ToFile,
                    bool TerminateFirst) {
    // Nobody here deletes the worker; it goes away by itself after its outcome. The pointer must
    // therefore not be used once events have run after Start.
    auto* worker = new THTTPGetThread("*/*", "agent", Url, FileName, "", "", "", "", false, false,
                                      nullptr, ToFile);
    WorkerRun run;
    // Set before Start so that the outcome cannot be missed. It writes to a local variable by
    // reference, so the function must not return before the handler has run, which the first wait
    // below sees to.
    worker->OnTerminate = [&run](QObject* Sender) {
        auto* self = static_cast<THTTPGetThread*>(Sender);
        // The handler reads what the worker wrote: the worker's run is over by then.
        EXPECT_TRUE(self->RunEnded());
        run.Ended = true;
        run.Success = self->Success;
        run.Result = self->ResultString;
    };
    // Ending the worker before Start leaves it marked as ended when its run begins. It is started
    // all the same, so that the outcome arrives and the worker is deleted in the usual way.
    if (TerminateFirst)
        worker->Terminate();
    worker->Start();
    EXPECT_TRUE(RunUntil([&] { return run.Ended; }));
    // The worker is deleted in the same visit as its outcome.
    EXPECT_TRUE(RunUntil([] { return THTTPGetThread::LiveWorkers() == 0; }));
    return run;
}

TEST(Worker, TerminatedBeforeItRunsMakesNoConnection) {
    Folder folder;
    RawHttpServer server(AnswerOk);
    const WorkerRun run = RunWorker(server.Url("/p.jpg"), folder.Path("p.jpg"), true, true);
    EXPECT_FALSE(run.Success);
    server.Stop();
    // Connections are counted and not just requests, so a worker that connected and then gave up
    // without asking would be caught as well.
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_FALSE(FileContent(folder.Path("p.jpg")));
}

TEST(Worker, StringModeKeepsEveryByte) {
    // The length is given because the text holds zero bytes: a, 0, b, 0, 0, c make 6. Without it
    // the string would end at the first zero and hold just "a".
    const std::string zeros("a\0b\0\0c", 6);
    // An empty body counts as a failure in string mode, whereas a transfer to a file takes it as a
    // success and leaves an empty target.
    const struct {
        const char* Name;
        std::string Answer;
        bool Success;
        std::string Result;
    } cases[] = {
        {"zero bytes survive", Ok({"Content-Length: 6", "Connection: close"}) + zeros, true, zeros},
        {"a body of several pieces", Ok({"Content-Length: 3000", "Connection: close"}) + Body, true,
         Body},
        {"an empty body is a failure", Ok({"Content-Length: 0", "Connection: close"}), false, ""},
        {"an error page is not a result",
         HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 4", "Connection: close"}) + "gone",
         false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Folder folder;
        RawHttpServer server(
            [&c](const RawRequest&, RawConnection& Connection) { Connection.Send(c.Answer); });
        // A file name is passed although the body goes to a string, so that the checks below can
        // show that the name is left alone.
        const WorkerRun run = RunWorker(server.Url("/s"), folder.Path("unused"), false, false);
        EXPECT_EQ(run.Success, c.Success);
        EXPECT_EQ(run.Result, c.Result);
        // String mode writes no file and no journal.
        EXPECT_FALSE(FileContent(folder.Path("unused")));
        EXPECT_FALSE(FileContent(folder.Path("unused.log")));
    }
}

} // namespace
