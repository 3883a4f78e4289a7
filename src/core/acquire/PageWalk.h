#pragma once
// The walk of an album: from start pages to the pictures of many pages. Each start page is read
// with the one-page pipeline (PagePictures.h); from there the walk goes on to its next page
// (NextPage.h) up to a number of next pages, and, when asked, one level down to the pages it
// links in its folder (FollowPages.h).
//
// - No page is read twice (NormalPageAddress), so a next page that leads back ends the paging.
// - A next page that adds nothing new (no picture and no page to follow that the walk does
//   not have yet) ends the paging, and so does one that failed.
// - The pictures come out in page order, whatever order the pages finish in: a start page's
//   own, then those of the pages it led to by following (in link order), then its next page's
//   own, then its followed pages', and so on; then the next start address. Each picture once
//   without regard to case, the first one kept, with its own page as Referer.
// - A page that is followed or is a next page is asked for with the page it was found on as
//   Referer, by RefererFor's rule; a start page with WalkOptions::StartReferer (mostly none).
// - Pages load a few at a time (the followed ones, and with StartsSideBySide the start pages
//   when there is no paging; a start page's chain of next pages goes one after another), each
//   through the program's one HTTP layer, which keeps to its limit of connections per host.
// - Cancel, from any thread, ends the running loads and begins no other; what was read stays.
//   Stop begins no other either, but lets the running loads finish and keeps what they give.
#include "acquire/PagePictures.h"
#include "text/CaseFreeSet.h"
#include "text/Result.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What the walk gets of one page.
struct WalkedPage {
    PagePictures Pictures;
    std::vector<PageLink> Links;
    // The address answered with a picture, left unread: it is a picture of the album itself.
    bool AnsweredWithPicture = false;
};

// One page load at a time; the walk gives each of its workers one of its own.
class WalkPageLoad {
public:
    virtual ~WalkPageLoad() = default;
    // Reads Address, asking with Referer (empty: none). A value whenever the page is there
    // (with a reason beside it when it broke off); no value and the reason when it is not (an
    // error page, no answer, cancelled).
    virtual Result<WalkedPage> Load(const std::string& Address, const std::string& Referer) = 0;
    // Any thread: ends the load (running or still to come) at once.
    virtual void Cancel() = 0;
};
using WalkPageLoads = std::function<std::unique_ptr<WalkPageLoad>()>;

// Loads by PageFetch, plain or deep (LoadPageWithLinks): what the window's and galvora-get's
// loads do, the same limits, agent and header lines. A page answered with a picture is left
// unread and counts as a picture of the album. An error page (status other than 2xx) is not
// there.
struct FetchedPagesSettings {
    Extraction How = Extraction::Exact;
    CaseFreeSet Blacklist{};
    FetchLimits Limits = DefaultFetchLimits();
    std::string Agent = DefaultPageAgent;
    std::vector<std::string> HeaderLines{};
    // A browser's cookies for every page of the walk (null: none); libcurl sends each only
    // to the hosts and paths it belongs to.
    std::shared_ptr<const http::BrowserCookies> Cookies{};
};
WalkPageLoads FetchedPages(FetchedPagesSettings Settings);

// Loads by PageRender (RenderPageWithLinks): the pages as a browser shows them, their links
// read from the rendered document. One browser for all the loads made by the returned maker
// (started by the first page, ended once the maker and its loads are gone), each page in a
// browser context of its own; a walk that renders loads up to three pages at a time
// (WalkOptions::Parallel).
struct RenderedPagesSettings {
    std::string Browser; // FindBrowser's; empty: none (every load fails with NoBrowserReason)
    std::string NoBrowserReason{};
    std::chrono::milliseconds Cap = DefaultRenderCap;
    CaseFreeSet Blacklist{};
    std::string Agent{}; // empty: the browser's
    std::vector<std::string> HeaderLines{};
    // Set into each page's browser context before it is asked for (a page sent from a browser
    // the user is logged into); none: a context as clean as a fresh profile.
    std::shared_ptr<const http::BrowserCookies> Cookies{};
};
WalkPageLoads RenderedPages(RenderedPagesSettings Settings);

struct WalkOptions {
    // Next pages per start address; 0 reads the start pages alone.
    std::size_t NextPages = 0;
    // Follow one level of pages from every page read as a start or next page.
    bool FollowPages = false;
    // Followed pages in all, over the whole walk.
    std::size_t MaxFollowed = 200;
    // Narrows the pages followed (PagesToFollow's accept list); empty: all.
    std::string Accept{};
    // Pages loading at once, at least 1.
    std::size_t Parallel = 4;
    // The Referer the start pages are asked with; empty: none, as for an address the user
    // typed. A page sent from a browser's link names the page the link was on.
    std::string StartReferer{};
    // Without paging, the start pages load side by side too (begun in the order given) rather
    // than each once the one before is read: for rendered pages, which take seconds each.
    bool StartsSideBySide = false;
};

enum class WalkRole { Start, Next, Followed };

// One page the walk began to read.
struct WalkPageRecord {
    std::string Address; // as asked for
    WalkRole Role = WalkRole::Start;
    std::string Parent;  // the page it was found on; empty for a start page
    std::string Referer; // what its request carried
    // Its pictures and links were taken (maybe with FailReason saying it broke off).
    bool Read = false;
    // The address answered with a picture: it is the one picture of Pictures.
    bool AnsweredWithPicture = false;
    std::string FailReason;
    PagePictures Pictures;
    // For a start or next page: how paging went on from it ("rel=next", the next page's score,
    // or why it stopped there).
    std::string Paging;
};

struct WalkProgress {
    std::size_t Index = 0; // 1-based: the pages begun so far, this one included
    std::size_t Total = 0; // pages known so far, begun or waiting; grows as the walk finds more
    std::string Address;
};

struct WalkPicture {
    std::string Address;
    std::string Referer;
    std::string Charset; // of its page
    std::string Page;    // the page it was found on
    // The User-Agent its page was read with when a browser rendered it (empty: the program's):
    // a site that gave the page to the browser gives its pictures to the same client.
    std::string Agent{};
};

struct WalkResult {
    // Every page begun, in page order (as the pictures are).
    std::vector<WalkPageRecord> Pages;
    std::vector<WalkPicture> Pictures;
    std::size_t PagesRead = 0;
    // Pages that were not there (a page cut short by Cancel counts as neither).
    std::size_t PagesFailed = 0;
    // Cancel or Stop was called: the walk may have ended before its end.
    bool Cancelled = false;
};

class PageWalk {
public:
    PageWalk(WalkPageLoads Loads, WalkOptions Options);
    ~PageWalk();
    PageWalk(const PageWalk&) = delete;
    PageWalk& operator=(const PageWalk&) = delete;

    // Called on the thread that runs Run, as each page begins.
    std::function<void(const WalkProgress&)> OnProgress;
    // Called on the thread that runs Run as soon as every page before a page is over: SoFar
    // holds the pages and pictures settled so far, in the order of the final result, which
    // only grows at its ends; Pages[NewPages...] and Pictures[NewPictures...] are new. A
    // finished page's pictures can be downloaded while later pages still load. The counts of
    // SoFar are those of the final result only.
    std::function<void(const WalkResult& SoFar, std::size_t NewPages, std::size_t NewPictures)>
        OnSettled;

    // Walks from StartAddresses (each once) and returns what was found. Runs the calling
    // thread's events meanwhile (a QCoreApplication must exist), so that a key, a closed
    // window or a stop signal can Cancel at once; when the event loop is told to end (the
    // application quits), the walk is cancelled. An error raised by a load is raised here once
    // every load is over.
    WalkResult Run(const std::vector<std::string>& StartAddresses);

    // Any thread, also before Run or from OnProgress: ends the walk as soon as the running
    // loads have ended.
    void Cancel();
    // Any thread, also before Run or from OnProgress: no page begins from now on; the pages
    // loading finish, and what they give is kept. A Cancel after it ends those too.
    void Stop();

private:
    WalkPageLoads FLoadsMaker;
    WalkOptions FOptions;
    std::atomic<bool> FCancelled{false};
    std::atomic<bool> FStopped{false};
    std::mutex FLoadsMutex;
    std::vector<std::unique_ptr<WalkPageLoad>> FLoads; // one per worker
};
