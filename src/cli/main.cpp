// galvora-get: the window's engine from a terminal. Pictures of pages (or of a list of
// addresses) go through the same extraction, type test, blacklist, target names, request form
// and resumable transfer as in the window, so a folder filled by one is continued by the other.
//
// Standard output carries only results (the addresses of --list); everything else goes to
// standard error. Exit status: 0 every picture on disk, 1 some pictures or pages failed, 2 usage
// error or bad input (also: no page could be loaded), 130 interrupted by Ctrl-C, 143 by SIGTERM.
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
#include <getopt.h>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef GALVORA_VERSION
#define GALVORA_VERSION "unknown"
#endif

namespace {

constexpr const char* Program = "galvora-get";

constexpr int ExitAllOnDisk = 0;
constexpr int ExitSomeFailed = 1;
constexpr int ExitBadInput = 2;
// Interrupted: StopSignals::ExitStatus, as a shell reports a program ended by the signal.

constexpr int DefaultJobs = 16;

const char* const HelpText = R"(Usage: galvora-get [OPTION]... [PAGE_ADDRESS]...
Download the pictures of web pages, or of a list of picture addresses, into a folder.
Run the same command again to continue: finished files are skipped, cut ones resume.

  -i, --input=FILE       picture addresses, one a line ("-": standard input),
                           downloaded as listed; blank lines and lines
                           beginning with "#" are passed over
  -o, --dir=DIR          download folder, created when missing
                           (default: the current folder)
  -t, --type=LIST        gif,jpg,jpeg,png,bmp or any other suffix,
                           comma-separated; "all" (default)
      --deep             deep acquisition: srcset, lazy-loading attributes,
                           links to pictures, CSS url(), meta tags
      --render           render each page in the system's Chromium first
                           (implies --deep): pictures that scripts insert,
                           lazy loaders, feeds that grow on scrolling,
                           shadow roots, frames and style sheet backgrounds
      --render-timeout=SECONDS
                         the longest a page may take to render (default
                           60); a page still busy then yields what it shows,
                           and fails when it shows no picture yet
      --blacklist=FILE   blacklist to apply (default: the window's file)
      --no-blacklist     apply no blacklist
      --force-jpg        add ".jpg" to every target name
      --min-size=WxH     keep only pictures at least W pixels wide and H high;
                           smaller ones and bodies that are not pictures are
                           skipped as soon as their first bytes tell
      --dedupe           skip a picture whose bytes equal one kept in this
                           run or already in the folder
  -j, --jobs=N           at most N transfers at once (default 16;
                           0: all at once, as the window); a host gets
                           at most six connections at a time, the other
                           transfers wait for one
      --tries=N          try each picture up to N times (default 3; 1: once)
                           when it fails for a reason that may pass: HTTP
                           408, 429, 500, 502, 503, 504, a connection
                           refused, reset or closed early, a time-out, a
                           cut body (which resumes); between tries the wait
                           the server's Retry-After asks, else 1, 2, 4 ... s
      --wait=SECONDS     at least SECONDS (a fraction too) from one request
                           to a host to the next
      --cookies=FILE     send the cookies of FILE, a Netscape cookies file
                           as curl -b and wget --load-cookies read it, to the
                           hosts and paths they belong to; FILE is not written
      --header=LINE      'Name: value' added to every page and picture
                           request in place of the program's own field of
                           that name ('Name:' leaves it out); repeatable
      --user-agent=TEXT  the User-Agent of every page and picture request
      --list             print the picture addresses, one a line, and
                           download nothing
  -q, --quiet            no progress display
      --help             display this help and exit
      --version          output version information and exit

--render needs Chromium (Debian package chromium; another browser of its kind
can be named in GALVORA_BROWSER); a fresh profile is used for every page and
removed afterwards, and no browser process outlives its page. --header and
--user-agent reach the rendered page's requests too; --cookies does not. The
pictures of a rendered page are requested with the browser's User-Agent,
unless --user-agent names one.

Pictures found on a page are requested with that page as referrer (when the
page was rendered: its final address); addresses
given with --input carry none, nor does a page address that the server answers
with a picture: that picture is downloaded. The blacklist applies to pictures
found on pages. A page that cannot be loaded is reported and the others go on.
Of two addresses with the same file name the later one is skipped.
Pictures are tried again, pages once. A server that asks with Retry-After for
more than 120 s fails the picture at once, with the wait in its reason; one
that answers 429 gets half as many connections at once for the rest of the run.

Exit status:
 0  every picture is on disk (skipped ones aside)
 1  some pictures or pages failed; each is listed at the end with its reason
 2  usage error or bad input (no address, no page that could be loaded,
    a folder that cannot be created)
 130  interrupted by Ctrl-C (SIGINT); run the same command again to resume
 143  stopped by SIGTERM, as by Ctrl-C
A signal that was ignored when galvora-get started stays ignored.
)";

struct Options {
    std::vector<std::string> Pages;
    std::optional<std::string> Input;
    std::string Dir = ".";
    std::vector<std::string> Suffixes; // empty: every type
    bool Deep = false;
    bool Render = false;
    std::chrono::milliseconds RenderTimeout = DefaultRenderCap;
    std::optional<std::string> BlacklistFile;
    bool NoBlacklist = false;
    bool ForceJpg = false;
    std::optional<PixelSize> MinSize;
    bool Dedupe = false;
    int Jobs = DefaultJobs;
    bool List = false;
    bool Quiet = false;
    int Tries = 3; // of a picture; a page is loaded once
    // How every request goes out, pages and pictures alike.
    std::chrono::milliseconds Wait{0};
    std::optional<std::string> CookieFile;
    std::vector<std::string> HeaderLines;
    std::optional<std::string> Agent;
};

// One line naming what was wrong; the caller exits with ExitBadInput.
int BadInput(const std::string& What) {
    std::fprintf(stderr, "%s: %s\n", Program, What.c_str());
    return ExitBadInput;
}

int UsageError(const std::string& What) {
    return BadInput(What + " (see --help)");
}

// Seconds, fractions allowed, more than none and at most a day.
bool ParseSeconds(const char* Text, std::chrono::milliseconds& Time) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(Text, &end);
    if (errno != 0 || end == Text || *end != '\0' || !(value > 0) || value > 86400)
        return false;
    Time = std::chrono::milliseconds(static_cast<long long>(value * 1000 + 0.5));
    return Time.count() > 0;
}

bool ParseJobs(const char* Text, int& Jobs) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(Text, &end, 10);
    if (errno != 0 || end == Text || *end != '\0' || value < 0 || value > 1000000)
        return false;
    Jobs = static_cast<int>(value);
    return true;
}

bool ParseTries(const char* Text, int& Tries) {
    return ParseJobs(Text, Tries) && Tries >= 1;
}

// Seconds as wget's --wait takes them: a decimal number, a fraction allowed.
bool ParseWait(const char* Text, std::chrono::milliseconds& Wait) {
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(Text, &end);
    if (errno != 0 || end == Text || *end != '\0' || !(seconds >= 0) || seconds > 86400)
        return false;
    Wait = std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
    return true;
}

// "gif,JPG,.png" -> suffixes; "all" anywhere takes every type.
bool ParseTypes(const std::string& Text, std::vector<std::string>& Suffixes) {
    std::vector<std::string> suffixes;
    bool all = false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = Text.find(',', start);
        const std::string item =
            Text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty())
            return false;
        if (LowerAscii(item) == "all")
            all = true;
        else
            suffixes.push_back(SuffixOfExtension(item));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    Suffixes = all ? std::vector<std::string>() : suffixes;
    return true;
}

// "-o (--dir)" or "--blacklist", for the option whose value getopt reports as Code.
std::string OptionName(int Code, const option* Options) {
    std::string name;
    for (const option* o = Options; o->name; ++o)
        if (o->val == Code)
            name = std::string("--") + o->name;
    if (Code > 0 && Code < 256)
        return "-" + std::string(1, static_cast<char>(Code)) + " (" + name + ")";
    return name;
}

// Returns an exit status when the program should end now.
std::optional<int> ParseOptions(int argc, char** argv, Options& Parsed) {
    enum {
        OptDeep = 256,
        OptRender,
        OptRenderTimeout,
        OptBlacklist,
        OptNoBlacklist,
        OptForceJpg,
        OptList,
        OptHelp,
        OptVersion,
        OptMinSize,
        OptDedupe,
    };
    enum { OptTries = 320, OptWait, OptCookies, OptHeader, OptUserAgent };
    static const option longOptions[] = {
        {"input", required_argument, nullptr, 'i'},
        {"dir", required_argument, nullptr, 'o'},
        {"type", required_argument, nullptr, 't'},
        {"deep", no_argument, nullptr, OptDeep},
        {"render", no_argument, nullptr, OptRender},
        {"render-timeout", required_argument, nullptr, OptRenderTimeout},
        {"blacklist", required_argument, nullptr, OptBlacklist},
        {"no-blacklist", no_argument, nullptr, OptNoBlacklist},
        {"force-jpg", no_argument, nullptr, OptForceJpg},
        {"min-size", required_argument, nullptr, OptMinSize},
        {"dedupe", no_argument, nullptr, OptDedupe},
        {"jobs", required_argument, nullptr, 'j'},
        {"tries", required_argument, nullptr, OptTries},
        {"wait", required_argument, nullptr, OptWait},
        {"cookies", required_argument, nullptr, OptCookies},
        {"header", required_argument, nullptr, OptHeader},
        {"user-agent", required_argument, nullptr, OptUserAgent},
        {"list", no_argument, nullptr, OptList},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, OptHelp},
        {"version", no_argument, nullptr, OptVersion},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0; // the messages are ours: one line each
    for (;;) {
        const int option = getopt_long(argc, argv, ":i:o:t:j:q", longOptions, nullptr);
        if (option == -1)
            break;
        switch (option) {
        case 'i':
            Parsed.Input = optarg;
            break;
        case 'o':
            if (*optarg == '\0')
                return UsageError("empty folder name");
            Parsed.Dir = optarg;
            break;
        case 't':
            if (!ParseTypes(optarg, Parsed.Suffixes))
                return UsageError("empty type in '" + std::string(optarg) + "'");
            break;
        case OptDeep:
            Parsed.Deep = true;
            break;
        case OptRender:
            Parsed.Render = Parsed.Deep = true;
            break;
        case OptRenderTimeout:
            if (!ParseSeconds(optarg, Parsed.RenderTimeout))
                return UsageError("invalid number of seconds '" + std::string(optarg) + "'");
            break;
        case OptBlacklist:
            Parsed.BlacklistFile = optarg;
            Parsed.NoBlacklist = false;
            break;
        case OptNoBlacklist:
            Parsed.NoBlacklist = true;
            break;
        case OptForceJpg:
            Parsed.ForceJpg = true;
            break;
        case OptMinSize:
            Parsed.MinSize = ParsePixelSize(optarg);
            if (!Parsed.MinSize)
                return UsageError("invalid size '" + std::string(optarg) + "', not WxH");
            break;
        case OptDedupe:
            Parsed.Dedupe = true;
            break;
        case 'j':
            if (!ParseJobs(optarg, Parsed.Jobs))
                return UsageError("invalid number of jobs '" + std::string(optarg) + "'");
            break;
        case OptTries:
            if (!ParseTries(optarg, Parsed.Tries))
                return UsageError("invalid number of tries '" + std::string(optarg) + "'");
            break;
        case OptWait:
            if (!ParseWait(optarg, Parsed.Wait))
                return UsageError("invalid wait '" + std::string(optarg) + "'");
            break;
        case OptCookies:
            Parsed.CookieFile = optarg;
            break;
        case OptHeader:
            if (!http::IsHeaderLine(optarg))
                return UsageError("invalid header '" + std::string(optarg) + "'");
            Parsed.HeaderLines.emplace_back(optarg);
            break;
        case OptUserAgent:
            Parsed.Agent = optarg;
            break;
        case OptList:
            Parsed.List = true;
            break;
        case 'q':
            Parsed.Quiet = true;
            break;
        case OptHelp:
            std::fputs(HelpText, stdout);
            return std::fflush(stdout) == 0 ? ExitAllOnDisk : ExitBadInput;
        case OptVersion:
            std::printf("%s (Galvora) %s\n", Program, GALVORA_VERSION);
            return std::fflush(stdout) == 0 ? ExitAllOnDisk : ExitBadInput;
        case ':':
            return UsageError("option " + OptionName(optopt, longOptions) + " needs a value");
        default:
            // An unknown long option is the element just passed over.
            if (optopt == 0 && optind > 0 && optind <= argc)
                return UsageError("unknown option '" + std::string(argv[optind - 1]) + "'");
            return UsageError("unknown option '-" + std::string(1, static_cast<char>(optopt)) +
                              "'");
        }
    }
    for (int i = optind; i < argc; ++i)
        Parsed.Pages.emplace_back(argv[i]);
    if (Parsed.Pages.empty() && !Parsed.Input)
        return UsageError("no address given");
    return std::nullopt;
}

// The addresses of the list file, one a line; blank lines and "#" comments are passed over.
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
    for (std::string line; std::getline(*in, line);) {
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
    // The User-Agent to ask for it with (a rendered page's browser's); empty: the program's.
    std::string Agent = {};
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

int Download(const Options& Given, std::vector<Picture> Pictures, const std::string& Folder,
             const std::vector<FailedPage>& FailedPages, StopSignals& Stop) {
    std::vector<DownloadJob> jobs;
    jobs.reserve(Pictures.size());
    const DownloadSettings settings{Folder, "", Given.ForceJpg};
    for (Picture& picture : Pictures) {
        DownloadNames names = NamesFor(settings, picture.Address, picture.Charset);
        // --user-agent is every request's; else a rendered page's pictures go to the site as
        // its browser asked for the page.
        jobs.push_back({std::move(picture.Address), std::move(picture.Referer), std::move(names),
                        Given.Agent ? std::string() : std::move(picture.Agent)});
    }
    std::vector<Picture>().swap(Pictures); // the jobs have taken over their texts
    DownloadRunner runner(std::move(jobs), Given.Jobs);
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
                         std::chrono::milliseconds Wait) {
        progress.Retrying(Index, Reason, Try, Given.Tries, Wait);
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

    std::size_t downloaded = 0, there = 0, skipped = 0, failed = 0, stopped = 0;
    for (const JobResult& result : runner.Results()) {
        downloaded += result.Outcome == JobOutcome::Downloaded;
        there += result.Outcome == JobOutcome::AlreadyThere;
        skipped += result.Outcome == JobOutcome::Skipped;
        failed += result.Outcome == JobOutcome::Failed;
        stopped += result.Outcome == JobOutcome::Cancelled;
    }
    if (!Given.Quiet || failed > 0 || skipped > 0 || !FailedPages.empty()) {
        std::fprintf(stderr, "%s: %zu picture(s): %zu downloaded, %zu already there", Program,
                     runner.Jobs().size(), downloaded, there);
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
    // What needs the user's eye, at the end where it is seen: what was left out, then what
    // failed.
    for (std::size_t i = 0; i < runner.Jobs().size(); ++i)
        if (runner.Results()[i].Outcome == JobOutcome::Skipped)
            std::fprintf(stderr, "skipped %s: %s\n", runner.Jobs()[i].Address.c_str(),
                         runner.Results()[i].Reason.c_str());
    for (const FailedPage& page : FailedPages)
        std::fprintf(stderr, "failed page %s: %s\n", page.Address.c_str(), page.Reason.c_str());
    for (std::size_t i = 0; i < runner.Jobs().size(); ++i)
        if (runner.Results()[i].Outcome == JobOutcome::Failed)
            std::fprintf(stderr, "failed %s: %s\n", runner.Jobs()[i].Address.c_str(),
                         runner.Results()[i].Reason.c_str());
    if (interrupted) {
        std::fprintf(stderr, "%s: run the same command again to resume\n", Program);
        return StopSignals::ExitStatus(Stop.Received());
    }
    return failed > 0 || !FailedPages.empty() ? ExitSomeFailed : ExitAllOnDisk;
}

int Run(const Options& Given, StopSignals& Stop) {
    // The blacklist, as the window keeps it.
    CaseFreeSet blacklist;
    if (!Given.NoBlacklist) {
        const std::string path = Given.BlacklistFile.value_or(WindowBlacklistPath());
        const BlacklistRead read = ReadBlacklistFile(path);
        if (read.Status == BlacklistRead::State::Unreadable)
            return BadInput("cannot read the blacklist " + path);
        if (read.Status == BlacklistRead::State::Missing && Given.BlacklistFile)
            return BadInput("no blacklist " + path);
        for (const std::string& entry : read.Entries)
            blacklist.insert(entry);
    }

    // The folder first: a run that cannot save anything should not load pages first.
    std::string folder = Given.Dir;
    if (!Given.List) {
        // A final "/" would only double the one put before each name.
        folder = WithoutTrailingSlashes(std::move(folder));
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(folder), error);
        if (!IsExistingFolder(folder))
            return BadInput("cannot create the folder " + folder + ": " +
                            (error ? error.message() : std::string("not a folder")));
    }

    // The browser is looked for once, before any page: without it nothing can be rendered.
    std::string browser;
    if (Given.Render && !Given.Pages.empty()) {
        Result<std::string> found = FindBrowser();
        if (!found.Value)
            return BadInput("--render: " + found.FailReason);
        browser = std::move(*found.Value);
    }

    std::vector<Picture> pictures;
    std::vector<FailedPage> failedPages;
    CaseFreeSet seen; // each address once, its first spelling kept
    for (const std::string& page : Given.Pages) {
        if (const int signal = Stop.Received())
            return Interrupted(signal);
        const LoadedPage loadedPage = LoadPage(Given, page, blacklist, browser, Stop);
        const Result<PagePictures>& loaded = loadedPage.Pictures;
        if (const int signal = Stop.Received())
            return Interrupted(signal, " while loading the page " + page);
        // One that cannot be loaded is not worth the pictures of the others.
        if (!loadedPage.PageThere) {
            std::fprintf(stderr, "%s: cannot load the page %s: %s\n", Program, page.c_str(),
                         loaded.FailReason.c_str());
            failedPages.push_back({page, loaded.FailReason});
            continue;
        }
        if (loadedPage.Picture) {
            if (!Given.Quiet && !Given.List)
                std::fprintf(stderr, "%s: a picture (%s)\n", page.c_str(),
                             loadedPage.PictureType.c_str());
            // Given by hand, as an address of --input is: no referring page.
            if (seen.insert(page))
                pictures.push_back({page, {}, {}});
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
            if (seen.insert(picture.Address))
                pictures.push_back({picture.Address, picture.Referer, found.Charset, found.Agent});
    }
    // Every page failed: nothing of what was asked can be done, as with a single bad page.
    if (!Given.Pages.empty() && failedPages.size() == Given.Pages.size())
        return ExitBadInput;
    if (Given.Input) {
        std::string reason;
        const auto listed = ReadAddressList(*Given.Input, reason);
        // A stop while the list is read from a terminal or a pipe ends the read.
        if (const int signal = Stop.Received())
            return Interrupted(signal);
        if (!listed)
            return BadInput("cannot read " + *Given.Input + ": " + reason);
        for (const std::string& address : *listed)
            if (seen.insert(address))
                pictures.push_back({address, {}, {}});
    }
    const int statusSoFar = failedPages.empty() ? ExitAllOnDisk : ExitSomeFailed;
    if (!Given.Suffixes.empty()) {
        const std::size_t before = pictures.size();
        std::erase_if(pictures, [&](const Picture& picture) {
            for (const std::string& suffix : Given.Suffixes)
                if (MatchesSuffix(picture.Address, suffix))
                    return false;
            return true;
        });
        // Said here, or the run would look as if the pages held no pictures at all.
        if (pictures.empty() && before > 0) {
            if (!Given.Quiet)
                std::fprintf(stderr, "%s: --type removed all %zu picture address(es)\n", Program,
                             before);
            return statusSoFar;
        }
    }

    if (Given.List) {
        for (const Picture& picture : pictures)
            std::fprintf(stdout, "%s\n", picture.Address.c_str());
        if (std::fflush(stdout) != 0)
            return BadInput("cannot write the list: " + std::string(std::strerror(errno)));
        return statusSoFar;
    }
    if (pictures.empty()) {
        if (!Given.Quiet)
            std::fprintf(stderr, "%s: no pictures to download\n", Program);
        return statusSoFar;
    }
    if (const int signal = Stop.Received())
        return Interrupted(signal);
    // Its work is done; a long list would keep a key per address through the whole run.
    seen = CaseFreeSet();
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
    if (given.CookieFile)
        if (const Result<void> used = http::UseCookieFile(*given.CookieFile); !used.Ok())
            return BadInput(used.FailReason);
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
