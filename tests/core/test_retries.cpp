// Retries of galvora-get's runner: what a Retry-After asks for, what comes after a failed try,
// header lines laid over the program's own, and how the runner waits (holding nothing), keeps
// its connection through a refusal and slows down for a host that asks it to.
#include "HTTPGetTestKit.h"
#include "download/DownloadRunner.h"
#include "http/Exchange.h"
#include "http/HostSlots.h"
#include "http/RetryPolicy.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

using namespace httpget_test;
using namespace std::chrono_literals;

// "Sun, 06 Nov 1994 08:49:37 GMT"
constexpr std::time_t Now = 784111777;

// Name is used twice, as the path asked of the server and as the base of the local names, so
// "a.jpg" is requested as "/a.jpg" and belongs to the test's own temporary folder.
DownloadJob Job(const RawHttpServer& Server, const Folder& Dir, const std::string& Name) {
    return {Server.Url("/" + Name), {}, NamesFor({Dir.Dir.path().toStdString(), "", false}, Name)};
}

// Without a '?' find gives npos, and substr then returns the whole target.
std::string PathOf(const RawRequest& Request) {
    return Request.Target.substr(0, Request.Target.find('?'));
}

// The stated length matches the body, so the client knows where the picture ends without the
// connection having to close. The test that counts connections relies on this.
void SendPicture(RawConnection& C) {
    const std::string body = PatternBytes(3000);
    C.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(body.size())}) + body);
}

} // namespace

// The dated values are measured from Now, 08:49:37: a date of 08:51:37 is 120 seconds away. A past
// date gives 0 rather than a negative wait, and a number too large for 64 bits stays at the
// maximum instead of counting as unreadable. Text, signs and fractions give no value.
TEST(RetryAfter, ReadsSecondsAndTheThreeDateForms) {
    const struct {
        const char* value;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"120", 120},
        {" 7 ", 7},
        {"0", 0},
        {"Sun, 06 Nov 1994 08:51:37 GMT", 120},  // the preferred form
        {"Sunday, 06-Nov-94 08:51:37 GMT", 120}, // the obsolete RFC 850 form
        {"Sun Nov  6 08:51:37 1994", 120},       // asctime's
        {"Sun, 06 Nov 1994 08:00:00 GMT", 0},    // a moment that has passed
        {"99999999999999999999999", INT64_MAX},
        {"", std::nullopt},
        {"soon", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http::RetryAfterSeconds(c.value, Now), c.seconds) << '"' << c.value << '"';
}

TEST(RetryPolicy, NamesTheNextStep) {
    http::RetryPolicy policy;
    policy.Tries = 3;
    // The flag after the text says whether the failure may pass, and so whether another try makes
    // sense at all. The last field is the Retry-After text, empty when the server sent none.
    const http::FailedTry busy{"HTTP 503", true, 503, ""};
    const http::FailedTry missing{"HTTP 404", false, 404, ""};
    const auto asking = [](const char* RetryAfter) {
        return http::FailedTry{"HTTP 503", true, 503, RetryAfter};
    };
    // The program's own waits start at 1000 ms and double with each failed try, then are scaled by
    // 0.75 + spread / 2. The second try with spread 0.0 gives 2000 * 0.75 = 1500 ms, the third
    // with 0.75 gives 4000 * 1.125 = 4500 ms, and 0.5 leaves the wait unchanged.
    const struct {
        const char* why;
        http::FailedTry failed;
        int tries; // the policy's
        int tried; // the try that failed
        double spread;
        bool again;
        std::chrono::milliseconds wait;
        const char* reason;
        http::WaitCause cause = http::WaitCause::Backoff; // of a wait
    } cases[] = {
        {"not one that passes", missing, 3, 1, 0.5, false, 0ms, "HTTP 404"},
        {"the first wait", busy, 3, 1, 0.5, true, 1000ms, ""},
        {"doubled, at the short end of the jitter", busy, 4, 2, 0.0, true, 1500ms, ""},
        {"doubled twice, towards the long end", busy, 4, 3, 0.75, true, 4500ms, ""},
        {"the last try", busy, 3, 3, 0.5, false, 0ms, "HTTP 503 after 3 tries"},
        {"no retry at all", busy, 1, 1, 0.5, false, 0ms, "HTTP 503"},
        {"a later try of one that does not pass", missing, 3, 2, 0.5, false, 0ms,
         "HTTP 404 after 2 tries"},
        {"the server's wait, without jitter", asking("7"), 3, 1, 0.0, true, 7000ms, "",
         http::WaitCause::RetryAfter},
        {"the longest wait asked that is kept", asking("120"), 3, 1, 0.5, true, 120000ms, "",
         http::WaitCause::RetryAfter},
        {"one second longer", asking("121"), 3, 1, 0.5, false, 0ms,
         "HTTP 503, server asks to wait 121 s"},
        {"an hour, asked on a later try", asking("3600"), 3, 2, 0.5, false, 0ms,
         "HTTP 503 after 2 tries, server asks to wait 3600 s"},
        {"an unreadable value: the program's own wait", asking("later"), 3, 1, 0.5, true, 1000ms,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        policy.Tries = c.tries;
        // Time and spread are passed in rather than taken from a clock and a random source, so
        // each row has one exact answer.
        const http::RetryStep step = http::NextStep(policy, c.tried, c.failed, Now, c.spread);
        EXPECT_EQ(step.Again, c.again);
        // Wait and cause count only when another try follows, the reason only when none does. The
        // 0ms and "" in the other rows are fillers that are not compared.
        if (c.again) {
            EXPECT_EQ(step.Wait, c.wait);
            EXPECT_EQ(step.Cause, c.cause);
        } else {
            EXPECT_EQ(step.Reason, c.reason);
        }
    }
}

TEST(HeaderLines, TheUsersReplaceTheProgramsOwnOfTheirName) {
    const std::vector<std::string> own = {"Accept: image/*", "Cache-Control: no-cache",
                                          "Pragma: no-cache"};
    EXPECT_EQ(http::HeaderLinesWith(own, {"accept: image/webp", "Pragma:", "X-Token: 1"}),
              (std::vector<std::string>{"Cache-Control: no-cache", "accept: image/webp",
                                        "Pragma:", "X-Token: 1"}));
    EXPECT_EQ(http::HeaderLinesWith(own, {}), own);
    for (const char* line : {"X-A: 1", "X-A:", "X-A:1"})
        EXPECT_TRUE(http::IsHeaderLine(line)) << line;
    // A name is required and may hold no space. A line break is refused even at the end, since it
    // would turn one entry into more than one header line.
    for (const char* line : {"", "X-A", ": 1", "X A: 1", "X-A: 1\r\nX-B: 2", "X-A: 1\n"})
        EXPECT_FALSE(http::IsHeaderLine(line)) << line;
}

TEST(RunnerRetries, AWaitingPictureHoldsNoPlaceAndA429HalvesTheHostsConnections) {
    std::atomic<int> firstAsks{0};
    // The first picture is refused with 429 once, the others are served.
    RawHttpServer server([&](const RawRequest& r, RawConnection& c) {
        c.KeepAlive();
        // The path is compared first, so requests for b.jpg do not count. fetch_add returns the
        // count before adding, which makes only the first ask for a.jpg see 0.
        if (PathOf(r) == "/a.jpg" && firstAsks.fetch_add(1) == 0) {
            const std::string page = "slow down";
            c.Send(HttpHead("HTTP/1.1 429 Too Many Requests",
                            {"Content-Length: " + std::to_string(page.size()), "Retry-After: 0"}) +
                   page);
            return;
        }
        SendPicture(c);
    });
    const std::string host = http::HostKey(server.Url("/"));
    // The slowdown is kept per host outside the runner, so the test first makes sure this host
    // starts with the full number. The halving checked at the end would mean nothing otherwise.
    ASSERT_EQ(http::ConnectionsOf(host), http::ConnectionsPerHost());
    Folder dir;
    DownloadRunner runner({Job(server, dir, "a.jpg"), Job(server, dir, "b.jpg")}, 1);
    // Two tries leave room for exactly one retry, all that the single refusal needs.
    runner.Retries.Tries = 2;
    std::vector<std::pair<std::size_t, int>> retried;
    // Try is the number of the try to come: when the first try of picture 0 fails, the pair
    // recorded is {0, 2}.
    runner.OnRetry = [&](std::size_t Index, const std::string&, int Try, std::chrono::milliseconds,
                         http::WaitCause) { retried.emplace_back(Index, Try); };
    bool allFinished = false;
    runner.OnAllFinished = [&] { allFinished = true; };
    runner.Start();
    ASSERT_TRUE(RunUntil([&] { return allFinished; }));

    EXPECT_EQ(runner.Results()[0].Outcome, JobOutcome::Downloaded) << runner.Results()[0].Reason;
    EXPECT_EQ(runner.Results()[1].Outcome, JobOutcome::Downloaded);
    EXPECT_EQ(retried, (std::vector<std::pair<std::size_t, int>>{{0, 2}}));
    std::vector<std::string> order;
    for (const RawRequest& r : server.Requests())
        order.push_back(PathOf(r));
    // One transfer at a time, and the waiting picture's place went to the next one.
    EXPECT_EQ(order, (std::vector<std::string>{"/a.jpg", "/b.jpg", "/a.jpg"}));
    EXPECT_EQ(http::ConnectionsOf(host), http::ConnectionsPerHost() / 2);
    EXPECT_EQ(server.Connections(), 1) << "the refusal was read, not dropped with its connection";
}

TEST(RunnerRetries, CancelEndsAPictureThatWaitsForItsNextTry) {
    RawHttpServer server([](const RawRequest&, RawConnection& c) {
        // The 100 s asked lie below the 120 s the policy still accepts, so the runner waits
        // instead of giving up at once. The wait is also far too long to run out during the test.
        c.Send(HttpHead("HTTP/1.1 503 Service Unavailable",
                        {"Content-Length: 0", "Retry-After: 100"}));
    });
    Folder dir;
    DownloadRunner runner({Job(server, dir, "a.jpg")}, 0);
    runner.Retries.Tries = 3;
    bool waiting = false, allFinished = false;
    runner.OnRetry = [&](std::size_t, const std::string&, int, std::chrono::milliseconds,
                         http::WaitCause) { waiting = true; };
    runner.OnAllFinished = [&] { allFinished = true; };
    runner.Start();
    // Cancelling only after the retry was announced makes sure the cancel meets the wait and not
    // the first transfer.
    ASSERT_TRUE(RunUntil([&] { return waiting; }));
    runner.Cancel();
    ASSERT_TRUE(RunUntil([&] { return allFinished; })) << "not after the 100 s";
    EXPECT_EQ(runner.Results()[0].Outcome, JobOutcome::Cancelled);
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_FALSE(FileContent(dir.Path("a.jpg.log"))) << "nothing on disk, no journal";
}

TEST(RequestGap, ACancelEndsTheWaitForTheGap) {
    RawHttpServer server([](const RawRequest&, RawConnection& c) { SendPicture(c); });
    http::SetRequestGap(30s);
    // The gap applies beyond this test's objects, so it must be reset on every way out, including
    // the early return of a failed ASSERT. Otherwise later tests would wait 30 s between requests.
    const auto noGap = qScopeGuard([] { http::SetRequestGap(0ms); });
    http::Request request;
    request.Address = server.Url("/a.jpg");
    http::Exchange first;
    // This request must complete first: it is the one from which the second has to keep its
    // distance.
    ASSERT_EQ(first.Perform(request).How, http::Ending::Complete);

    // The next request to the host waits for the gap, on a thread of its own as a worker does.
    http::Exchange second;
    http::Outcome outcome;
    // Atomic because the test reads it while the other thread may be writing. The plain outcome
    // needs no such care, as it is read only after join.
    std::atomic<bool> ended{false};
    std::thread waiting([&] {
        outcome = second.Perform(request);
        ended = true;
    });
    std::this_thread::sleep_for(200ms); // time to reach the wait; a cancel before it ends it too
    EXPECT_FALSE(ended.load());
    second.Cancel();
    waiting.join();
    EXPECT_EQ(outcome.How, http::Ending::Cancelled);
    EXPECT_EQ(server.RequestCount(), 1u) << "the second request never went out";
}
