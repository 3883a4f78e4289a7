// galvora-get: the window's engine from a terminal. Pictures of pages (or of a list of
// addresses) go through the same extraction, type test, blacklist, target names, request form
// and resumable transfer as in the window, so a folder filled by one is continued by the other.
//
// Standard output carries only results (the addresses of --list); everything else goes to
// standard error. Exit status: 0 every picture on disk, 1 some pictures or pages failed, 2 usage
// error or bad input (also: no page could be loaded), 130 interrupted by Ctrl-C, 143 by SIGTERM.
#include "Collect.h"
#include "Downloads.h"
#include "Options.h"
#include "StopSignals.h"
#include "curation/Blacklist.h"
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
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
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

    // Open before the first page loads: a page's pictures download while later pages load.
    std::optional<Downloads> downloads;
    if (!Given.List)
        downloads.emplace(Given, folder, Stop);
    PictureList pictures;
    std::vector<FailedPage> failedPages;
    const auto taken = [&](std::size_t From) {
        if (downloads)
            downloads->Take(pictures, From);
    };
    if (const std::optional<int> status =
            CollectFromPages(Given, blacklist, Stop, pictures, failedPages, taken)) {
        // A stop while later pages loaded: the pictures of the earlier ones are under way.
        if (downloads && Stop.Received() && downloads->Count() > 0)
            return downloads->Finish(pictures.Twins, failedPages, true);
        return *status;
    }
    const std::size_t fromList = pictures.Pictures.size();
    for (std::string& address : listed)
        pictures.Add({std::move(address), {}, {}});
    taken(fromList);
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
    if (const int signal = Stop.Received()) {
        if (downloads->Count() == 0)
            return Interrupted(signal);
        std::fprintf(stderr, "%s: interrupted\n", Program);
        return downloads->Finish(pictures.Twins, failedPages, true);
    }
    return downloads->Finish(pictures.Twins, failedPages, false);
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
