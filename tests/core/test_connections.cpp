// Connections per host: many transfers from one host go out on a few kept-alive connections,
// a host that refuses connections beyond its limit still serves every transfer, and a transfer
// waiting for a free connection answers a cancel at once.
#include "HTTPGetTestKit.h"
#include "http/Exchange.h"
#include "http/HostSlots.h"
#include "system/OpenFileLimit.h"
#include "transfer/HTTPGet.h"
#include "transfer/WorkerCarrier.h"
#include "transfer/WorkerTurns.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace httpget_test;

namespace {

// "/<n>" answers with its own body of Bytes, keeping the connection open for the next request.
RawHttpServer::Handler KeepAliveFiles(std::size_t Bytes) {
    return [Bytes](const RawRequest& Request, RawConnection& Connection) {
        const unsigned seed = static_cast<unsigned>(std::stoul(Request.Target.substr(1)));
        Connection.Send(HttpHead("HTTP/1.1 200 OK", {Numbered("Content-Length: ", Bytes)}) +
                        PatternBytes(Bytes, seed));
        Connection.KeepAlive();
    };
}

struct Batch {
    int Done = 0;
    int Failed = 0;
    std::string FirstFailure;
};

// Starts Count components at once for "/1" .. "/Count" and runs events until all have ended.
Batch FetchAll(const RawHttpServer& Server, const Folder& Into, int Count) {
    Batch batch;
    QObject owner;
    for (int i = 1; i <= Count; ++i) {
        auto* component = new THTTPGet(&owner);
        component->URL = Server.Url(Numbered("/", i));
        component->FileName = Into.Path(Numbered("", i, ".bin"));
        component->OnProgress = [](QObject*, int, int) {};
        component->OnDoneFile = [&batch](QObject*, std::string, int) { ++batch.Done; };
        component->OnError = [&batch, component](QObject*) {
            if (batch.Failed++ == 0)
                batch.FirstFailure = component->FailReason;
        };
        component->StartTransfer();
    }
    EXPECT_TRUE(RunUntil([&] { return batch.Done + batch.Failed == Count; }, 240000));
    EXPECT_TRUE(THTTPGetThread::WaitForAllToEnd(60000));
    return batch;
}

TEST(Connections, AHostThatRefusesExtraConnectionsServesAllTwoHundred) {
    RaiseOpenFileLimit();
    Folder folder;
    constexpr std::size_t Bytes = 20000;
    RawHttpServer server(KeepAliveFiles(Bytes));
    server.AnswerBusyBeyond(http::ConnectionsPerHost());
    const Batch batch = FetchAll(server, folder, 200);
    EXPECT_EQ(batch.Done, 200);
    EXPECT_EQ(batch.Failed, 0) << batch.FirstFailure;
    EXPECT_EQ(server.BusyAnswers(), 0);
    for (int i = 1; i <= 200; ++i)
        EXPECT_TRUE(SameContent(FileContent(folder.Path(Numbered("", i, ".bin"))),
                                PatternBytes(Bytes, static_cast<unsigned>(i))))
            << i;
}

TEST(Connections, AThousandTransfersFromOneHostReuseAFewConnections) {
    RaiseOpenFileLimit();
    Folder folder;
    RawHttpServer server(KeepAliveFiles(3000));
    const Batch batch = FetchAll(server, folder, 1000);
    EXPECT_EQ(batch.Done, 1000);
    EXPECT_EQ(batch.Failed, 0) << batch.FirstFailure;
    EXPECT_EQ(server.RequestCount(), 1000u);
    EXPECT_LE(server.Connections(), http::ConnectionsPerHost());
}

// The connection left in the cache is closed by the server without notice (no "Connection:
// close"): the next transfer on that slot must find out and connect afresh, not fail.
TEST(Connections, AHostThatDropsEveryConnectionAfterItsAnswer) {
    RaiseOpenFileLimit();
    Folder folder;
    constexpr std::size_t Bytes = 5000;
    RawHttpServer server([](const RawRequest& Request, RawConnection& Connection) {
        const unsigned seed = static_cast<unsigned>(std::stoul(Request.Target.substr(1)));
        Connection.Send(HttpHead("HTTP/1.1 200 OK", {Numbered("Content-Length: ", Bytes)}) +
                        PatternBytes(Bytes, seed));
    });
    const Batch batch = FetchAll(server, folder, 300);
    EXPECT_EQ(batch.Done, 300);
    EXPECT_EQ(batch.Failed, 0) << batch.FirstFailure;
    for (int i = 1; i <= 300; ++i)
        EXPECT_TRUE(SameContent(FileContent(folder.Path(Numbered("", i, ".bin"))),
                                PatternBytes(Bytes, static_cast<unsigned>(i))))
            << i;
}

// Every connection of the host is held by a transfer that stalls; what comes next waits.
class FullHost : public ::testing::Test {
protected:
    FullHost()
        : server([this](const RawRequest& Request, RawConnection& Connection) {
              if (Request.Target.starts_with("/held/")) {
                  Connection.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: 2000"}) +
                                  PatternBytes(1000));
                  Connection.Stall();
                  return;
              }
              Connection.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: 5"}) + "hello");
              Connection.KeepAlive();
          }) {}

    void SetUp() override {
        for (int i = 0; i < http::ConnectionsPerHost(); ++i) {
            Holders.push_back(std::make_unique<THTTPGet>(nullptr));
            Holders.back()->URL = server.Url(Numbered("/held/", i));
            Holders.back()->FileName = folder.Path(Numbered("held", i));
            Holders.back()->StartTransfer();
        }
        ASSERT_TRUE(RunUntil([this] {
            return server.RequestCount() == static_cast<std::size_t>(http::ConnectionsPerHost());
        }));
    }
    void TearDown() override {
        Holders.clear(); // cancels the held transfers
        EXPECT_TRUE(THTTPGetThread::WaitForAllToEnd(60000));
    }

    // A component for "/<Name>" that records its events.
    std::unique_ptr<THTTPGet> Waiting(const std::string& Name, Recorder& Events) {
        auto component = std::make_unique<THTTPGet>(nullptr);
        component->URL = server.Url("/" + Name);
        component->FileName = folder.Path(Name);
        Events.Attach(*component);
        component->StartTransfer();
        return component;
    }

    Folder folder;
    RawHttpServer server;
    std::vector<std::unique_ptr<THTTPGet>> Holders;
};

TEST_F(FullHost, AWaitingTransferIsCancelledAtOnceAndTheNextGetsTheFreedConnection) {
    Recorder first, second;
    const auto waitingFirst = Waiting("a", first);
    const auto waitingSecond = Waiting("b", second);

    waitingFirst->CancelTransfer();
    // Every connection is still held, so only the cancel itself can end the wait.
    ASSERT_TRUE(RunUntil([&] { return first.Outcomes() == 1; }, 20000));
    EXPECT_EQ(first.Errors, 1);
    EXPECT_EQ(waitingFirst->FailReason, "cancelled");
    EXPECT_FALSE(FileContent(folder.Path("a"))) << "no connection made, nothing written";
    EXPECT_EQ(second.Outcomes(), 0);
    EXPECT_EQ(server.RequestCount(), static_cast<std::size_t>(http::ConnectionsPerHost()));

    // One held transfer ends; its connection goes to the transfer still waiting.
    Holders.front()->CancelTransfer();
    ASSERT_TRUE(RunUntil([&] { return second.Outcomes() == 1; }));
    EXPECT_EQ(second.DoneFile, 1) << waitingSecond->FailReason;
    EXPECT_EQ(FileContent(folder.Path("b")), "hello");
}

// Threads of this process at the moment.
int ThreadsNow() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

TEST_F(FullHost, TransfersWaitingTheirTurnHoldNoThreadAndAllRunOnceTheHostIsFree) {
    ASSERT_EQ(WorkerTurns::TurnsPerHost(), http::ConnectionsPerHost());
    const int before = ThreadsNow();
    constexpr int Count = 50;
    Recorder events[Count];
    std::vector<std::unique_ptr<THTTPGet>> waiting;
    for (int i = 0; i < Count; ++i)
        waiting.push_back(Waiting(Numbered("w", i), events[i]));
    // Started, every one; none has a thread while the host's turns are all taken.
    EXPECT_LE(ThreadsNow(), before + 2);
    EXPECT_EQ(THTTPGetThread::LiveWorkers(), http::ConnectionsPerHost() + Count);

    Holders.clear(); // the host is free again
    ASSERT_TRUE(RunUntil([&] {
        return std::all_of(std::begin(events), std::end(events),
                           [](const Recorder& r) { return r.Outcomes() == 1; });
    }));
    for (int i = 0; i < Count; ++i) {
        EXPECT_EQ(events[i].DoneFile, 1)
            << i << " " << waiting[static_cast<std::size_t>(i)]->FailReason;
        EXPECT_EQ(FileContent(folder.Path(Numbered("w", i))), "hello") << i;
    }
}

TEST_F(FullHost, AWorkerTheSystemGivesNoThreadFailsAndItsTurnGoesOn) {
    // One held transfer ends and frees its turn: the host has one turn free, the rest held.
    Recorder freed;
    freed.Attach(*Holders.front());
    Holders.front()->CancelTransfer();
    ASSERT_TRUE(RunUntil([&] { return freed.Outcomes() == 1; }));

    // The system refuses the next thread: its stack is too small to be made.
    Recorder refused, next;
    WorkerCarrier::SetStackBytes(1);
    const auto first = Waiting("r", refused);
    WorkerCarrier::SetStackBytes(WorkerCarrier::DefaultStackBytes);
    ASSERT_TRUE(RunUntil([&] { return refused.Outcomes() == 1; }));
    EXPECT_EQ(refused.Errors, 1);
    EXPECT_EQ(first->FailReason, "cannot start a thread");
    EXPECT_EQ(first->Worker, nullptr);
    EXPECT_FALSE(FileContent(folder.Path("r")));

    // The refused worker did not keep the free turn: the next one gets it and completes.
    const auto second = Waiting("n", next);
    ASSERT_TRUE(RunUntil([&] { return next.Outcomes() == 1; }));
    EXPECT_EQ(next.DoneFile, 1) << second->FailReason;
    EXPECT_EQ(FileContent(folder.Path("n")), "hello");
}

TEST_F(FullHost, TimeSpentWaitingForAConnectionIsNotSilence) {
    // A request that waited longer than its stall limit for a free connection gets its full
    // limit once it is on the wire: the wait is not the server's silence.
    http::Exchange exchange;
    http::Request request;
    request.Address = server.Url("/c");
    request.Waits.Stall = std::chrono::milliseconds(300);
    std::string body;
    exchange.OnBody = [&body](const char* Data, std::size_t Size) {
        body.append(Data, Size);
        return true;
    };
    http::Outcome outcome;
    std::thread waiting([&] { outcome = exchange.Perform(request); });
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    Holders.front()->CancelTransfer();
    waiting.join();
    EXPECT_EQ(outcome.How, http::Ending::Complete) << outcome.FailReason;
    EXPECT_EQ(body, "hello");
}

TEST_F(FullHost, AnotherHostDoesNotWait) {
    RawHttpServer other(KeepAliveFiles(100));
    THTTPGet component(nullptr);
    component.URL = other.Url("/7");
    component.FileName = folder.Path("7");
    component.WaitThread = true;
    component.StartTransfer();
    EXPECT_TRUE(component.Success) << component.FailReason;
}

TEST(Connections, OneHostWhateverTheAddressSpelling) {
    const struct {
        const char* A;
        const char* B;
        bool Same;
    } cases[] = {
        {"http://Example.ORG/a.jpg", "HTTP://example.org:80/b.jpg?x=1", true},
        {"https://example.org/a", "https://EXAMPLE.org:443/", true},
        {"http://example.org/a", "https://example.org/a", false},
        {"http://example.org/a", "http://example.org:8080/a", false},
        {"http://example.org/a", "http://www.example.org/a", false},
    };
    for (const auto& c : cases) {
        const std::string a = http::HostKey(c.A);
        EXPECT_FALSE(a.empty()) << c.A;
        EXPECT_EQ(a == http::HostKey(c.B), c.Same) << c.A << " / " << c.B;
    }
    EXPECT_EQ(http::HostKey("no address"), "");
}

// The bookkeeping under both the connection slots and the worker turns. Waiters are numbers
// here; 0 is "nobody".
TEST(Connections, AHostsPlacesGoInOrderOfArrivalAndAnIdleHostIsForgotten) {
    http::HostQueues<int> queues;
    EXPECT_TRUE(queues.TakeOrQueue("a", 1, 2));
    EXPECT_TRUE(queues.TakeOrQueue("a", 2, 2));
    EXPECT_FALSE(queues.TakeOrQueue("a", 3, 2));
    EXPECT_FALSE(queues.TakeOrQueue("a", 4, 2));
    EXPECT_TRUE(queues.TakeOrQueue("b", 5, 2)) << "another host does not wait";
    EXPECT_EQ(queues.AdmitNext("a", 2), 0) << "both places are taken";

    queues.Release("a");
    EXPECT_EQ(queues.AdmitNext("a", 2), 3) << "the first to come is the first served";
    EXPECT_FALSE(queues.TakeOrQueue("a", 6, 3)) << "a place freed by a raised limit is not "
                                                   "taken past those who wait";
    EXPECT_EQ(queues.AdmitNext("a", 3), 4);
    EXPECT_TRUE(queues.Withdraw("a", 6));
    EXPECT_FALSE(queues.Withdraw("a", 6)) << "withdrawn once";
    EXPECT_FALSE(queues.Withdraw("a", 1)) << "a waiter with a place is not in the queue";

    for (int i = 0; i < 3; ++i)
        queues.Release("a");
    queues.Release("b");
    EXPECT_TRUE(queues.Hosts().empty());
    queues.Release("gone"); // a host no longer kept stays forgotten
    EXPECT_EQ(queues.AdmitNext("gone", 1), 0);
    EXPECT_TRUE(queues.Hosts().empty());
}

} // namespace
