// galvora-get: the window's engine from a terminal. Pictures of pages (or of a list of
// addresses) go through the same extraction, type test, blacklist, target names, request form
// and resumable transfer as in the window, so a folder filled by one is continued by the other.
//
// Standard output carries only results (the addresses of --list); everything else goes to
// standard error. Exit status: 0 every picture on disk, 1 some pictures or pages failed, 2 usage
// error or bad input (also: no page could be loaded), 130 interrupted by Ctrl-C, 143 by SIGTERM.
#include "Collect.h"
#include "Options.h"
#include "Progress.h"
#include "SimilarFiles.h"
#include "StopSignals.h"
#include "curation/Blacklist.h"
#include "curation/TypeFilter.h"
#include "download/DownloadRunner.h"
#include "http/Cookies.h"
#include "http/Exchange.h"
#include "http/HostSlots.h"
#include "system/AppFolders.h"
#include "system/AppPath.h"
#include "system/OpenFileLimit.h"
#include "text/TextParts.h"
#include "transfer/HTTPGet.h"

#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The blacklist file the window reads: the one in the program's folder, where galvora-get
// lies beside the window's program.
// The window's own file: beside a portable program; for an installed one the user's file, or,
// while the user has none yet, the older one beside the program that the window will take over.
std::string WindowBlacklistPath() {
    const AppFolders folders = ResolveAppFolders(ExecutableFolder());
    if (!folders.LegacyBlacklistPath.empty() && !std::filesystem::exists(folders.BlacklistPath))
        return folders.LegacyBlacklistPath;
    return folders.BlacklistPath;
}

// The jobs of the pictures, named as the window names its list, so that either front end
// continues the other's folder.
std::vector<DownloadJob> JobsFor(const Options& Given, std::vector<Picture> Pictures,
                                 const std::string& Folder) {
    const DownloadSettings settings{Folder, "", Given.ForceJpg};
    std::vector<ListedPicture> list;
    list.reserve(Pictures.size());
    for (const Picture& picture : Pictures)
        list.push_back({picture.Address, picture.Charset});
    const std::vector<std::string> fileNames = ListFileNames(settings, list);
    std::vector<DownloadJob> jobs;
    jobs.reserve(Pictures.size());
    for (std::size_t i = 0; i < Pictures.size(); ++i)
        // --user-agent is every request's; else a rendered page's pictures go to the site as
        // its browser asked for the page.
        jobs.push_back({std::move(Pictures[i].Address), std::move(Pictures[i].Referer),
                        NamesIn(settings, fileNames[i]),
                        Given.Agent ? std::string() : std::move(Pictures[i].Agent)});
    return jobs;
}

void ReportLeftOut(const std::vector<LeftOut>& LeftOuts) {
    for (const LeftOut& left : LeftOuts)
        std::fprintf(stderr, "skipped %s: %s\n", left.Address.c_str(), left.Reason.c_str());
}

// The summary line, then what needs the user's eye, at the end where it is seen: what was left
// out, then what failed. Returns how many pictures failed.
std::size_t ReportOutcomes(const Options& Given, const DownloadRunner& Runner,
                           const std::vector<LeftOut>& Twins,
                           const std::vector<FailedPage>& FailedPages) {
    std::size_t downloaded = 0, there = 0, skipped = Twins.size(), failed = 0, stopped = 0;
    for (const JobResult& result : Runner.Results()) {
        downloaded += result.Outcome == JobOutcome::Downloaded;
        there += result.Outcome == JobOutcome::AlreadyThere;
        skipped += result.Outcome == JobOutcome::Skipped;
        failed += result.Outcome == JobOutcome::Failed;
        stopped += result.Outcome == JobOutcome::Cancelled;
    }
    if (!Given.Quiet || failed > 0 || skipped > 0 || !FailedPages.empty()) {
        std::fprintf(stderr, "%s: %zu picture(s): %zu downloaded, %zu already there", Program,
                     Runner.Jobs().size() + Twins.size(), downloaded, there);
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
    ReportLeftOut(Twins);
    for (std::size_t i = 0; i < Runner.Jobs().size(); ++i)
        if (Runner.Results()[i].Outcome == JobOutcome::Skipped)
            std::fprintf(stderr, "skipped %s: %s\n", Runner.Jobs()[i].Address.c_str(),
                         Runner.Results()[i].Reason.c_str());
    for (const FailedPage& page : FailedPages)
        std::fprintf(stderr, "failed page %s: %s\n", page.Address.c_str(), page.Reason.c_str());
    for (std::size_t i = 0; i < Runner.Jobs().size(); ++i)
        if (Runner.Results()[i].Outcome == JobOutcome::Failed)
            std::fprintf(stderr, "failed %s: %s\n", Runner.Jobs()[i].Address.c_str(),
                         Runner.Results()[i].Reason.c_str());
    return failed;
}

std::string FileNameOf(const DownloadJob& Job) {
    return Job.Names.Target.substr(Job.Names.Target.rfind('/') + 1);
}

// With --dedupe=similar: the jobs whose file an earlier run removed as similar are left out,
// with the name of the one kept.
void LeaveOutRemoved(const std::string& Folder, std::vector<DownloadJob>& Jobs,
                     std::vector<LeftOut>& LeftOuts) {
    const std::map<std::string, std::string> removed = ReadSimilarRecord(Folder);
    std::erase_if(Jobs, [&](const DownloadJob& Job) {
        const auto found = removed.find(FileNameOf(Job));
        if (found == removed.end())
            return false;
        LeftOuts.push_back({Job.Address, "similar to " + found->second});
        return true;
    });
}

// With --dedupe=similar, once every transfer has ended: the smaller pictures of each group
// that this run brought go. Returns whether that went well; says what went.
bool RemoveSimilarArrivals(const std::string& Folder, const std::vector<std::string>& Before,
                           const DownloadRunner& Runner) {
    std::vector<std::string> arrived;
    std::vector<std::size_t> jobOf;
    for (std::size_t i = 0; i < Runner.Jobs().size(); ++i)
        if (Runner.Results()[i].Outcome == JobOutcome::Downloaded) {
            arrived.push_back(FileNameOf(Runner.Jobs()[i]));
            jobOf.push_back(i);
        }
    const Result<std::vector<SimilarRemoval>> removed = RemoveSimilar(Folder, Before, arrived);
    if (removed.Value)
        for (const SimilarRemoval& removal : *removed.Value)
            std::fprintf(stderr, "removed %s: similar to %s\n",
                         Runner.Jobs()[jobOf[removal.Arrival]].Address.c_str(),
                         removal.KeptName.c_str());
    if (!removed.Ok())
        std::fprintf(stderr, "%s: %s\n", Program, removed.FailReason.c_str());
    return removed.Ok();
}

int Download(const Options& Given, PictureList Pictures, const std::string& Folder,
             const std::vector<FailedPage>& FailedPages, StopSignals& Stop) {
    const bool similar = Given.Dedupe == Options::Deduping::Similar;
    std::vector<DownloadJob> jobs = JobsFor(Given, std::move(Pictures.Pictures), Folder);
    // The files that were there before the run: compared with, never removed.
    std::vector<std::string> before;
    if (similar) {
        LeaveOutRemoved(Folder, jobs, Pictures.Twins);
        before = FolderPictures(Folder);
    }
    DownloadRunner runner(std::move(jobs), Given.Jobs);
    runner.Agent = Given.Agent.value_or(runner.Agent);
    runner.HeaderLines = Given.HeaderLines;
    runner.Retries.Tries = Given.Tries;
    runner.Retries.FirstWait = http::DefaultFirstWait();
    runner.MinSize = Given.MinSize;
    runner.Dedupe = Given.Dedupe != Options::Deduping::Off;
    const Progress::Mode mode = Given.Quiet               ? Progress::Mode::Quiet
                                : ::isatty(STDERR_FILENO) ? Progress::Mode::Live
                                                          : Progress::Mode::Lines;
    Progress progress(runner, mode);
    // Bytes count only for the live line; elsewhere the transfers need not report them.
    if (mode == Progress::Mode::Live)
        runner.OnProgress = [&](std::size_t Index, int TotalSize, int Readed) {
            progress.Transferred(Index, TotalSize, Readed);
        };
    runner.OnFinished = [&](std::size_t Index, const JobResult& Result) {
        progress.Finished(Index, Result);
    };
    runner.OnRetry = [&](std::size_t Index, const std::string& Reason, int Try,
                         std::chrono::milliseconds Wait, http::WaitCause Cause) {
        progress.Retrying(Index, Reason, Try, Given.Tries, Wait, Cause);
    };
    runner.OnAllFinished = [] { QCoreApplication::quit(); };

    bool interrupted = false;
    Stop.OnStop = [&] {
        if (interrupted)
            return;
        interrupted = true;
        progress.Close();
        std::fprintf(stderr, "%s: interrupted; stopping %d transfer(s)\n", Program,
                     runner.Running());
        runner.Cancel();
    };

    runner.Start();
    QCoreApplication::exec();
    Stop.OnStop = nullptr;
    progress.Close();

    const std::size_t failed = ReportOutcomes(Given, runner, Pictures.Twins, FailedPages);
    if (interrupted) {
        std::fprintf(stderr, "%s: run the same command again to resume\n", Program);
        return StopSignals::ExitStatus(Stop.Received());
    }
    const bool removedWell = !similar || RemoveSimilarArrivals(Folder, before, runner);
    return failed > 0 || !FailedPages.empty() || !removedWell ? ExitSomeFailed : ExitAllOnDisk;
}

// The blacklist, as the window keeps it; an exit status when the run should end now.
std::optional<int> ReadBlacklist(const Options& Given, CaseFreeSet& Blacklist) {
    if (Given.NoBlacklist)
        return std::nullopt;
    const std::string path = Given.BlacklistFile.value_or(WindowBlacklistPath());
    const BlacklistRead read = ReadBlacklistFile(path);
    if (read.Status == BlacklistRead::State::Unreadable)
        return BadInput("cannot read the blacklist " + path);
    if (read.Status == BlacklistRead::State::Missing && Given.BlacklistFile)
        return BadInput("no blacklist " + path);
    for (const std::string& entry : read.Entries)
        Blacklist.insert(entry);
    return std::nullopt;
}

// The download folder, made when missing: a run that cannot save anything should not load
// pages first.
std::optional<int> MakeFolder(std::string& Folder) {
    // A final "/" would only double the one put before each name.
    Folder = WithoutTrailingSlashes(std::move(Folder));
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(Folder), error);
    if (!IsExistingFolder(Folder))
        return BadInput("cannot create the folder " + Folder + ": " +
                        (error ? error.message() : std::string("not a folder")));
    return std::nullopt;
}

// True when --type takes the address (every address without --type).
bool OfWantedType(const Options& Given, const std::string& Address) {
    if (Given.Suffixes.empty())
        return true;
    for (const std::string& suffix : Given.Suffixes)
        if (MatchesSuffix(Address, suffix))
            return true;
    return false;
}

int Run(const Options& Given, StopSignals& Stop) {
    CaseFreeSet blacklist;
    if (const std::optional<int> status = ReadBlacklist(Given, blacklist))
        return *status;
    // Before anything is made or loaded: a bad line ends the run before it begins.
    std::vector<std::string> listed;
    if (const std::optional<int> status = ReadInput(Given, Stop, listed))
        return *status;
    std::string folder = Given.Dir;
    if (!Given.List)
        if (const std::optional<int> status = MakeFolder(folder))
            return *status;

    PictureList pictures;
    std::vector<FailedPage> failedPages;
    if (const std::optional<int> status =
            CollectFromPages(Given, blacklist, Stop, pictures, failedPages))
        return *status;
    for (std::string& address : listed)
        pictures.Add({std::move(address), {}, {}});
    pictures.Close();
    const int statusSoFar = failedPages.empty() ? ExitAllOnDisk : ExitSomeFailed;
    const std::size_t before = pictures.Pictures.size();
    const auto unwanted = [&](const auto& Item) { return !OfWantedType(Given, Item.Address); };
    std::erase_if(pictures.Pictures, unwanted);
    std::erase_if(pictures.Twins, unwanted);
    // Said here, or the run would look as if the pages held no pictures at all.
    if (pictures.Pictures.empty() && before > 0) {
        if (!Given.Quiet)
            std::fprintf(stderr, "%s: --type removed all %zu picture address(es)\n", Program,
                         before);
        return statusSoFar;
    }

    if (Given.List) {
        for (const Picture& picture : pictures.Pictures)
            std::fprintf(stdout, "%s\n", picture.Address.c_str());
        if (std::fflush(stdout) != 0)
            return BadInput("cannot write the list: " + std::string(std::strerror(errno)));
        ReportLeftOut(pictures.Twins);
        return statusSoFar;
    }
    if (pictures.Pictures.empty()) {
        if (!Given.Quiet)
            std::fprintf(stderr, "%s: no pictures to download\n", Program);
        return statusSoFar;
    }
    if (const int signal = Stop.Received())
        return Interrupted(signal);
    return Download(Given, std::move(pictures), folder, failedPages, Stop);
}

} // namespace

int main(int argc, char** argv) {
    Options given;
    if (const std::optional<int> status = ParseOptions(argc, argv, given))
        return *status;

    // One transfer per job at once, each with its own connection and target file.
    RaiseOpenFileLimit();
    // Before the first request: the cookies join the connections' share only while none uses it.
    if (given.CookieFile) {
        const Result<std::size_t> used = http::UseCookieFile(*given.CookieFile);
        if (!used.Ok())
            return BadInput(used.FailReason);
        // Better now than as a refusal of every picture later.
        if (*used.Value == 0)
            return UsageError("no cookie in the cookies file " + *given.CookieFile +
                              " (expired ones aside): " + http::CookieFileFormat);
    }
    http::SetRequestGap(given.Wait);
    // Qt reads none of our arguments.
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    int status = ExitBadInput;
    {
        // From the first page load to the last transfer, a stop signal is handled one way.
        StopSignals stop;
        if (const Result<void> installed = stop.Install(); !installed.Ok())
            return BadInput(installed.FailReason);
        try {
            status = Run(given, stop);
        } catch (const std::exception& error) {
            status = BadInput(error.what());
        }
        // Stopped transfers end quickly; let their workers wind down before the application
        // goes. A second signal meanwhile still ends the program at once.
        THTTPGetThread::WaitForAllToEnd(5000);
    }
    return status;
}
