#pragma once
// Downloads a whole list of pictures with at most so many transfers at once, each through the
// window's own download component, so that a folder filled here is continued by the window and
// the other way round. Runs on the main thread's event loop.
//
// How a target found on disk is read, before anything is asked of the server:
// - a file without its journal is whole (an earlier run finished it): it is left alone;
// - a file with its journal was cut: the component resumes it (or starts it afresh when the
//   server's Last-Modified changed).
// A journal is written before a transfer begins, so a run that dies at any moment leaves no
// half-written file under its final name without its journal. A finished transfer deletes its
// journal (as the window's check does); a failed one keeps it when a part is on disk.
//
// A transfer that fails for a reason that may pass (a busy server, a dropped connection, a
// time-out, a cut body) is tried again when Retries allows, after the wait it names; a cut body
// resumes from its journal. A picture that waits for its next try holds neither a place among
// MaxAtOnce nor a connection, and a host that answers "429 Too Many Requests" gets half its
// connections for the rest of the process (http::HalveConnectionsOf).
#include "curation/PictureHeader.h"
#include "curation/SameContent.h"
#include "download/DownloadNames.h"
#include "http/BrowserCookie.h"
#include "http/RetryPolicy.h"

#include <QObject>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class THTTPGet;

struct DownloadJob {
    std::string Address; // as listed, without the date stamp
    std::string Referer; // empty: the request names no referring page
    DownloadNames Names;
    // The User-Agent of this picture's requests (a rendered page's browser's); empty: the
    // runner's Agent.
    std::string Agent = {};
    // A browser's cookies for this picture (null: none), shared by the pictures of one page.
    std::shared_ptr<const http::BrowserCookies> Cookies = {};
};

enum class JobOutcome {
    Pending,      // not finished yet
    Downloaded,   // the transfer completed
    AlreadyThere, // a whole file of that name was on disk; nothing was asked
    Failed,       // see Reason
    Skipped,      // left out on purpose, see Reason; not a failure
    Cancelled,    // stopped by Cancel, or never started because of it
};

struct JobResult {
    JobOutcome Outcome = JobOutcome::Pending;
    std::string Reason; // why it failed or was skipped; empty otherwise
};

// Sets Component up for one picture the way the window and the runner both fetch them, so that
// a folder filled by one is continued by the other: the bytes saved to Target as they come,
// nothing from a cache, the request address with the date Stamp, the page that showed the
// picture as Referer (empty: none named) and the given request form.
void SetUpPictureTransfer(THTTPGet& Component, std::string_view Address, std::string_view Stamp,
                          const std::string& Target, const std::string& Referer,
                          const std::string& Agent = PictureAgent,
                          const std::string& AcceptTypes = PictureAcceptTypes);

class DownloadRunner : public QObject {
    Q_OBJECT

public:
    // MaxAtOnce 0: every transfer at once, as the window starts them.
    DownloadRunner(std::vector<DownloadJob> Jobs, int MaxAtOnce, QObject* Parent = nullptr);
    ~DownloadRunner() override;

    // The request form of every transfer (but a job's own Agent); the window's by default.
    std::string Agent = PictureAgent;
    std::string AcceptTypes = PictureAcceptTypes;
    // The date stamp appended to every request address; today's when empty at Start.
    std::string Stamp;
    // Header lines laid over the request form's own (http::HeaderLinesWith).
    std::vector<std::string> HeaderLines;
    // How often and after which waits a failed transfer is tried again; once by default, as
    // the window tries.
    http::RetryPolicy Retries;
    // Pictures narrower or lower than this, and bodies that are no picture, are skipped with
    // the reason ("16x16 is smaller than 200x200", "not a picture"): each transfer stops as
    // soon as the first bytes of its body tell, and leaves no file and no journal.
    std::optional<PixelSize> MinSize;
    // A picture whose bytes equal one kept in this run or already lying in a target's folder
    // is skipped ("same as harbour-01.jpg") and its file removed. Of equal pictures of one run
    // the first in list order stays, whichever arrives first: a picture that arrives before an
    // earlier one has its outcome waits for it (its outcome comes in list order).
    bool Dedupe = false;

    // Main thread: a failed try of job Index is to be made again after Wait; Try is the
    // number of the try to come, Cause why the wait is that long.
    std::function<void(std::size_t Index, const std::string& Reason, int Try,
                       std::chrono::milliseconds Wait, http::WaitCause Cause)>
        OnRetry;
    // Main thread. Index is the job's place in the list. OnProgress is read as each transfer
    // starts; without it the transfers make no progress calls at all.
    std::function<void(std::size_t Index, int TotalSize, int Readed)> OnProgress;
    std::function<void(std::size_t Index, const JobResult& Result)> OnFinished;
    // Once every job has its outcome. Never called from inside Start.
    std::function<void()> OnAllFinished;

    // Begins; the first transfers start from the event loop.
    void Start();
    // Before Start: the list stays open for Add until Close, so that the pictures of an album's
    // first pages download while later pages still load. OnAllFinished waits for Close.
    void KeepOpen();
    // Main thread, while open: jobs for the end of the list; they start as places free up.
    void Add(std::vector<DownloadJob> More);
    // Main thread: no job is added any more; OnAllFinished follows (from the event loop) once
    // every job has its outcome.
    void Close();
    // No further transfer starts; running ones are asked to stop and end as Cancelled, with
    // their journals kept. OnAllFinished follows once the last of them has ended.
    void Cancel();

    bool AllFinished() const { return FFinishedCount == FJobs.size() && FStarted && !FOpen; }
    int Running() const { return FRunning; }
    const std::vector<DownloadJob>& Jobs() const { return FJobs; }
    const std::vector<JobResult>& Results() const { return FResults; }

private:
    void Pump();
    // Starts job Index, or gives it its outcome at once when no transfer is needed.
    void Launch(std::size_t Index);
    void TransferEnded(std::size_t Index, THTTPGet* Component, bool Succeeded);
    void Finish(std::size_t Index, JobOutcome Outcome, std::string Reason = {});
    // A failed try of job Index: another after its wait, or the job's failure.
    void TryFailed(std::size_t Index, const THTTPGet& Component);
    // Each job from From on gets the first job with its target.
    void NoteTargets(std::size_t From);
    // With Dedupe: the pictures already in the targets' folders of the jobs from From on,
    // each folder listed once, when its first job is there.
    void KeepFolders(std::size_t From);
    // With Dedupe, for a finished transfer: the reason to skip it when it is a duplicate (its
    // file removed), or empty when it is kept.
    std::string SkipIfSame(const DownloadNames& Names);
    // With Dedupe: judges the arrived pictures whose earlier jobs all have their outcomes.
    void JudgeInListOrder();

    std::vector<DownloadJob> FJobs;
    std::vector<JobResult> FResults;
    std::vector<THTTPGet*> FComponents;      // the running ones by job; nullptr otherwise
    THTTPGet* FSpent = nullptr;              // the last one whose outcome was delivered
    std::vector<std::size_t> FFirstOfTarget; // the first job with the same target name
    std::unordered_map<std::string, std::size_t> FFirstByTarget;
    std::set<std::string> FKeptFolders; // with Dedupe: listed already
    std::vector<int> FTries;            // tries made of each job
    std::set<std::size_t> FWaiting;     // jobs waiting for their next try
    std::deque<std::size_t> FDue;       // jobs whose wait is over, before any new one
    KeptPictures FKept;                 // with Dedupe
    std::set<std::size_t> FArrived;     // with Dedupe: transferred, not judged yet
    std::size_t FJudged = 0;            // with Dedupe: every job before it has its outcome
    int FMaxAtOnce;
    std::size_t FNext = 0;
    std::size_t FFinishedCount = 0;
    int FRunning = 0;
    bool FStarted = false;
    bool FCancelled = false;
    bool FPumping = false;
    bool FAnnounced = false;
    bool FOpen = false;
};
