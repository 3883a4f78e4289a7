#include "Collect.h"

#include "acquire/PagePictures.h"
#include "browser/BrowserLocation.h"
#include "browser/PageRender.h"
#include "text/AddressPattern.h"

#include <QScopeGuard>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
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

} // namespace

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
