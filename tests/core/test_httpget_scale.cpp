// Many transfers at once from one server, and components freed while their transfers run or
// wait for a connection.
#include "HTTPGetTestKit.h"
#include "http/HostSlots.h"
#include "system/OpenFileLimit.h"
#include "transfer/HTTPGet.h"

#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>

using namespace httpget_test;

namespace {

constexpr int Transfers = 150;
constexpr std::size_t FileBytes = 64 * 1024;

// "/<n>" gets its own body of FileBytes; "/stall/<n>" gets 1500 bytes and then nothing.
RawHttpServer::Handler Serve() {
    return [](const RawRequest& Request, RawConnection& Connection) {
        if (Request.Target.starts_with("/stall/")) {
            Connection.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: 3000"}) +
                            PatternBytes(1500));
            Connection.Stall();
            return;
        }
        const unsigned seed = static_cast<unsigned>(std::stoul(Request.Target.substr(1)));
        Connection.Send(HttpHead("HTTP/1.1 200 OK",
                                 {Numbered("Content-Length: ", FileBytes), "Connection: close"}) +
                        PatternBytes(FileBytes, seed));
    };
}

TEST(Scale, OpenFileLimitIsRaisedToTheHardLimit) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    RaiseOpenFileLimit();
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
}

TEST(Scale, ManyTransfersAtOnceAllComplete) {
    RaiseOpenFileLimit();
    Folder folder;
    RawHttpServer server(Serve());
    QObject owner;
    int done = 0, failed = 0;
    long long reports = 0;
    for (int i = 0; i < Transfers; ++i) {
        auto* component = new THTTPGet(&owner);
        component->URL = server.Url(Numbered("/", i + 1));
        component->FileName = folder.Path(Numbered("", i + 1, ".bin"));
        component->OnProgress = [&](QObject*, int, int) { ++reports; };
        component->OnDoneFile = [&](QObject*, std::string, int) { ++done; };
        component->OnError = [&](QObject*) { ++failed; };
        component->StartTransfer();
    }
    ASSERT_TRUE(RunUntil([&] { return done + failed == Transfers; }, 120000));
    EXPECT_EQ(failed, 0);
    // One report per piece of at most 1025 bytes.
    EXPECT_GE(reports, static_cast<long long>(Transfers) * ((FileBytes + 1024) / 1025));
    for (int i = 0; i < Transfers; ++i)
        EXPECT_TRUE(SameContent(FileContent(folder.Path(Numbered("", i + 1, ".bin"))),
                                PatternBytes(FileBytes, static_cast<unsigned>(i + 1))))
            << i + 1;
    EXPECT_TRUE(THTTPGetThread::WaitForAllToEnd(60000));
}

TEST(Scale, FreeingComponentsUnderRunningTransfers) {
    RaiseOpenFileLimit();
    Folder folder;
    RawHttpServer server(Serve());
    auto owner = std::make_unique<QObject>();
    int outcomes = 0;
    int started = 0; // transfers that have written their first bytes
    for (int i = 0; i < Transfers; ++i) {
        auto* component = new THTTPGet(owner.get());
        component->URL = server.Url(Numbered("/stall/", i));
        component->FileName = folder.Path(std::to_string(i));
        component->OnProgress = [&started](QObject*, int, int Readed) {
            if (Readed == 1500)
                ++started;
        };
        component->OnDoneFile = [&](QObject*, std::string, int) { ++outcomes; };
        component->OnError = [&](QObject*) { ++outcomes; };
        component->StartTransfer();
    }
    // The host's connections are all held by stalled transfers; the rest wait for one.
    const int connections = http::ConnectionsPerHost();
    ASSERT_TRUE(RunUntil([&] { return started == connections; }, 120000));
    owner.reset(); // frees every component, running or waiting; none waits for its worker
    EXPECT_TRUE(THTTPGetThread::WaitForAllToEnd(60000));
    EXPECT_EQ(outcomes, 0);
    // A connection freed by one cancel may reach a waiting transfer before its own cancel
    // does; whatever it wrote by then is the start of its body.
    int full = 0;
    const std::string pattern = PatternBytes(1500);
    for (int i = 0; i < Transfers; ++i) {
        const auto content = FileContent(folder.Path(std::to_string(i)));
        if (!content)
            continue;
        EXPECT_TRUE(pattern.starts_with(*content)) << i;
        full += *content == pattern;
    }
    EXPECT_GE(full, connections);
}

} // namespace
