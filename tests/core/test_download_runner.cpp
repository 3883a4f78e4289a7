// The list runner behind galvora-get: at most so many transfers at once, a folder that an
// earlier run (or the window) left behind is continued, and a cancel keeps what is on disk
// resumable.
#include "FolderListing.h"
#include "HTTPGetTestKit.h"
#include "download/DownloadRunner.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace httpget_test;

constexpr const char* Stamp = "20260101";
constexpr const char* LastModified = "Tue, 01 Dec 2026 10:00:00 GMT";

// The path of a request without the date stamp.
std::string PathOf(const RawRequest& Request) {
    return Request.Target.substr(0, Request.Target.find('?'));
}

struct RunOutcome {
    std::vector<JobResult> Results;
    int AllFinished = 0;
};

// Runs the jobs to their end; Cancel, when set, is asked once Started() holds.
RunOutcome RunJobs(std::vector<DownloadJob> Jobs, int MaxAtOnce,
                   const std::function<bool()>& CancelWhen = nullptr) {
    DownloadRunner runner(std::move(Jobs), MaxAtOnce);
    runner.Stamp = Stamp;
    RunOutcome run;
    runner.OnAllFinished = [&] { ++run.AllFinished; };
    runner.Start();
    EXPECT_EQ(run.AllFinished, 0) << "never from inside Start";
    if (CancelWhen) {
        EXPECT_TRUE(RunUntil([&] { return CancelWhen() || run.AllFinished > 0; }));
        runner.Cancel();
    }
    EXPECT_TRUE(RunUntil([&] { return run.AllFinished > 0; }));
    run.Results = runner.Results();
    return run;
}

DownloadJob Job(const RawHttpServer& Server, const Folder& Dir, const std::string& Name,
                std::string Referer = {}) {
    return {Server.Url("/" + Name), std::move(Referer),
            NamesFor({Dir.Dir.path().toStdString(), "", false}, Name)};
}

} // namespace

TEST(DownloadRunner, NeverRunsMoreTransfersAtOnceThanAllowed) {
    struct Case {
        int maxAtOnce;
        int jobs;
        int expectedPeak;
    };
    // "All at once" stays below the HTTP layer's own bound of connections per host, which
    // holds whatever the runner allows.
    for (const Case c : {Case{2, 8, 2}, Case{1, 3, 1}, Case{0, 5, 5}}) {
        // Each answer waits until as many requests as allowed are in, then a little longer:
        // the peak is reached whenever it is allowed, and a runner that lets more through
        // shows it within that time.
        std::mutex mutex;
        std::condition_variable changed;
        int inFlight = 0, peak = 0;
        const std::string body = PatternBytes(3000);
        RawHttpServer server([&](const RawRequest&, RawConnection& connection) {
            {
                std::unique_lock lock(mutex);
                peak = std::max(peak, ++inFlight);
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return inFlight >= c.expectedPeak; });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            connection.Send(HttpHead("HTTP/1.1 200 OK", {Numbered("Content-Length: ", 3000)}) +
                            body);
            std::lock_guard lock(mutex);
            --inFlight;
        });
        Folder dir;
        std::vector<DownloadJob> jobs;
        for (int i = 0; i < c.jobs; ++i)
            jobs.push_back(Job(server, dir, Numbered("p", i, ".jpg")));
        const RunOutcome run = RunJobs(jobs, c.maxAtOnce);
        {
            // A server thread may still be leaving its answer.
            std::lock_guard lock(mutex);
            EXPECT_EQ(peak, c.expectedPeak) << "at most " << c.maxAtOnce;
        }
        EXPECT_EQ(run.AllFinished, 1);
        for (int i = 0; i < c.jobs; ++i) {
            EXPECT_EQ(run.Results[static_cast<std::size_t>(i)].Outcome, JobOutcome::Downloaded);
            EXPECT_TRUE(SameContent(FileContent(dir.Path(Numbered("p", i, ".jpg"))), body));
        }
        // Every finished picture lost its journal, as the window's check deletes it.
        EXPECT_EQ(galvora_test::FolderListing(dir.Dir.path()).size(),
                  static_cast<std::size_t>(c.jobs));
    }
}

TEST(DownloadRunner, ContinuesWhatIsOnDisk) {
    const std::string whole = PatternBytes(5000);
    RawHttpServer server([&](const RawRequest& r, RawConnection& c) {
        const std::string path = PathOf(r);
        const std::string modified = std::string("Last-Modified: ") + LastModified;
        if (path == "/fresh.jpg" || path == "/same.jpg" || path == "/hotlinked.jpg") {
            c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: 5000", modified}) + whole);
        } else if (path == "/cut.jpg") {
            if (r.HasHeader("Range")) {
                c.Send(HttpHead("HTTP/1.1 206 Partial Content",
                                {"Content-Length: 3000", "Content-Range: bytes 2000-4999/5000",
                                 modified}) +
                       whole.substr(2000));
            } else {
                c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: 5000", modified}) + whole);
            }
        } else if (path == "/broken.jpg") {
            // No Last-Modified: only the runner's own journal marks the part as cut.
            c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: 5000"}) + whole.substr(0, 1500));
        } else {
            c.Send(HttpHead("HTTP/1.1 404 Not Found", {"Content-Length: 0"}));
        }
    });
    Folder dir;
    // Left by an earlier run: a whole file, and a cut one with its journal.
    WriteBytes(dir.Path("done.jpg"), "earlier bytes");
    WriteBytes(dir.Path("cut.jpg"), whole.substr(0, 2000));
    WriteBytes(dir.Path("cut.jpg.log"), std::string(LastModified) + "\r\n");

    struct Case {
        const char* why;
        DownloadJob job;
        JobOutcome outcome;
        std::optional<std::string> target;  // afterwards
        std::optional<std::string> journal; // afterwards
    };
    DownloadJob noName{server.Url("/dir/"), "",
                       NamesFor({dir.Dir.path().toStdString(), "", false}, "/dir/")};
    DownloadJob sameName = Job(server, dir, "same.jpg");
    sameName.Address = server.Url("/other/same.jpg");
    const Case cases[] = {
        {"fresh", Job(server, dir, "fresh.jpg"), JobOutcome::Downloaded, whole, std::nullopt},
        {"whole file without journal", Job(server, dir, "done.jpg"), JobOutcome::AlreadyThere,
         "earlier bytes", std::nullopt},
        {"cut file resumes", Job(server, dir, "cut.jpg"), JobOutcome::Downloaded, whole,
         std::nullopt},
        {"broken off without Last-Modified", Job(server, dir, "broken.jpg"), JobOutcome::Failed,
         whole.substr(0, 1500), "\r\n"},
        {"not found", Job(server, dir, "gone.jpg"), JobOutcome::Failed, std::nullopt, std::nullopt},
        {"first of a name", Job(server, dir, "same.jpg"), JobOutcome::Downloaded, whole,
         std::nullopt},
        {"second of the same name", sameName, JobOutcome::Skipped, whole, std::nullopt},
        {"no file name", noName, JobOutcome::Failed, std::nullopt, std::nullopt},
        {"with a referrer", Job(server, dir, "hotlinked.jpg", server.Url("/page.html")),
         JobOutcome::Downloaded, whole, std::nullopt},
    };
    std::vector<DownloadJob> jobs;
    for (const Case& c : cases)
        jobs.push_back(c.job);
    const RunOutcome run = RunJobs(jobs, 3);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(run.Results[i].Outcome, c.outcome) << c.why;
        EXPECT_EQ(run.Results[i].Reason.empty(),
                  c.outcome != JobOutcome::Failed && c.outcome != JobOutcome::Skipped)
            << c.why;
        if (c.job.Names.Target.back() != '/') {
            EXPECT_TRUE(SameContent(FileContent(c.job.Names.Target), c.target)) << c.why;
            EXPECT_EQ(FileContent(c.job.Names.Journal()), c.journal) << c.why;
        }
    }
    EXPECT_NE(run.Results[6].Reason.find(cases[5].job.Address), std::string::npos);

    std::map<std::string, std::vector<RawRequest>> asked;
    for (const RawRequest& r : server.Requests())
        asked[PathOf(r)].push_back(r);
    EXPECT_EQ(asked.count("/done.jpg"), 0u) << "a whole file is not asked for";
    EXPECT_EQ(asked.count("/other/same.jpg"), 0u) << "a second writer of one file never starts";
    ASSERT_EQ(asked["/cut.jpg"].size(), 2u);
    EXPECT_EQ(asked["/cut.jpg"][1].Header("Range"), "bytes=2000-5000");
    ASSERT_EQ(asked["/hotlinked.jpg"].size(), 1u);
    EXPECT_EQ(asked["/hotlinked.jpg"][0].Header("Referer"), server.Url("/page.html"));
    EXPECT_FALSE(asked["/fresh.jpg"][0].HasHeader("Referer"));
    // The window's request form: its date stamp, agent and accept list.
    EXPECT_EQ(asked["/fresh.jpg"][0].Target, std::string("/fresh.jpg?") + Stamp);
    EXPECT_EQ(asked["/fresh.jpg"][0].Header("User-Agent"), PictureAgent);
}

// A cut file never goes without its journal: a job whose journal cannot be written fails with
// the reason before the target is made, and is not tried again.
TEST(DownloadRunner, AJournalThatCannotBeWrittenFailsTheJob) {
    RawHttpServer server([](const RawRequest&, RawConnection& c) {
        c.Send(HttpHead("HTTP/1.1 200 OK", {"Content-Length: 1"}) + "x");
    });
    Folder dir;
    const DownloadJob job = Job(server, dir, "blocked.jpg");
    ASSERT_EQ(::mkdir(job.Names.Journal().c_str(), 0700), 0);
    const RunOutcome run = RunJobs({job}, 1);
    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_EQ(run.Results[0].Outcome, JobOutcome::Failed);
    EXPECT_EQ(run.Results[0].Reason,
              std::string("cannot write the resume journal: ") + std::strerror(EISDIR));
    EXPECT_FALSE(FileContent(job.Names.Target));
    server.Stop();
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(DownloadRunner, CancelStopsRunningTransfersAndStartsNoMore) {
    // Every answer sends a part and then holds the connection open.
    RawHttpServer server([](const RawRequest&, RawConnection& c) {
        c.Send(HttpHead("HTTP/1.1 200 OK",
                        {"Content-Length: 100000", std::string("Last-Modified: ") + LastModified}) +
               PatternBytes(40000));
        c.Stall();
    });
    Folder dir;
    std::vector<DownloadJob> jobs;
    for (int i = 0; i < 5; ++i)
        jobs.push_back(Job(server, dir, Numbered("s", i, ".jpg")));
    const auto partsOnDisk = [&] {
        for (int i = 0; i < 2; ++i) {
            const auto part = FileContent(dir.Path(Numbered("s", i, ".jpg")));
            // Written through a buffer: some of the part is on disk before all of it.
            if (!part || part->size() < 20000)
                return false;
        }
        return true;
    };
    const RunOutcome run = RunJobs(jobs, 2, partsOnDisk);
    EXPECT_EQ(run.AllFinished, 1);
    EXPECT_EQ(server.RequestCount(), 2u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(run.Results[static_cast<std::size_t>(i)].Outcome, JobOutcome::Cancelled) << i;
        const std::string target = dir.Path(Numbered("s", i, ".jpg"));
        if (i < 2) {
            // Resumable: the part and its journal stay.
            const std::size_t kept = FileContent(target).value_or("").size();
            EXPECT_TRUE(kept >= 20000 && kept <= 40000) << kept;
            EXPECT_EQ(FileContent(target + ".log"), std::string(LastModified) + "\r\n");
        } else {
            EXPECT_FALSE(FileContent(target)) << i;
            EXPECT_FALSE(FileContent(target + ".log")) << i;
        }
    }
}

// An album's first pictures download while its later pages load: the list grows while it
// runs, and is done only once it is closed.
TEST(DownloadRunner, AnOpenListTakesJobsUntilItIsClosed) {
    const std::string body = PatternBytes(2000);
    RawHttpServer server([&](const RawRequest&, RawConnection& connection) {
        connection.Send(HttpHead("HTTP/1.1 200 OK", {Numbered("Content-Length: ", 2000)}) + body);
    });
    Folder dir;
    DownloadRunner runner({Job(server, dir, "a.jpg")}, 1);
    runner.Stamp = Stamp;
    int allFinished = 0;
    runner.OnAllFinished = [&] { ++allFinished; };
    runner.KeepOpen();
    runner.Start();
    const auto outcomes = [&](std::size_t Count) {
        return runner.Results().size() == Count &&
               std::ranges::none_of(runner.Results(), [](const JobResult& R) {
                   return R.Outcome == JobOutcome::Pending;
               });
    };
    ASSERT_TRUE(RunUntil([&] { return outcomes(1); }));
    // Added after the first is done; the second of one target is left out, as in a whole list.
    runner.Add({Job(server, dir, "b.jpg"), Job(server, dir, "a.jpg")});
    ASSERT_TRUE(RunUntil([&] { return outcomes(3); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(allFinished, 0) << "not while the list is open";
    EXPECT_FALSE(runner.AllFinished());
    runner.Close();
    EXPECT_EQ(allFinished, 0) << "never from inside Close";
    ASSERT_TRUE(RunUntil([&] { return allFinished > 0; }));
    EXPECT_EQ(allFinished, 1);
    EXPECT_EQ(runner.Results()[0].Outcome, JobOutcome::Downloaded);
    EXPECT_EQ(runner.Results()[1].Outcome, JobOutcome::Downloaded);
    EXPECT_EQ(runner.Results()[2].Outcome, JobOutcome::Skipped);
    EXPECT_TRUE(SameContent(FileContent(dir.Path("b.jpg")), body));

    // Cancelled while open: what comes later never starts, and the end follows the close.
    DownloadRunner stopped({}, 0);
    int stoppedFinished = 0;
    stopped.OnAllFinished = [&] { ++stoppedFinished; };
    stopped.KeepOpen();
    stopped.Start();
    stopped.Cancel();
    stopped.Add({Job(server, dir, "c.jpg")});
    stopped.Close();
    ASSERT_TRUE(RunUntil([&] { return stoppedFinished > 0; }));
    EXPECT_EQ(stopped.Results()[0].Outcome, JobOutcome::Cancelled);
    EXPECT_FALSE(FileContent(dir.Path("c.jpg")));
}
