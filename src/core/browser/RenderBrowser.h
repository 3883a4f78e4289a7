#pragma once
// One headless browser for the pages of a run (a press in the window, a galvora-get
// invocation): started when the first page needs it, shared by the pages that render at once,
// each in a browser context of its own, and ended with the object. Its profiles, homes and
// temporary files lie in the run's folder (RunFolder), removed at the end.
//
// A thread of the object's own starts the browser and reads its pipe: the kernel kills the
// browser when that thread ends (so a program that dies leaves none behind), and it hands
// each page the replies and events that are the page's. A browser that ends under its pages
// fails them with "the browser ended unexpectedly" and is started again once for the pages
// still to come.
#include "browser/DevToolsPipe.h"
#include "text/Result.h"

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class RenderBrowser {
public:
    using Clock = std::chrono::steady_clock;
    // What the pages and the browser's thread share; the source file's own.
    struct State;
    struct Inbox;

    // Program: as FindBrowser names it.
    explicit RenderBrowser(std::string Program);
    ~RenderBrowser();
    RenderBrowser(const RenderBrowser&) = delete;
    RenderBrowser& operator=(const RenderBrowser&) = delete;

    // One page's share of the browser: its commands go to the browser's pipe, and the replies
    // to them and the events of the sessions it opened come back to it. The events of the
    // browser itself (a target that crashed, a session detached) go to every page.
    class Page : public DevToolsLink {
    public:
        ~Page() override;
        Result<long long> Send(std::string_view Method, const QJsonObject& Params = {},
                               std::string_view SessionId = {}) override;
        Result<std::optional<DevToolsMessage>> Next(Clock::time_point Until) override;

    private:
        friend class RenderBrowser;
        Page(std::shared_ptr<State> Browser, std::shared_ptr<Inbox> Own, int CancelFd);
        std::shared_ptr<State> FBrowser;
        std::shared_ptr<Inbox> FInbox;
        int FCancelFd;
    };

    // A page on the running browser, which is started first when none runs (the first time,
    // or once again after it ended). AllowedPorts are passed to a browser started for it (the
    // browser refuses some on its own). CancelFd made readable ends the wait (and every later
    // one of the page) as cancelled; Until bounds the browser's start: "timed out".
    // A browser that cannot be started fails with "the browser did not start: " and why.
    Result<std::unique_ptr<Page>> Open(const std::vector<int>& AllowedPorts, int CancelFd,
                                       Clock::time_point Until);

    // The browser running now (a group of 0 when none), and its folder: for checks that none
    // of its processes outlives it (BrowserProcessesAlive).
    struct Running {
        pid_t Group = 0;
        std::string Folder;
    };
    Running Current() const;
    // How many browsers were started so far.
    int Starts() const;

private:
    std::shared_ptr<State> FState;
};
