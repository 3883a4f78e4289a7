#pragma once
// Rendered acquisition: a page as a browser shows it, for pages that build their pictures with
// scripts. One headless browser per page (BrowserProcess), driven over its DevTools pipe:
//
//   navigate; wait for the load event; scroll a screen at a time until the bottom is reached
//   and the page stops growing; wait until the network has been quiet for half a second; then
//   run the collection script (CollectedPage) in a world of its own and read what it returns
//   as data.
//
// The phases share one cap. The collection keeps the last tenth of it, or up to 5 s where a
// quarter of the cap allows; the browser's start and the server's answer may take until then,
// the load event is waited for until half the cap, scrolling runs until three quarters (or the
// collection's share), and waiting for quiet until the collection's share begins. A page that
// never goes quiet yields what it shows at that point, without an error. Nothing the page
// provides is ever run by us; the browser's process group ends with every load.
#include "browser/CollectedPage.h"
#include "text/Result.h"

#include <chrono>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

inline constexpr std::chrono::milliseconds DefaultRenderCap{60000};

class PageRender {
public:
    // Browser: the program FindBrowser names; empty when there is none (Load then fails with
    // NoBrowserReason).
    PageRender(std::string Browser, std::string NoBrowserReason,
               std::chrono::milliseconds Cap = DefaultRenderCap);
    ~PageRender();
    PageRender(const PageRender&) = delete;
    PageRender& operator=(const PageRender&) = delete;

    // Renders the http or https page at Address and collects its picture addresses. Fails with
    // the HTTP layer's words where they fit ("HTTP 404", "host not found", "timed out",
    // "cancelled") and with the browser's otherwise ("the page crashed", "the browser did not
    // start: ...").
    Result<CollectedPage> Load(const std::string& Address);
    // Any thread: ends the load (running or still to come) at once, as cancelled.
    void Cancel();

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
    // The browser while a load runs (else a group of 0): for checks that none of its processes
    // outlives the load (BrowserProcessesAlive).
    struct Browser {
        pid_t Group = 0;
        std::string Folder;
    };
    Browser Running() const;

private:
    std::string FBrowser;
    std::string FNoBrowserReason;
    std::chrono::milliseconds FCap;
    int FCancelFd;
    int FStatus = 0;
    mutable std::mutex FRunningMutex;
    Browser FRunning;
};
