#pragma once
// One page of a browser as PageRender drives it over the DevTools pipe: commands and their
// replies, and what the page's events tell while any of them waits (its documents, their load,
// the requests still open, a navigation under way or announced, a crash).
#include "browser/CollectedPage.h"
#include "browser/DevToolsPipe.h"
#include "text/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The longest refresh a page announces (<meta http-equiv="refresh">) that is waited for: an
// interstitial page moves on after a second or so; a page that reloads itself every minute
// is read as it is.
inline constexpr std::chrono::seconds MaxRefreshWait{5};

class RenderSession {
public:
    using Clock = std::chrono::steady_clock;

    explicit RenderSession(DevToolsLink& Pipe) : FPipe(Pipe) {}

    // The page's session, and its main frame (whose id is the target's).
    std::string SessionId;
    std::string FrameId;

    // Sends a command (to the page, or with OnPage false to the browser) and waits for its
    // reply until Until, handling events meanwhile. No reply by then: http::ReasonTimedOut.
    Result<QJsonObject> Call(const char* Method, const QJsonObject& Params, Clock::time_point Until,
                             bool OnPage = true);
    // A command to the page whose reply is waited for with Await; its id.
    Result<long long> Send(const char* Method, const QJsonObject& Params = {});
    // The reply to command Id, handling events meanwhile; no value when Until came first.
    Result<std::optional<QJsonObject>> Await(long long Id, Clock::time_point Until);
    // Handles events until Done holds or Until comes; time running out is no failure.
    Result<void> Pump(Clock::time_point Until, const std::function<bool()>& Done);
    // Reason, or the cause that news arriving until Until tells (a crash behind an aborted
    // navigation).
    std::string Cause(const std::string& Reason, Clock::time_point Until);

    // Our script's value (a promise's, once it settles) in a world of its own on the current
    // document. A document that went while it ran (the page navigated) gives no value and no
    // reason: try again on the next. No reply by Until: http::ReasonTimedOut.
    Result<std::optional<QJsonValue>> Evaluate(const std::string& Script, Clock::time_point Until);

    // The number a script of ours gives in the page's own world (timers the page set): -1
    // when it gives none, or the page does not answer by Until or is between documents.
    Result<int> MainWorldNumber(const char* Script, Clock::time_point Until);

    // The status of the main document; 0 before one arrived.
    int Status() const { return FStatus; }
    // How many main documents the page has had: 0 until the first arrives.
    int Documents() const { return FDocuments; }
    // The current document's load event came, and when.
    bool Loaded() const { return FLoaded; }
    Clock::time_point LoadedAt() const { return FLoadedAt; }
    // No request of the current document open, and none ended for Quiet.
    bool Quiet(std::chrono::milliseconds Quiet) const;
    // A new document is on its way: a navigation of the main frame has started, or the page
    // announced one to another address (a refresh of at most MaxRefreshWait) that is still to
    // start.
    bool Navigating() const;
    // The current document as its requests tell it, for a page whose main thread does not
    // answer: its address, its encoding as the server named it, and the pictures it asked for
    // (in the order asked, at most MaxCollectedAddresses), as the collection script's value.
    QJsonObject Requested() const;
    // The User-Agent the current document was asked for with; empty when none was seen.
    const std::string& Agent() const { return FAgent; }

private:
    // A failed command on the page may be the document going away under it; the reasons that
    // end the page are passed on.
    static Result<std::optional<QJsonValue>> Retryable(const std::string& Reason);
    Result<std::optional<long long>> World(Clock::time_point Until);
    void Handle(const DevToolsMessage& Event);
    void RequestSent(const QJsonObject& Params);
    void DocumentArrived(const QJsonObject& Frame);
    void NavigationAnnounced(const QJsonObject& Params);

    DevToolsLink& FPipe;
    // Open requests of the page: request id -> the document (loader) they belong to.
    std::unordered_map<std::string, std::string> FInFlight;
    Clock::time_point FLastActivity = Clock::now();
    int FStatus = 0;
    int FDocuments = 0;
    bool FLoaded = false;
    Clock::time_point FLoadedAt;
    bool FNavigationStarted = false;
    std::optional<Clock::time_point> FRefreshBy;
    std::string FDocumentAddress;
    std::string FCharset;
    std::string FAgent;
    std::vector<std::string> FPictureRequests;
    std::optional<long long> FContext;
    int FContextDocument = -1;
    std::string FFailure;
};
