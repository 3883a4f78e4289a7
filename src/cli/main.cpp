// galvora-get: the window's engine from a terminal. Pictures of pages (or of a list of
// addresses) go through the same extraction, type test, blacklist, target names, request form
// and resumable transfer as in the window, so a folder filled by one is continued by the other.
//
// Standard output carries only results (the addresses of --list); everything else goes to
// standard error. Exit status: 0 every picture on disk, 1 some pictures or pages failed, 2 usage
// error or bad input (also: no page could be loaded), 130 interrupted by Ctrl-C, 143 by SIGTERM.
#include "Options.h"
#include "Progress.h"
#include "StopSignals.h"
#include "acquire/PagePictures.h"
#include "browser/BrowserLocation.h"
#include "browser/PageRender.h"
#include "curation/Blacklist.h"
#include "curation/TypeFilter.h"
#include "download/DownloadRunner.h"
#include "http/Cookies.h"
#include "http/Exchange.h"
#include "http/HostSlots.h"
#include "system/AppFolders.h"
#include "system/AppPath.h"
#include "system/OpenFileLimit.h"
#include "text/CaseFreeSet.h"
#include "text/TextParts.h"
#include "transfer/HTTPGet.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The addresses of the list file, one a line; blank lines and "#" comments are passed over,
// and so is a UTF-8 byte-order mark at its start.
std::optional<std::vector<std::string>> ReadAddressList(const std::string& Path,
                                                        std::string& Reason) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (Path != "-") {
        file.open(Path, std::ios::binary);
        if (!file) {
            Reason = std::strerror(errno);
            return std::nullopt;
        }
        in = &file;
    }
    std::vector<std::string> addresses;
    bool firstLine = true;
    for (std::string line; std::getline(*in, line);) {
        // Editors that save UTF-8 with a byte-order mark put it before the first address.
        if (std::exchange(firstLine, false) && line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        const std::size_t first = line.find_first_not_of(" \t\r");
        // An address never begins with "#": a list kept by hand can say what it holds.
        if (first == std::string::npos || line[first] == '#')
            continue;
        const std::size_t last = line.find_last_not_of(" \t\r");
        addresses.push_back(line.substr(first, last - first + 1));
    }
    if (in->bad()) {
        Reason = "read error";
        return std::nullopt;
    }
    return addresses;
}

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

struct Picture {
    std::string Address;
    std::string Referer;
    // The encoding of the page it came from (empty: none, for an address given by hand): the
    // window names the file of an address that is not UTF-8 by it, and so must we.
    std::string Charset;
};

// A picture address left out before any transfer, with why; reported as a skipped picture is.
struct LeftOut {
    std::string Address;
    std::string Reason;
};

// The pictures to download in the order found, each address once. Two addresses that differ
// only in letter case are one picture, by the duplicate rule of the window's lists; the later
// one is left out with a word, as a server that tells case apart may hold two files.
class PictureList {
public:
    void Add(Picture Found) {
        const auto [first, added] = FFirst.try_emplace(CaseFreeKey(Found.Address), Pictures.size());
        if (added)
            Pictures.push_back(std::move(Found));
        else if (const std::string& kept = Pictures[first->second].Address; kept != Found.Address)
            Twins.push_back(
                {std::move(Found.Address), "same address as " + kept + " apart from letter case"});
    }
    // Once every address is in: a long list would keep a key per address through the whole run.
    void Close() { std::unordered_map<std::string, std::size_t>().swap(FFirst); }

    std::vector<Picture> Pictures;
    std::vector<LeftOut> Twins; // in the order found
private:
    std::unordered_map<std::string, std::size_t> FFirst; // case-free key -> place in Pictures
};

// A page that could not be loaded, with why; a failure like a picture's.
struct FailedPage {
    std::string Address;
    std::string Reason;
};

// A stop before the transfers began: nothing is on disk yet that the stop could cut.
int Interrupted(int Signal, const std::string& While = {}) {
    std::fprintf(stderr, "%s: interrupted%s\n", Program, While.c_str());
    return StopSignals::ExitStatus(Signal);
}

// A page's picture list, and whether the page itself was there (an error page's pictures are
// not the page's), or that the server answered with a picture.
struct LoadedPage {
    Result<PagePictures> Pictures;
    bool PageThere = false;
    bool Picture = false;
    std::string PictureType;
};

// Makes the picture list of the page while the main loop runs, so that a stop signal cancels
// the load at once instead of after the server's silence runs out. Browser: the browser to
// render with, when the pages are rendered.
LoadedPage LoadPage(const Options& Given, const std::string& Address, const CaseFreeSet& Blacklist,
                    const std::string& Browser, StopSignals& Stop) {
    const auto forget = qScopeGuard([&] { Stop.OnStop = nullptr; });
    if (Given.Render) {
        PageRender render(Browser, {}, Given.RenderTimeout);
        render.Agent = Given.Agent.value_or("");
        render.HeaderLines = Given.HeaderLines;
        // A signal that came before the loop runs is still in the pipe: the loop hears it.
        Stop.OnStop = [&] { render.Cancel(); };
        LoadedPage page;
        page.Pictures = RenderPagePicturesWhileEventsRun(render, Address, Blacklist);
        page.PageThere = page.Pictures.Value.has_value();
        return page;
    }
    // A picture is left unread here: it is downloaded like any other, once.
    PageFetch fetch;
    fetch.StopAtPicture = true;
    fetch.Agent = Given.Agent.value_or(fetch.Agent);
    fetch.HeaderLines = Given.HeaderLines;
    Stop.OnStop = [&] { fetch.Cancel(); };
    LoadedPage page;
    page.Pictures = LoadPagePicturesWhileEventsRun(
        fetch, Address, Given.Deep ? Extraction::Deep : Extraction::Exact, Blacklist);
    // A page that breaks off still counts with what arrived; an error page does not.
    page.PageThere = page.Pictures.Value && fetch.Status() / 100 == 2;
    page.Picture = fetch.AnsweredWithPicture();
    page.PictureType = fetch.ContentType();
    return page;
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
        jobs.push_back({std::move(Pictures[i].Address), std::move(Pictures[i].Referer),
                        NamesIn(settings, fileNames[i])});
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

int Download(const Options& Given, PictureList Pictures, const std::string& Folder,
             const std::vector<FailedPage>& FailedPages, StopSignals& Stop) {
    DownloadRunner runner(JobsFor(Given, std::move(Pictures.Pictures), Folder), Given.Jobs);
    runner.Agent = Given.Agent.value_or(runner.Agent);
    runner.HeaderLines = Given.HeaderLines;
    runner.Retries.Tries = Given.Tries;
    runner.Retries.FirstWait = http::DefaultFirstWait();
    runner.MinSize = Given.MinSize;
    runner.Dedupe = Given.Dedupe;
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
    return failed > 0 || !FailedPages.empty() ? ExitSomeFailed : ExitAllOnDisk;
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

// The pictures of the page addresses, in the order given; the pages that could not be loaded
// go to FailedPages. An exit status when the run should end now.
std::optional<int> CollectFromPages(const Options& Given, const CaseFreeSet& Blacklist,
                                    StopSignals& Stop, PictureList& List,
                                    std::vector<FailedPage>& FailedPages) {
    // The browser is looked for once, before any page: without it nothing can be rendered.
    std::string browser;
    if (Given.Render && !Given.Pages.empty()) {
        Result<std::string> found = FindBrowser();
        if (!found.Value)
            return BadInput("--render: " + found.FailReason);
        browser = std::move(*found.Value);
    }
    for (const std::string& page : Given.Pages) {
        if (const int signal = Stop.Received())
            return Interrupted(signal);
        const LoadedPage loadedPage = LoadPage(Given, page, Blacklist, browser, Stop);
        const Result<PagePictures>& loaded = loadedPage.Pictures;
        if (const int signal = Stop.Received())
            return Interrupted(signal, " while loading the page " + page);
        // One that cannot be loaded is not worth the pictures of the others.
        if (!loadedPage.PageThere) {
            std::fprintf(stderr, "%s: cannot load the page %s: %s\n", Program, page.c_str(),
                         loaded.FailReason.c_str());
            FailedPages.push_back({page, loaded.FailReason});
            continue;
        }
        if (loadedPage.Picture) {
            if (!Given.Quiet && !Given.List)
                std::fprintf(stderr, "%s: a picture (%s)\n", page.c_str(),
                             loadedPage.PictureType.c_str());
            // Given by hand, as an address of --input is: no referring page.
            List.Add({page, {}, {}});
            continue;
        }
        const PagePictures& found = *loaded.Value;
        // Counted as the window counts them: the blacklisted ones too.
        if (!Given.Quiet && !Given.List)
            std::fprintf(
                stderr, "%s: %zu picture address(es)%s\n", page.c_str(), found.Found.size(),
                found.PageAddress == page ? ""
                                          : (" (rendered at " + found.PageAddress + ")").c_str());
        for (const PagePicture& picture : found.Kept)
            List.Add({picture.Address, picture.Referer, found.Charset});
    }
    // Every page failed: nothing of what was asked can be done, as with a single bad page.
    if (!Given.Pages.empty() && FailedPages.size() == Given.Pages.size())
        return ExitBadInput;
    return std::nullopt;
}

// The addresses of --input, after those of the pages. An exit status when the run should end
// now.
std::optional<int> CollectFromInput(const Options& Given, StopSignals& Stop, PictureList& List) {
    if (!Given.Input)
        return std::nullopt;
    std::string reason;
    const auto listed = ReadAddressList(*Given.Input, reason);
    // A stop while the list is read from a terminal or a pipe ends the read.
    if (const int signal = Stop.Received())
        return Interrupted(signal);
    if (!listed)
        return BadInput("cannot read " + *Given.Input + ": " + reason);
    for (const std::string& address : *listed)
        List.Add({address, {}, {}});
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
    std::string folder = Given.Dir;
    if (!Given.List)
        if (const std::optional<int> status = MakeFolder(folder))
            return *status;

    PictureList pictures;
    std::vector<FailedPage> failedPages;
    if (const std::optional<int> status =
            CollectFromPages(Given, blacklist, Stop, pictures, failedPages))
        return *status;
    if (const std::optional<int> status = CollectFromInput(Given, Stop, pictures))
        return *status;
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
