#pragma once
// Rendered acquisition: a page as a browser shows it, for pages that build their pictures with
// scripts. A headless browser (RenderBrowser: one per load, or one shared by the pages of a
// run), each page in a browser context of its own, driven over its DevTools pipe:
//
//   navigate; wait for the load event; walk down the page until the bottom is reached and the
//   page stops growing; wait until the network has been quiet for half a second, no navigation
//   is under way or announced, and two seconds have passed since the load (a script's redirect
//   comes then) or the page has no timer or refresh left that could move it on; then run the
//   collection script (CollectedPage) in a world of its own and read what it returns as data.
//
// The phases share one cap, and the collection keeps the last tenth of it, or up to 5 s where
// a quarter of the cap allows: whatever phase the page is in when the collection's share
// begins, what it shows then is collected. A page whose script holds its main thread has that
// script ended first; a page that still does not answer yields the pictures it asked the
// network for. Only a page that never produced a document fails at the cap ("timed out"), and
// one that was cut short with no picture to show says so. Nothing the page provides is ever
// run by us; the browser's process group ends with the load or with the run.
#include "browser/CollectedPage.h"
#include "http/BrowserCookie.h"
#include "text/Result.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

inline constexpr std::chrono::milliseconds DefaultRenderCap{60000};

// How a load ended.
enum class RenderEnd {
    Failed,       // no page (the reason says why)
    Settled,      // loaded, walked to its end, quiet and staying where it is
    AtCap,        // the collection's share of the cap began first: what the page showed then
    FromRequests, // the page did not answer then: the pictures it had asked the network for
};

// The reason of a page cut short at the cap before it showed any picture.
inline constexpr const char* ReasonNothingShownInTime =
    "timed out before the page showed a picture";

class RenderBrowser;
class RenderSession;
struct RenderBudget;

class PageRender {
public:
    // Browser: the program FindBrowser names; empty when there is none (Load then fails with
    // NoBrowserReason). Every load starts a browser of its own and ends it.
    PageRender(std::string Browser, std::string NoBrowserReason,
               std::chrono::milliseconds Cap = DefaultRenderCap);
    // The pages of a run: every load opens a page in Shared (which starts its browser when
    // none runs), in a browser context of its own that goes with the page.
    PageRender(std::shared_ptr<RenderBrowser> Shared,
               std::chrono::milliseconds Cap = DefaultRenderCap);
    ~PageRender();
    PageRender(const PageRender&) = delete;
    PageRender& operator=(const PageRender&) = delete;

    // Renders the http or https page at Address and collects its picture addresses, with the
    // User-Agent the browser asked for the page with (CollectedPage::Agent). Fails with the
    // HTTP layer's words where they fit ("HTTP 404", "host not found", "timed out",
    // "cancelled") and with the browser's otherwise ("the page crashed", "the browser did not
    // start: ..." with why). The page's own port is allowed even where the browser refuses it
    // (6667 and the like).
    Result<CollectedPage> Load(const std::string& Address);
    // Any thread: ends the load (running or still to come) at once, as cancelled.
    void Cancel();

    // Cookies set into the page's context before it is asked for (sent where they belong, as
    // a browser would); the next page's context has none of them.
    http::BrowserCookies Cookies;

    // What every request of the page carries beyond the browser's own: a User-Agent in place
    // of the browser's (empty: the browser's), and header lines "Name: value" ("Name:" alone is
    // passed over: the browser's own fields stay).
    std::string Agent;
    std::vector<std::string> HeaderLines;
    // The page that led to this one, sent with the navigation alone (as a click on a link
    // sends it); empty: none.
    std::string Referer;

    // The status of the last load's main document; 0 when none arrived.
    int Status() const { return FStatus; }
    // How the last load ended.
    RenderEnd Ended() const { return FEnded; }
    // The browser while a load runs (else a group of 0): for checks that none of its processes
    // outlives the load or the run (BrowserProcessesAlive).
    struct Browser {
        pid_t Group = 0;
        std::string Folder;
    };
    Browser Running() const;

private:
    Result<CollectedPage> Render(RenderSession& Page, const std::string& Address,
                                 const RenderBudget& Until);
    Result<CollectedPage> Finish(const RenderSession& Page, CollectedPage Collected, bool Settled,
                                 bool FromRequests);

    std::shared_ptr<RenderBrowser> FShared;
    std::string FBrowser;
    std::string FNoBrowserReason;
    std::chrono::milliseconds FCap;
    int FCancelFd;
    int FStatus = 0;
    RenderEnd FEnded = RenderEnd::Failed;
    mutable std::mutex FRunningMutex;
    std::shared_ptr<RenderBrowser> FLoadBrowser; // the browser of the load that runs
};
