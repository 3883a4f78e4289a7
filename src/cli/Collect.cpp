#include "Collect.h"

#include "Progress.h"
#include "acquire/PageWalk.h"
#include "browser/BrowserLocation.h"
#include "curation/TypeFilter.h"
#include "text/AddressPattern.h"

#include <QScopeGuard>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <unistd.h>
#include <utility>

namespace {

// ---- the list

struct ListLine {
    std::size_t Number = 0; // from 1
    std::string Text;
};

// The lines of the list file that hold an address; blank lines and "#" comments are passed
// over, and so is a UTF-8 byte-order mark at its start.
Result<std::vector<ListLine>> ReadListLines(const std::string& Path) {
    using Out = Result<std::vector<ListLine>>;
    std::ifstream file;
    std::istream* in = &std::cin;
    if (Path != "-") {
        file.open(Path, std::ios::binary);
        if (!file)
            return Out::Failure(std::strerror(errno));
        in = &file;
    }
    std::vector<ListLine> lines;
    std::size_t number = 0;
    for (std::string line; std::getline(*in, line);) {
        // Editors that save UTF-8 with a byte-order mark put it before the first address.
        if (++number == 1 && line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        const std::size_t first = line.find_first_not_of(" \t\r");
        // An address never begins with "#": a list kept by hand can say what it holds.
        if (first == std::string::npos || line[first] == '#')
            continue;
        const std::size_t last = line.find_last_not_of(" \t\r");
        lines.push_back({number, line.substr(first, last - first + 1)});
    }
    if (in->bad())
        return Out::Failure("read error");
    return Out::Success(std::move(lines));
}

// ---- the pages

bool Walking(const Options& Given) {
    return Given.NextPages > 0 || Given.FollowPages;
}

// How the pages are loaded: fetched, or rendered by the browser, which is looked for once,
// before any page: without it nothing can be rendered.
Result<WalkPageLoads> PageLoads(const Options& Given, const CaseFreeSet& Blacklist) {
    using Out = Result<WalkPageLoads>;
    if (!Given.Render) {
        FetchedPagesSettings settings;
        settings.How = Given.Deep ? Extraction::Deep : Extraction::Exact;
        settings.Blacklist = Blacklist;
        settings.Agent = Given.Agent.value_or(settings.Agent);
        settings.HeaderLines = Given.HeaderLines;
        return Out::Success(FetchedPages(std::move(settings)));
    }
    Result<std::string> browser = FindBrowser();
    if (!browser.Value)
        return Out::Failure("--render: " + browser.FailReason);
    RenderedPagesSettings settings;
    settings.Browser = std::move(*browser.Value);
    settings.Cap = Given.RenderTimeout;
    settings.Blacklist = Blacklist;
    settings.Agent = Given.Agent.value_or("");
    settings.HeaderLines = Given.HeaderLines;
    return Out::Success(RenderedPages(std::move(settings)));
}

WalkOptions WalkOf(const Options& Given) {
    WalkOptions walk;
    walk.NextPages = Given.NextPages;
    walk.FollowPages = Given.FollowPages;
    walk.MaxFollowed = Given.MaxPages;
    walk.Accept = Given.AcceptPages;
    // Rendered pages share one browser, each in a context of its own: three tabs at once are
    // as much as a desktop bears.
    walk.Parallel = Given.Render ? 3 : 4;
    walk.StartsSideBySide = Given.Render;
    return walk;
}

// The page progress: on a terminal always; elsewhere a line per page for an album, where the
// pages found are worth a line each, and not for a list, whose reader wants the addresses.
Progress::Mode PageProgressMode(const Options& Given) {
    if (Given.Quiet)
        return Progress::Mode::Quiet;
    if (::isatty(STDERR_FILENO))
        return Progress::Mode::Live;
    return Walking(Given) && !Given.List ? Progress::Mode::Lines : Progress::Mode::Quiet;
}

// One page's pictures into List, or, when it failed, the page into FailedPages, said at once.
void TakePage(const WalkPageRecord& Page, PictureList& List, std::vector<FailedPage>& FailedPages) {
    if (!Page.Read) {
        std::fprintf(stderr, "%s: cannot load the page %s: %s\n", Program, Page.Address.c_str(),
                     Page.FailReason.c_str());
        FailedPages.push_back({Page.Address, Page.FailReason});
        return;
    }
    if (Page.AnsweredWithPicture && Page.Role == WalkRole::Start) {
        // Given by hand, as an address of --input is: no referring page, no blacklist.
        List.Add({Page.Address, {}, {}});
        return;
    }
    for (const PagePicture& picture : Page.Pictures.Kept)
        List.Add({picture.Address, picture.Referer, Page.Pictures.Charset, Page.Pictures.Agent});
}

// Reads the pages while the main loop runs, so that a stop signal cancels the loads at once
// instead of after a silent server's time runs out, and the downloads of the pages read so far
// go on. Current: the page begun last.
WalkResult WalkPages(const Options& Given, WalkPageLoads Loads, StopSignals& Stop,
                     std::string& Current, PictureList& List, std::vector<FailedPage>& FailedPages,
                     const std::function<void(std::size_t From)>& Taken) {
    PageWalk walk(std::move(Loads), WalkOf(Given));
    PageProgress progress(PageProgressMode(Given));
    walk.OnProgress = [&](const WalkProgress& At) {
        Current = At.Address;
        progress.Began(At.Index, At.Total, At.Address);
    };
    walk.OnSettled = [&](const WalkResult& SoFar, std::size_t NewPages, std::size_t) {
        const std::size_t from = List.Pictures.size();
        for (std::size_t i = NewPages; i < SoFar.Pages.size(); ++i)
            // A load the stop cut short did not fail: the run just ends before it.
            if (const WalkPageRecord& page = SoFar.Pages[i];
                page.Read || !Stop.Received() || page.FailReason != "cancelled")
                TakePage(page, List, FailedPages);
        if (Taken && List.Pictures.size() > from)
            Taken(from);
    };
    // A signal that came before the loop runs is still in the pipe: the loop hears it.
    Stop.OnStop = [&] { walk.Cancel(); };
    const auto forget = qScopeGuard([&] { Stop.OnStop = nullptr; });
    WalkResult walked = walk.Run(Given.Pages);
    progress.Close();
    return walked;
}

// What a page address and the pages it led to gave: Pages[From, To), the page address first.
struct Album {
    std::size_t PagesRead = 0;
    std::size_t Found = 0;
    const WalkPageRecord* LastOfChain = nullptr; // where paging stopped
};

Album AlbumOf(const std::vector<WalkPageRecord>& Pages, std::size_t From, std::size_t To) {
    Album album;
    for (std::size_t i = From; i < To; ++i) {
        const WalkPageRecord& page = Pages[i];
        album.PagesRead += page.Read ? 1 : 0;
        album.Found += page.Pictures.Found.size();
        if (page.Role != WalkRole::Followed)
            album.LastOfChain = &page;
    }
    return album;
}

// What a page address gave, for a user who watches: a line for each (counted as the window
// counts them: the blacklisted ones too), and for an album where paging stopped and why.
void SayWhatAPageGave(const Options& Given, const std::vector<WalkPageRecord>& Pages,
                      std::size_t From, std::size_t To) {
    const WalkPageRecord& page = Pages[From];
    if (page.AnsweredWithPicture) {
        std::fprintf(stderr, "%s: a picture\n", page.Address.c_str());
        return;
    }
    const std::string& shown = page.Pictures.PageAddress;
    const std::string rendered =
        shown.empty() || shown == page.Address ? "" : " (rendered at " + shown + ")";
    if (!Walking(Given)) {
        std::fprintf(stderr, "%s: %zu picture address(es)%s\n", page.Address.c_str(),
                     page.Pictures.Found.size(), rendered.c_str());
        return;
    }
    const Album album = AlbumOf(Pages, From, To);
    std::fprintf(stderr, "%s: %zu picture address(es) on %zu page(s)%s\n", page.Address.c_str(),
                 album.Found, album.PagesRead, rendered.c_str());
    if (Given.NextPages > 0 && album.LastOfChain && !album.LastOfChain->Paging.empty())
        std::fprintf(stderr, "%s: %s\n", album.LastOfChain->Address.c_str(),
                     album.LastOfChain->Paging.c_str());
}

// What the pages of each page address gave, once all are read. Returns how many page
// addresses were read.
std::size_t SayWhatPagesGave(const Options& Given, const WalkResult& Walked) {
    const bool say = !Given.Quiet && !Given.List;
    const std::vector<WalkPageRecord>& pages = Walked.Pages;
    std::size_t startsRead = 0;
    for (std::size_t from = 0, to = 0; from < pages.size(); from = to) {
        // A page address, then the pages it led to, up to the next page address.
        do
            ++to;
        while (to < pages.size() && pages[to].Role != WalkRole::Start);
        if (!pages[from].Read)
            continue;
        ++startsRead;
        if (say)
            SayWhatAPageGave(Given, pages, from, to);
    }
    if (say && Walking(Given))
        std::fprintf(stderr, "%s: %zu page(s) read, %zu failed\n", Program, Walked.PagesRead,
                     Walked.PagesFailed);
    return startsRead;
}

} // namespace

void ReportLeftOut(const std::vector<LeftOut>& LeftOuts) {
    for (const LeftOut& left : LeftOuts)
        std::fprintf(stderr, "skipped %s: %s\n", left.Address.c_str(), left.Reason.c_str());
}

bool OfWantedType(const Options& Given, const std::string& Address) {
    if (Given.Suffixes.empty())
        return true;
    for (const std::string& suffix : Given.Suffixes)
        if (MatchesSuffix(Address, suffix))
            return true;
    return false;
}

int Interrupted(int Signal, const std::string& While) {
    std::fprintf(stderr, "%s: interrupted%s\n", Program, While.c_str());
    return StopSignals::ExitStatus(Signal);
}

std::optional<int> ReadInput(const Options& Given, StopSignals& Stop,
                             std::vector<std::string>& Addresses) {
    if (!Given.Input)
        return std::nullopt;
    const Result<std::vector<ListLine>> lines = ReadListLines(*Given.Input);
    // A stop while the list is read from a terminal or a pipe ends the read.
    if (const int signal = Stop.Received())
        return Interrupted(signal);
    if (!lines.Value)
        return BadInput("cannot read " + *Given.Input + ": " + lines.FailReason);
    const std::string name = *Given.Input == "-" ? "standard input" : *Given.Input;
    for (const ListLine& line : *lines.Value) {
        Result<std::vector<std::string>> expanded =
            ExpandAddressPattern(line.Text, DefaultPatternLimit, Given.Globs);
        if (!expanded.Value)
            return UsageError(name + " line " + std::to_string(line.Number) + ": " +
                              expanded.FailReason);
        for (std::string& address : *expanded.Value)
            Addresses.push_back(std::move(address));
    }
    return std::nullopt;
}

std::optional<int> CollectFromPages(const Options& Given, const CaseFreeSet& Blacklist,
                                    StopSignals& Stop, PictureList& List,
                                    std::vector<FailedPage>& FailedPages,
                                    const std::function<void(std::size_t From)>& Taken) {
    if (Given.Pages.empty())
        return std::nullopt;
    Result<WalkPageLoads> loads = PageLoads(Given, Blacklist);
    if (!loads.Value)
        return BadInput(loads.FailReason);
    if (const int signal = Stop.Received())
        return Interrupted(signal);
    std::string current;
    const WalkResult walked =
        WalkPages(Given, std::move(*loads.Value), Stop, current, List, FailedPages, Taken);
    if (const int signal = Stop.Received())
        return Interrupted(signal, current.empty() ? "" : " while loading the page " + current);
    // Not one page address could be loaded: nothing of what was asked can be done.
    if (SayWhatPagesGave(Given, walked) == 0)
        return ExitBadInput;
    return std::nullopt;
}
