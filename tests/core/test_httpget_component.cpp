// The component's life: starting with and without waiting, a second start, cancelling,
// reuse, handlers replaced while a transfer runs, and the component going away under a
// running transfer.
#include "HTTPGetTestKit.h"
#include "transfer/HTTPGet.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace httpget_test;

namespace {

const std::string Body = PatternBytes(3000, 7);

// Answers every request with the body; requests for "/stall" get half of it and a stall.
RawHttpServer::Handler Serve() {
    return [](const RawRequest& Request, RawConnection& Connection) {
        if (Request.Target == "/stall") {
            Connection.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: 3000"}) +
                            Body.substr(0, 1500));
            Connection.Stall();
            return;
        }
        if (Request.Target == "/silent") {
            Connection.Stall();
            return;
        }
        Connection.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: 3000", "Connection: close"}) +
                        Body);
    };
}

// A folder for the targets and the server above, for every test of the component.
class Component : public ::testing::Test {
protected:
    // Points a component at a path of the server and a file of that name in the folder.
    void Aim(THTTPGet& Target, const std::string& Path, const std::string& File) {
        Target.URL = server.Url(Path);
        Target.FileName = folder.Path(File);
    }

    // Starts a transfer the server never answers, cancels it at once and waits for the
    // outcome.
    void StartAndCancel(THTTPGet& Target, const Recorder& Events) {
        Aim(Target, "/silent", "a.jpg");
        Target.StartTransfer();
        Target.CancelTransfer();
        ASSERT_TRUE(RunUntil([&] { return Events.Outcomes() == 1; }));
    }

    Folder folder;
    RawHttpServer server{Serve()};
};

TEST_F(Component, StartsIdle) {
    THTTPGet component(nullptr);
    EXPECT_EQ(component.AcceptTypes, "*/*");
    EXPECT_EQ(component.Agent, "Quillmar HTTPGet");
    EXPECT_FALSE(component.BinaryData);
    EXPECT_FALSE(component.UseCache);
    EXPECT_FALSE(component.WaitThread);
    EXPECT_FALSE(component.Success);
    EXPECT_EQ(component.Worker, nullptr);
    EXPECT_TRUE(component.URL.empty() && component.FileName.empty() && component.PostQuery.empty());
    EXPECT_FALSE(component.OnProgress || component.OnDoneFile || component.OnDoneString ||
                 component.OnError);
    component.CancelTransfer(); // idle: nothing happens
    EXPECT_EQ(component.Worker, nullptr);
}

TEST_F(Component, WaitingStartReturnsAfterTheOutcome) {
    THTTPGet component(nullptr);
    std::vector<std::string> order;
    bool returned = false;
    component.OnProgress = [&](QObject*, int, int) {
        if (!returned)
            order.push_back("progress");
    };
    component.OnDoneFile = [&](QObject*, std::string, int) {
        if (!returned)
            order.push_back("done");
    };
    Aim(component, "/a.jpg", "a.jpg");
    component.WaitThread = true;
    component.StartTransfer();
    returned = true;
    ASSERT_GE(order.size(), 4u); // three pieces at least, then the outcome
    EXPECT_EQ(order.back(), "done");
    EXPECT_EQ(std::count(order.begin(), order.end(), "done"), 1);
    EXPECT_EQ(component.Worker, nullptr);
    EXPECT_TRUE(component.Success);
    EXPECT_EQ(FileContent(folder.Path("a.jpg")), Body);
}

TEST_F(Component, StartWithoutWaitingReturnsAtOnce) {
    THTTPGet component(nullptr);
    Recorder events;
    events.Attach(component);
    Aim(component, "/a.jpg", "a.jpg");
    component.StartTransfer();
    // Reports and the outcome need the main thread's events, which have not run yet.
    EXPECT_NE(component.Worker, nullptr);
    EXPECT_TRUE(events.Reports.empty());
    EXPECT_EQ(events.Outcomes(), 0);
    ASSERT_TRUE(RunUntil([&] { return events.Outcomes() == 1; }));
    EXPECT_EQ(events.DoneFile, 1);
    EXPECT_EQ(component.Worker, nullptr);
}

TEST_F(Component, SecondStartWhileRunningIsIgnored) {
    THTTPGet component(nullptr);
    Recorder events;
    events.Attach(component);
    Aim(component, "/a.jpg", "a.jpg");
    component.StartTransfer();
    THTTPGetThread* first = component.Worker;
    Aim(component, "/b.jpg", "b.jpg");
    component.StartTransfer();
    EXPECT_EQ(component.Worker, first);
    ASSERT_TRUE(RunUntil([&] { return events.Outcomes() == 1; }));
    RunUntil([] { return THTTPGetThread::LiveWorkers() == 0; });
    EXPECT_EQ(events.Outcomes(), 1);
    EXPECT_EQ(events.DoneFileName, folder.Path("a.jpg"));
    EXPECT_FALSE(FileContent(folder.Path("b.jpg")));
    server.Stop();
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].Target, "/a.jpg");
}

TEST_F(Component, CancelRightAfterStartEndsInError) {
    THTTPGet component(nullptr);
    Recorder events;
    events.Attach(component);
    ASSERT_NO_FATAL_FAILURE(StartAndCancel(component, events));
    EXPECT_EQ(events.Errors, 1);
    EXPECT_FALSE(component.Success);
    EXPECT_FALSE(FileContent(folder.Path("a.jpg")));
}

TEST_F(Component, CanBeStartedAgainAfterItsOutcome) {
    THTTPGet component(nullptr);
    Recorder events;
    events.Attach(component);
    ASSERT_NO_FATAL_FAILURE(StartAndCancel(component, events));
    EXPECT_FALSE(component.Success);

    Aim(component, "/b.jpg", "b.jpg");
    component.WaitThread = true;
    component.StartTransfer();
    EXPECT_EQ(events.Outcomes(), 2);
    EXPECT_EQ(events.DoneFile, 1);
    EXPECT_TRUE(component.Success);
    EXPECT_EQ(FileContent(folder.Path("b.jpg")), Body);
}

TEST_F(Component, HandlersReplacedWhileRunning) {
    THTTPGet component(nullptr);
    int firstReports = 0, laterReports = 0, firstDone = 0, laterDone = 0;
    component.OnProgress = [&](QObject*, int, int) {
        ++firstReports;
        // The running transfer keeps the handler it started with; the outcome handler is
        // read when the outcome arrives.
        component.OnProgress = [&](QObject*, int, int) { ++laterReports; };
        component.OnDoneFile = [&](QObject*, std::string, int) { ++laterDone; };
    };
    component.OnDoneFile = [&](QObject*, std::string, int) { ++firstDone; };
    Aim(component, "/a.jpg", "a.jpg");
    component.WaitThread = true;
    component.StartTransfer();
    EXPECT_GE(firstReports, 3);
    EXPECT_EQ(laterReports, 0);
    EXPECT_EQ(firstDone, 0);
    EXPECT_EQ(laterDone, 1);
}

TEST_F(Component, WaitingStartInsideAnotherOutcomeHandler) {
    // The inner start runs its own event loop while the outer outcome is still being
    // delivered; the inner worker's calls must get through all the same.
    THTTPGet outer(nullptr), inner(nullptr);
    int innerReports = 0;
    bool innerDone = false, outerDone = false;
    inner.OnProgress = [&](QObject*, int, int) { ++innerReports; };
    inner.OnDoneFile = [&](QObject*, std::string, int) { innerDone = true; };
    Aim(inner, "/b.jpg", "b.jpg");
    inner.WaitThread = true;
    outer.OnDoneFile = [&](QObject*, std::string, int) {
        inner.StartTransfer();
        outerDone = true;
    };
    Aim(outer, "/a.jpg", "a.jpg");
    outer.WaitThread = true;
    outer.StartTransfer();
    EXPECT_TRUE(outerDone);
    EXPECT_TRUE(innerDone);
    EXPECT_GE(innerReports, 3);
    EXPECT_EQ(FileContent(folder.Path("b.jpg")), Body);
}

TEST_F(Component, OtherTransfersGetThroughAHandlerThatKeepsProcessingEvents) {
    // A report handler that processes events without ever waiting for them (a busy loop)
    // while another transfer runs: that transfer's reports and outcome still arrive in it.
    THTTPGet first(nullptr), second(nullptr);
    Recorder secondEvents;
    secondEvents.Attach(second);
    bool looped = false;
    Aim(second, "/b.jpg", "b.jpg");
    first.OnProgress = [&](QObject*, int, int) {
        if (looped)
            return;
        looped = true;
        second.StartTransfer();
        QDeadlineTimer limit(60000);
        while (secondEvents.DoneFile == 0 && !limit.hasExpired())
            QCoreApplication::processEvents();
    };
    bool firstDone = false;
    first.OnDoneFile = [&](QObject*, std::string, int) { firstDone = true; };
    Aim(first, "/a.jpg", "a.jpg");
    first.StartTransfer();
    ASSERT_TRUE(RunUntil([&] { return firstDone; }));
    EXPECT_GE(secondEvents.DoneFile, 1);
    EXPECT_GE(secondEvents.Reports.size(), 3u);
    EXPECT_EQ(FileContent(folder.Path("b.jpg")), Body);
    EXPECT_EQ(FileContent(folder.Path("a.jpg")), Body);
}

TEST_F(Component, FreedByItsOwnOutcomeHandler) {
    QObject owner;
    auto* component = new THTTPGet(&owner);
    bool deleted = false;
    QObject::connect(component, &QObject::destroyed, [&] { deleted = true; });
    component->OnDoneFile = [&](QObject* Sender, std::string, int) { delete Sender; };
    Aim(*component, "/a.jpg", "a.jpg");
    component->StartTransfer();
    ASSERT_TRUE(RunUntil([&] { return deleted; }));
    EXPECT_TRUE(THTTPGetThread::WaitForAllToEnd(60000));
    EXPECT_TRUE(owner.children().isEmpty());
}

TEST_F(Component, FreedWhileItsTransferRuns) {
    QObject owner;
    auto* component = new THTTPGet(&owner);
    Recorder events;
    events.Attach(*component);
    Aim(*component, "/stall", "a.jpg");
    component->StartTransfer();
    ASSERT_TRUE(
        RunUntil([&] { return !events.Reports.empty() && events.Reports.back().Readed == 1500; }));
    const std::size_t reports = events.Reports.size();
    delete component;
    // The worker ends on its own without reaching the freed component or its handlers.
    EXPECT_TRUE(THTTPGetThread::WaitForAllToEnd(60000));
    EXPECT_EQ(events.Reports.size(), reports);
    EXPECT_EQ(events.Outcomes(), 0);
    EXPECT_EQ(FileContent(folder.Path("a.jpg")), Body.substr(0, 1500));
}

TEST_F(Component, OwnerFreesItsComponents) {
    Recorder events;
    {
        QObject owner;
        for (int i = 0; i < 3; ++i) {
            auto* component = new THTTPGet(&owner);
            events.Attach(*component);
            Aim(*component, "/stall", Numbered("f", i));
            component->StartTransfer();
        }
    }
    EXPECT_TRUE(THTTPGetThread::WaitForAllToEnd(60000));
    EXPECT_EQ(events.Outcomes(), 0);
}

} // namespace
