// One transfer against a server that answers well or badly: what lands in the target and the
// journal, which events arrive, and what the server was asked.
#include "HTTPGet.h"
#include "RawHttpServer.h"
#include "httpget_test_kit.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using galvora_test::ChunkedBody;
using galvora_test::HttpHead;
using galvora_test::PatternBytes;
using galvora_test::RawConnection;
using galvora_test::RawHttpServer;
using galvora_test::RawRequest;
using namespace httpget_test;

namespace {

const std::string Body = PatternBytes(3000);
const std::string Date = "Wed, 21 Oct 2015 07:28:00 GMT";
const std::string DateLine = Date + "\r\n";
const std::string DateField = "Last-Modified: " + Date;

std::string Slice(std::size_t From, std::size_t To) {
    return Body.substr(From, To - From);
}

struct Answer {
    std::string Bytes;
    bool Stall = false; // after the bytes, hold the connection open until the client leaves
};

struct TransferCase {
    const char* Name;
    std::vector<Answer> Answers; // by request, in order
    std::optional<std::string> TargetBefore = std::nullopt;
    std::optional<std::string> JournalBefore = std::nullopt;
    std::string PostQuery = "";
    // Expected
    bool Success = false;
    std::optional<std::string> TargetAfter = std::nullopt;
    std::optional<std::string> JournalAfter = std::nullopt;
    int Requests = 1;
    std::string Range = ""; // RANGE of the last request; empty: none was sent
    int Total = 0;          // TotalSize of every report, FileSize of the outcome
    int From = 0;           // progress starts after this many bytes
    int To = 0;             // and ends here (== From: no report at all)
    std::string LastTarget = "/p.jpg";
};

// Handler that plays the case's answers in the order the requests arrive.
RawHttpServer::Handler Play(const std::vector<Answer>& Answers) {
    return [&Answers](const RawRequest& Request, RawConnection& Connection) {
        if (Request.Index >= static_cast<int>(Answers.size()))
            return;
        const Answer& answer = Answers[Request.Index];
        Connection.Send(answer.Bytes);
        if (answer.Stall)
            Connection.Stall();
    };
}

void CheckProgress(const std::vector<Progress>& Reports, const THTTPGet& Component, int Total,
                   int From, int To) {
    if (To == From) {
        EXPECT_TRUE(Reports.empty());
        return;
    }
    ASSERT_FALSE(Reports.empty());
    // One report per piece of at most 1025 bytes, each counting the bytes in the file so far.
    EXPECT_GE(Reports.size(), static_cast<std::size_t>((To - From + 1024) / 1025));
    int previous = From;
    for (const auto& report : Reports) {
        EXPECT_EQ(report.TotalSize, Total);
        EXPECT_GE(report.Readed - previous, 1);
        EXPECT_LE(report.Readed - previous, 1025);
        // The worker reports, not the component.
        EXPECT_NE(report.Sender, &Component);
        EXPECT_NE(qobject_cast<THTTPGetThread*>(report.Sender), nullptr);
        previous = report.Readed;
    }
    EXPECT_EQ(Reports.back().Readed, To);
}

void RunCase(const TransferCase& Case) {
    SCOPED_TRACE(Case.Name);
    Folder folder;
    const std::string target = folder.Path("p.jpg");
    const std::string journal = target + ".log";
    if (Case.TargetBefore)
        WriteFile(target, *Case.TargetBefore);
    if (Case.JournalBefore)
        WriteFile(journal, *Case.JournalBefore);

    RawHttpServer server(Play(Case.Answers));
    THTTPGet component(nullptr);
    Recorder events;
    events.Attach(component);
    component.URL = server.Url("/p.jpg");
    component.FileName = target;
    component.PostQuery = Case.PostQuery;
    component.WaitThread = true;
    component.StartTransfer();

    EXPECT_EQ(component.Worker, nullptr);
    EXPECT_EQ(component.Success, Case.Success);
    EXPECT_EQ(events.Outcomes(), 1);
    EXPECT_EQ(events.OutcomeSender, &component);
    if (Case.Success) {
        EXPECT_EQ(events.DoneFile, 1);
        EXPECT_EQ(events.DoneFileName, target);
        EXPECT_EQ(events.DoneFileSize, Case.Total);
    } else {
        EXPECT_EQ(events.Errors, 1);
    }
    EXPECT_TRUE(SameContent(ReadFile(target), Case.TargetAfter)) << "target";
    EXPECT_EQ(ReadFile(journal), Case.JournalAfter);
    CheckProgress(events.Reports, component, Case.Total, Case.From, Case.To);

    server.Stop();
    const auto requests = server.Requests();
    ASSERT_EQ(static_cast<int>(requests.size()), Case.Requests);
    for (const auto& request : requests) {
        if (Case.PostQuery.empty()) {
            EXPECT_EQ(request.Method, "GET");
            EXPECT_FALSE(request.HasHeader("Content-Type"));
        } else {
            EXPECT_EQ(request.Method, "POST");
            EXPECT_EQ(request.Body, Case.PostQuery);
            EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
        }
    }
    EXPECT_FALSE(requests.front().HasHeader("Range"));
    EXPECT_EQ(requests.back().Header("Range"), Case.Range);
    EXPECT_EQ(requests.back().Target, Case.LastTarget);
}

std::string Ok(std::initializer_list<std::string_view> Fields) {
    return HttpHead("HTTP/1.1 200 OK", Fields);
}

TEST(Transfer, AnswersOfTheServer) {
    const std::string length = "Content-Length: 3000";
    const std::string close = "Connection: close";
    const std::string partialRange = "HTTP/1.1 206 Partial Content";
    const std::string chunkedCut = ChunkedBody(Slice(0, 1400), 700);
    const std::string longDate = "Last-Modified: " + std::string(300, 'x');

    const TransferCase cases[] = {
        {.Name = "200 with a length",
         .Answers = {{Ok({length, close}) + Body}},
         .Success = true,
         .TargetAfter = Body,
         .Total = 3000,
         .To = 3000},
        {.Name = "a Last-Modified value is kept in the journal",
         .Answers = {{Ok({length, DateField, close}) + Body}},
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
    for (const auto& c : cases)
        RunCase(c);
}

} // namespace
