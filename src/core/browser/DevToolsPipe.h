#pragma once
// The DevTools pipe of one browser: commands out, replies and events in, with a deadline on
// every wait and a descriptor that another thread makes readable to cancel the wait.
#include "browser/DevToolsMessages.h"
#include "text/Result.h"

#include <QJsonObject>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Where one page's commands go and its messages come from: the browser's pipe itself, or the
// page's share of a pipe that several pages use (RenderBrowser).
class DevToolsLink {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~DevToolsLink() = default;

    // Sends a command and returns its id. A browser that went away: "the browser ended
    // unexpectedly"; a cancel: "cancelled".
    virtual Result<long long> Send(std::string_view Method, const QJsonObject& Params = {},
                                   std::string_view SessionId = {}) = 0;
    // The next message, or no value (and no reason) when none came before Until. Fails on a
    // cancel, a browser that went away, a message too large or not in the protocol's form.
    virtual Result<std::optional<DevToolsMessage>> Next(Clock::time_point Until) = 0;
};

class DevToolsPipe : public DevToolsLink {
public:
    // ToBrowser and FromBrowser stay the caller's (they are made non-blocking); CancelFd is
    // watched for reading on every wait.
    DevToolsPipe(int ToBrowser, int FromBrowser, int CancelFd);

    Result<long long> Send(std::string_view Method, const QJsonObject& Params = {},
                           std::string_view SessionId = {}) override;
    Result<std::optional<DevToolsMessage>> Next(Clock::time_point Until) override;
    // Sends a command with the id the caller chose (ids unique across the pipe's users).
    Result<void> SendWithId(long long Id, std::string_view Method, const QJsonObject& Params,
                            std::string_view SessionId);

private:
    // Waits for Events on Fd, or for a cancel, until Until: 1 ready, 0 time is up, -1 cancelled.
    int Wait(int Fd, short Events, Clock::time_point Until);

    int FToBrowser;
    int FFromBrowser;
    int FCancelFd;
    long long FNextId = 1;
    // GALVORA_DEVTOOLS_TRACE set: every message, cut short, on standard error, with the
    // milliseconds since the pipe was opened (for debugging).
    bool FTrace;
    Clock::time_point FStart = Clock::now();
    long long Elapsed() const;
    DevToolsFrames FFrames;
};

// What the reasons say when the browser is gone.
inline constexpr const char* ReasonBrowserEnded = "the browser ended unexpectedly";
