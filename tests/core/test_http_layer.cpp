// The HTTP layer as both of its callers see it: the redirect rule, the words a failure is
// reported in, and the numbers read from heads.
#include "HTTPGetTestKit.h"
#include "acquire/GetLinks.h"
#include "http/Exchange.h"
#include "http/ResponseHead.h"

#include "ClosedPort.h"
#include <arpa/inet.h>

#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace httpget_test;
using namespace std::chrono_literals;

using galvora_test::ClosedPort;

namespace {

const FetchLimits Short{2s, 1s, 0s};

// One transfer of Url into a fresh target; the component's reason and the target afterwards.
struct TransferEnd {
    bool Success = false;
    std::string FailReason;
    std::string ReasonSeenByOnError; // as OnError found it
    std::optional<std::string> Target;
};

TransferEnd Transfer(const std::string& Url, std::string Target = {}) {
    Folder folder;
    if (Target.empty())
        Target = folder.Path("p.jpg");
    THTTPGet component(nullptr);
    TransferEnd end;
    component.OnError = [&](QObject*) { end.ReasonSeenByOnError = component.FailReason; };
    component.URL = Url;
    component.FileName = Target;
    component.WaitThread = true;
    component.StartTransfer();
    end.Success = component.Success;
    end.FailReason = component.FailReason;
    if (Target.starts_with(folder.Path("")))
        end.Target = FileContent(Target);
    return end;
}

// Every 3xx status, with a place to go on to and without: the page load and the transfers
// agree on which are followed.
TEST(HttpLayer, RedirectRuleIsTheSameForThePageAndTheTransfers) {
    for (int status = 300; status <= 308; ++status) {
        for (const bool withLocation : {true, false}) {
            SCOPED_TRACE(Numbered("status ", status, withLocation ? " with Location" : ""));
            RawHttpServer server([&](const RawRequest& Request, RawConnection& Connection) {
                if (Request.Target == "/final") {
                    Connection.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: 5"}) + "final");
                    return;
                }
                const std::string statusLine = Numbered("HTTP/1.1 ", status, " Moved");
                Connection.Send(
                    withLocation
                        ? HttpHead(statusLine, {"Location: /final", "Content-Length: 4"}) + "away"
                        : HttpHead(statusLine, {"Content-Length: 4"}) + "here");
            });
            const bool followed = withLocation;

            PageFetch page(Short);
            const Result<std::string> loaded = page.Load(server.Url("/start"), false);
            ASSERT_TRUE(loaded.Value);
            // A 304 has no body, whatever the server sends after its head.
            EXPECT_EQ(*loaded.Value, followed ? "final" : status == 304 ? "" : "here");
            EXPECT_EQ(loaded.FailReason, followed ? "" : Numbered("HTTP ", status));

            const TransferEnd end = Transfer(server.Url("/start"));
            EXPECT_EQ(end.Success, followed);
            EXPECT_EQ(end.FailReason, followed ? "" : Numbered("HTTP ", status));
            EXPECT_EQ(end.Target, followed ? std::optional<std::string>("final") : std::nullopt);
        }
    }
}

// What a failure reads like, for the page load and for a transfer.
TEST(HttpLayer, FailuresSayWhy) {
    const std::string cutHead = HttpHead("HTTP/1.1 200 OK", {"Content-Length: 3000"});
    RawHttpServer server([&](const RawRequest& Request, RawConnection& Connection) {
        if (Request.Target == "/missing")
            Connection.Send(HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 2"}) + "no");
        else if (Request.Target == "/cut")
            Connection.Send(cutHead + PatternBytes(1200));
        else if (Request.Target == "/stall") {
            Connection.Send(cutHead + PatternBytes(1200));
            Connection.Stall();
        } else if (Request.Target == "/silent")
            Connection.Stall();
        else
            Connection.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: 2"}) + "ok");
    });
    RawHttpServer tls(
        [](const RawRequest&, RawConnection& Connection) {
            Connection.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: 2"}) + "ok");
        },
        RawHttpServer::Transport::SelfSignedTls);
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/p.jpg";
    const struct {
        std::string Url;
        std::string PageReason;
        std::string TransferReason;
    } cases[] = {
        {server.Url("/p.jpg"), "", ""},
        {server.Url("/missing"), "HTTP 404", "HTTP 404"},
        {refused, "connection refused", "connection refused"},
        {tls.Url("/p.jpg"), "TLS certificate not trusted", "TLS certificate not trusted"},
        {server.Url("/cut"), "cut short after 1200 of 3000 bytes",
         "cut short after 1200 of 3000 bytes"},
        {server.Url("/silent"), "timed out", ""}, // the transfer waits longer; not run here
        {"http://user@127.0.0.1:" + std::to_string(ClosedPort()) + "/p.jpg", "connection refused",
         "no usable host in the address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Url);
        PageFetch page(Short);
        EXPECT_EQ(page.Load(c.Url, false).FailReason, c.PageReason);
        if (c.Url == server.Url("/silent"))
            continue;
        const TransferEnd end = Transfer(c.Url);
        EXPECT_EQ(end.Success, c.TransferReason.empty());
        EXPECT_EQ(end.FailReason, c.TransferReason);
        EXPECT_EQ(end.ReasonSeenByOnError, c.TransferReason);
    }

    // A stall in the middle of the body ends the page load as timed out, keeping what came.
    PageFetch page(Short);
    const Result<std::string> stalled = page.Load(server.Url("/stall"), false);
    EXPECT_EQ(stalled.FailReason, "timed out");
    EXPECT_EQ(stalled.Value, PatternBytes(1200));

    // A full disk.
    const TransferEnd full = Transfer(server.Url("/p.jpg"), "/dev/full");
    EXPECT_FALSE(full.Success);
    EXPECT_EQ(full.FailReason, "disk full");
}

TEST(HttpLayer, OverallLimitEndsATricklingPage) {
    RawHttpServer server([](const RawRequest&, RawConnection& Connection) {
        if (!Connection.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: 100000"})))
            return;
        // A byte well within the stall limit, for ever.
        while (Connection.Send("x"))
            std::this_thread::sleep_for(50ms);
    });
    PageFetch page(FetchLimits{2s, 1s, 700ms});
    const Result<std::string> loaded = page.Load(server.Url("/trickle"), false);
    EXPECT_EQ(loaded.FailReason, "timed out");
    ASSERT_TRUE(loaded.Value);
    EXPECT_FALSE(loaded.Value->empty());
}

TEST(HttpLayer, CancelEndsAPageLoadFromAnotherThread) {
    RawHttpServer server([](const RawRequest&, RawConnection& Connection) { Connection.Stall(); });
    PageFetch page(DefaultFetchLimits());
    std::thread canceller([&] {
        while (server.RequestCount() == 0)
            std::this_thread::sleep_for(5ms);
        page.Cancel();
    });
    const Result<std::string> loaded = page.Load(server.Url("/p"), false);
    canceller.join();
    EXPECT_EQ(loaded.FailReason, "cancelled");
    EXPECT_FALSE(loaded.Value);
}

// A body read in gathered blocks: full blocks of the size asked for, nothing lost where a piece
// straddles two blocks, and what came before the network paused handed on during the pause,
// not held back until the block is full.
TEST(HttpLayer, GatheredBodyComesInBlocksAndWhatCameBeforeAPauseGoesOnAtOnce) {
    constexpr std::size_t Before = 150'000, After = 70'000, Block = 64 * 1024;
    const std::string body = PatternBytes(Before + After);
    std::atomic<std::size_t> seen{0};
    std::atomic<bool> heldOver{false};
    RawHttpServer server([&](const RawRequest&, RawConnection& Connection) {
        if (!Connection.Send(
                HttpHead("HTTP/1.1 200 OK",
                         {Numbered("Content-Length: ", static_cast<long>(Before + After))}) +
                body.substr(0, Before)))
            return;
        // The rest only once the client has had all that was sent (or after a long wait,
        // which the test then reports).
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (seen.load() != Before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        heldOver = seen.load() != Before;
        Connection.Send(body.substr(Before));
    });
    for (const std::size_t gather : {Block, std::size_t{0}}) {
        SCOPED_TRACE(Numbered("gather ", gather));
        seen = 0;
        std::vector<std::size_t> blocks;
        std::string received;
        http::Exchange exchange;
        exchange.OnBody = [&](const char* Data, std::size_t Size) {
            blocks.push_back(Size);
            received.append(Data, Size);
            seen = received.size();
            return true;
        };
        http::Request request;
        request.Address = server.Url("/p.jpg");
        request.BufferBytes = static_cast<long>(Block);
        request.GatherBytes = gather;
        const http::Outcome outcome = exchange.Perform(request);
        EXPECT_EQ(outcome.How, http::Ending::Complete) << outcome.FailReason;
        EXPECT_FALSE(heldOver) << "what came before the pause was held back";
        EXPECT_TRUE(received == body);
        EXPECT_EQ(outcome.BodyBytes, static_cast<std::int64_t>(body.size()));
        for (const std::size_t size : blocks)
            EXPECT_LE(size, gather == 0 ? std::size_t{16384} : Block);
    }
}

TEST(HttpLayer, DecimalNumbersOfHeads) {
    const struct {
        std::string_view Text;
        std::optional<long long> Value;
    } cases[] = {
        {"0", 0},    {"2147483648", 2147483648},
        {"+12", 12}, {"-12", -12},
        {"", {}},    {"+", {}},
        {"+-1", {}}, {"--1", {}},
        {" 1", {}},  {"1 ", {}},
        {"12a", {}}, {"99999999999999999999", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http::ParseDecimal(c.Text), c.Value) << c.Text;

    const struct {
        std::string_view Line;
        int Status;
    } statuses[] = {{"HTTP/1.1 200 OK\r\n", 200},
                    {"HTTP/2 404\r\n", 404},
                    {"HTTP/1.1 20\r\n", 0},
                    {"HTTP/1.1 2x0 OK\r\n", 0},
                    {"HTTP/1.1\r\n", 0}};
    for (const auto& c : statuses)
        EXPECT_EQ(http::StatusOf(c.Line), c.Status) << c.Line;
}

} // namespace
