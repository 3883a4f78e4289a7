/*
 * Turns picture addresses into named jobs for one runner and reports what became of them. The
 * constructor wires the runner's callbacks to the progress display and starts it with its list
 * still open; Take then adds jobs while pages are loading. Finish closes the list and runs the
 * event loop until the runner says all is over, so Take has to come before it. The runner's jobs
 * and results share one index, which the callbacks, the report and the removal of similar pictures
 * rely on.
 */
#include "Downloads.h"

#include "SimilarFiles.h"
#include "http/Exchange.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace {

Progress::Mode ProgressMode(const Options& Given) {
    if (Given.Quiet)
        return Progress::Mode::Quiet;
    return ::isatty(STDERR_FILENO) ? Progress::Mode::Live : Progress::Mode::Lines;
}

// A target without a "/" is returned whole: rfind gives npos, and npos + 1 wraps to 0.
std::string FileNameOf(const DownloadJob& Job) {
    return Job.Names.Target.substr(Job.Names.Target.rfind('/') + 1);
}

} // namespace

// The initialisers depend on the order of the members in the class: FNamer is built from FSettings
// and FProgress from FRunner, so those two must stay declared first. Given and Stop are kept by
// reference and have to outlive this object.
Downloads::Downloads(const Options& Given, const std::string& Folder, StopSignals& Stop)
    : FGiven(Given), FFolder(Folder), FStop(Stop),
      FSimilar(Given.Dedupe == Options::Deduping::Similar), FSettings{Folder, "", Given.ForceJpg},
      FNamer(FSettings), FRunner({}, Given.Jobs), FProgress(FRunner, ProgressMode(Given)) {
    if (FSimilar) {
        FRemoved = ReadSimilarRecord(Folder);
        // Taken before the runner starts, so that no file of this run is counted among those that
        // were there before it.
        FBefore = FolderPictures(Folder);
    }
    FRunner.Agent = Given.Agent.value_or(FRunner.Agent);
    FRunner.HeaderLines = Given.HeaderLines;
    FRunner.Retries.Tries = Given.Tries;
    FRunner.Retries.FirstWait = http::DefaultFirstWait();
    FRunner.MinSize = Given.MinSize;
    // Similar turns the comparison by bytes on too; the comparison by likeness is a separate step
    // at the end of the run.
    FRunner.Dedupe = Given.Dedupe != Options::Deduping::Off;
    // Bytes count only for the live line; elsewhere the transfers need not report them.
    if (FProgress.Shown() == Progress::Mode::Live)
        FRunner.OnProgress = [this](std::size_t Index, int TotalSize, int Readed) {
            FProgress.Transferred(Index, TotalSize, Readed);
        };
    FRunner.OnFinished = [this](std::size_t Index, const JobResult& Result) {
        FProgress.Finished(Index, Result);
    };
    FRunner.OnRetry = [this](std::size_t Index, const std::string& Reason, int Try,
                             std::chrono::milliseconds Wait, http::WaitCause Cause) {
        FProgress.Retrying(Index, Reason, Try, FGiven.Tries, Wait, Cause);
    };
    // Ends the event loop that Finish runs.
    FRunner.OnAllFinished = [] { QCoreApplication::quit(); };
    // While pages load, the live line says which.
    FProgress.HoldLine(true);
    FRunner.KeepOpen();
    FRunner.Start();
}

void Downloads::Take(const PictureList& List, std::size_t From) {
    std::vector<DownloadJob> jobs;
    for (std::size_t i = From; i < List.Pictures.size(); ++i) {
        const Picture& picture = List.Pictures[i];
        if (!OfWantedType(FGiven, picture.Address))
            continue;
        // The name is drawn before the check for removed pictures, which looks it up, and a
        // picture left out there still uses up its name. If "1 (2).jpg" was removed by an earlier
        // run, the next picture of that name remains "1 (3).jpg", as it was then.
        DownloadJob job{picture.Address, picture.Referer,
                        NamesIn(FSettings, FNamer.Next({picture.Address, picture.Charset})),
                        // --user-agent is every request's; else a rendered page's pictures go
                        // to the site as its browser asked for the page.
                        FGiven.Agent ? std::string() : picture.Agent};
        if (FSimilar)
            if (const auto found = FRemoved.find(FileNameOf(job)); found != FRemoved.end()) {
                FLeftOut.push_back({job.Address, "similar to " + found->second});
                continue;
            }
        jobs.push_back(std::move(job));
    }
    FRunner.Add(std::move(jobs));
}

void Downloads::PagesRead() {
    FProgress.HoldLine(false);
}

int Downloads::Finish(const std::vector<LeftOut>& Twins, const std::vector<FailedPage>& FailedPages,
                      bool Stopped) {
    // Starts as Stopped: after a stop during the pages the cancelling is done below, and a further
    // signal finds nothing left for the handler to do.
    bool interrupted = Stopped;
    FStop.OnStop = [&] {
        if (interrupted)
            return;
        interrupted = true;
        // The display is closed before the message is printed, so that the two do not share a
        // line.
        FProgress.Close();
        std::fprintf(stderr, "%s: interrupted; stopping %d transfer(s)\n", Program,
                     FRunner.Running());
        FRunner.Cancel();
    };
    PagesRead();
    // The handler above does not run for a stop that came earlier, so the same closing and
    // cancelling is done here.
    if (Stopped) {
        FProgress.Close();
        FRunner.Cancel();
    }
    FRunner.Close();
    QCoreApplication::exec();
    // The handler refers to a local variable of this method and must not outlive it.
    FStop.OnStop = nullptr;
    FProgress.Close();

    std::vector<LeftOut> leftOut = Twins;
    leftOut.insert(leftOut.end(), FLeftOut.begin(), FLeftOut.end());
    const std::size_t failed = ReportOutcomes(leftOut, FailedPages);
    if (interrupted) {
        std::fprintf(stderr, "%s: run the same command again to resume\n", Program);
        return StopSignals::ExitStatus(FStop.Received());
    }
    // An interrupted run has returned by now, so similar pictures are compared only when the
    // transfers ran to their end.
    const bool removedWell = !FSimilar || RemoveSimilarArrivals();
    return failed > 0 || !FailedPages.empty() || !removedWell ? ExitSomeFailed : ExitAllOnDisk;
}

// The summary line, then what needs the user's eye, at the end where it is seen: what was left
// out, then what failed. Returns how many pictures failed.
std::size_t Downloads::ReportOutcomes(const std::vector<LeftOut>& LeftOuts,
                                      const std::vector<FailedPage>& FailedPages) const {
    // What was left out never became a job, so it is counted in here and again in the total: 10
    // jobs, one of them skipped, and 2 left out make "12 picture(s)" with "3 skipped".
    std::size_t downloaded = 0, there = 0, skipped = LeftOuts.size(), failed = 0, stopped = 0;
    for (const JobResult& result : FRunner.Results()) {
        downloaded += result.Outcome == JobOutcome::Downloaded;
        there += result.Outcome == JobOutcome::AlreadyThere;
        skipped += result.Outcome == JobOutcome::Skipped;
        failed += result.Outcome == JobOutcome::Failed;
        stopped += result.Outcome == JobOutcome::Cancelled;
    }
    // --quiet drops the summary only when there is nothing to tell beyond pictures downloaded,
    // already there or not finished. The lines for single pictures and pages below are printed in
    // spite of it.
    if (!FGiven.Quiet || failed > 0 || skipped > 0 || !FailedPages.empty()) {
        std::fprintf(stderr, "%s: %zu picture(s): %zu downloaded, %zu already there", Program,
                     FRunner.Jobs().size() + LeftOuts.size(), downloaded, there);
        if (skipped > 0)
            std::fprintf(stderr, ", %zu skipped", skipped);
        if (failed > 0)
            std::fprintf(stderr, ", %zu failed", failed);
        if (stopped > 0)
            std::fprintf(stderr, ", %zu not finished", stopped);
        if (!FailedPages.empty())
            std::fprintf(stderr, "; %zu page(s) not loaded", FailedPages.size());
        std::fprintf(stderr, "\n");
    }
    ReportLeftOut(LeftOuts);
    const std::vector<DownloadJob>& jobs = FRunner.Jobs();
    const std::vector<JobResult>& results = FRunner.Results();
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (results[i].Outcome == JobOutcome::Skipped)
            std::fprintf(stderr, "skipped %s: %s\n", jobs[i].Address.c_str(),
                         results[i].Reason.c_str());
    for (const FailedPage& page : FailedPages)
        std::fprintf(stderr, "failed page %s: %s\n", page.Address.c_str(), page.Reason.c_str());
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (results[i].Outcome == JobOutcome::Failed)
            std::fprintf(stderr, "failed %s: %s\n", jobs[i].Address.c_str(),
                         results[i].Reason.c_str());
    return failed;
}

// With --dedupe=similar, once every transfer has ended: the smaller pictures of each group
// that this run brought go. Returns whether that went well; says what went.
bool Downloads::RemoveSimilarArrivals() const {
    // arrived and jobOf run in step, as a removal names its picture by its place in arrived. With
    // jobs 0 and 2 downloaded and job 1 already there, jobOf is {0, 2}, and Arrival 1 leads back
    // to job 2.
    std::vector<std::string> arrived;
    std::vector<std::size_t> jobOf;
    for (std::size_t i = 0; i < FRunner.Jobs().size(); ++i)
        if (FRunner.Results()[i].Outcome == JobOutcome::Downloaded) {
            arrived.push_back(FileNameOf(FRunner.Jobs()[i]));
            jobOf.push_back(i);
        }
    const Result<std::vector<SimilarRemoval>> removed = RemoveSimilar(FFolder, FBefore, arrived);
    if (removed.Value)
        for (const SimilarRemoval& removal : *removed.Value)
            std::fprintf(stderr, "removed %s: similar to %s\n",
                         FRunner.Jobs()[jobOf[removal.Arrival]].Address.c_str(),
                         removal.KeptName.c_str());
    // Tested apart from the value above, so that removals that are listed get their lines whether
    // or not a failure is reported as well.
    if (!removed.Ok())
        std::fprintf(stderr, "%s: %s\n", Program, removed.FailReason.c_str());
    return removed.Ok();
}
