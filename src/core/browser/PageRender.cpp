#include "browser/PageRender.h"

#include "browser/BrowserProcess.h"
#include "browser/DevToolsPipe.h"
#include "browser/RenderReasons.h"
#include "http/FailReason.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QScopeGuard>
#include <cctype>
#include <functional>
#include <optional>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the network must have been silent for the page to count as quiet.
constexpr milliseconds QuietTime{500};
// After a scroll step, how long the page may stay silent before it is measured again, and the
// longest it is waited for while it still loads.
constexpr milliseconds StepSettle{150};
constexpr milliseconds StepLongest{1500};
// How long a failure in the browser's own words waits for news that the page crashed or closed.
constexpr milliseconds CauseWait{1000};

// One step down the page: where the view stood against the page's end before the step (what the
// previous step brought in has arrived by then), then a screen further.
constexpr const char* ScrollStep = R"js((() => {
  const page = document.scrollingElement || document.documentElement;
  if (!page) return {bottom: true};
  const bottom = window.scrollY + window.innerHeight >= page.scrollHeight - 2;
  window.scrollBy(0, window.innerHeight);
  return {bottom: bottom};
})())js";

QString Text(const std::string& Value) {
    return QString::fromStdString(Value);
}

std::string Text(const QJsonValue& Value) {
    return Value.toString().toStdString();
}

// One page in one browser: the state its events build up, and the waits of the phases.
class Session {
public:
    explicit Session(DevToolsPipe& Pipe) : FPipe(Pipe) {}

    std::string SessionId;
    std::string FrameId;
    int Status = 0;
    bool Loaded = false;

    // Sends a command and waits for its reply until Until, handling events meanwhile.
    Result<QJsonObject> Call(const char* Method, const QJsonObject& Params, Clock::time_point Until,
                             bool OnPage = true) {
        const Result<long long> sent = FPipe.Send(Method, Params, OnPage ? SessionId : "");
        if (!sent.Value)
            return Result<QJsonObject>::Failure(sent.FailReason);
        for (;;) {
            Result<std::optional<DevToolsMessage>> next = FPipe.Next(Until);
            if (!next.Value)
                return Result<QJsonObject>::Failure(next.FailReason);
            if (!*next.Value)
                return Result<QJsonObject>::Failure(http::ReasonTimedOut);
            DevToolsMessage& message = **next.Value;
            if (message.Id == *sent.Value) {
                if (!message.Error.empty())
                    return Result<QJsonObject>::Failure(InBrowsersWords(message.Error));
                return Result<QJsonObject>::Success(std::move(message.Params));
            }
            if (!message.IsReply())
                Handle(message);
            if (!FFailure.empty())
                return Result<QJsonObject>::Failure(FFailure);
        }
    }

    // Handles events until Done holds or Until comes; time running out is no failure.
    Result<void> Pump(Clock::time_point Until, const std::function<bool()>& Done) {
        for (;;) {
            if (!FFailure.empty())
                return Result<void>::Failure(FFailure);
            if (Done())
                return Result<void>::Success();
            const Clock::time_point now = Clock::now();
            if (now >= Until)
                return Result<void>::Success();
            // Done may turn true with time alone (quiet for long enough): look again soon.
            Result<std::optional<DevToolsMessage>> next =
                FPipe.Next(std::min(Until, now + milliseconds(50)));
            if (!next.Value)
                return Result<void>::Failure(next.FailReason);
            if (*next.Value && !(*next.Value)->IsReply())
                Handle(**next.Value);
        }
    }

    // The browser's own words for a failed command may only echo the page's end: a page
    // killed while it navigates aborts the navigation, and that reply can come before the
    // crash is told. A short wait for the news gives the reason that is the cause.
    std::string Cause(const std::string& Reason, Clock::time_point Until) {
        if (!IsInBrowsersWords(Reason))
            return Reason;
        if (const Result<void> told = Pump(Until, [] { return false; }); !told.Ok())
            return told.FailReason;
        return Reason;
    }

    // No request of the page open, and none ended for Quiet.
    bool Quiet(milliseconds Quiet) const {
        return FInFlight.empty() && Clock::now() - FLastActivity >= Quiet;
    }

    // Our script's value in a world of its own on the current document. A document that went
    // while it ran (the page navigated) gives no value and no reason: try again on the next.
    Result<std::optional<QJsonValue>> Evaluate(const char* Script, Clock::time_point Until) {
        using Outcome = Result<std::optional<QJsonValue>>;
        if (!FContext || FContextDocument != FDocuments) {
            FContext.reset();
            const Result<QJsonObject> tree = Call("Page.getFrameTree", {}, Until);
            if (!tree.Value)
                return Retryable(tree.FailReason);
            const QJsonValue frame = tree.Value->value(QLatin1String("frameTree"))
                                         .toObject()
                                         .value(QLatin1String("frame"))
                                         .toObject()
                                         .value(QLatin1String("id"));
            if (!frame.isString())
                return Outcome::Failure("the browser sent a malformed message");
            const int document = FDocuments;
            const Result<QJsonObject> world =
                Call("Page.createIsolatedWorld",
                     {{QLatin1String("frameId"), frame},
                      {QLatin1String("worldName"), QLatin1String("galvora")}},
                     Until);
            if (!world.Value)
                return Retryable(world.FailReason);
            const QJsonValue context = world.Value->value(QLatin1String("executionContextId"));
            if (!context.isDouble())
                return Outcome::Failure("the browser sent a malformed message");
            FContext = context.toInteger();
            FContextDocument = document;
        }
        const long long left = std::max<long long>(
            1, std::chrono::duration_cast<milliseconds>(Until - Clock::now()).count());
        const Result<QJsonObject> reply =
            Call("Runtime.evaluate",
                 {{QLatin1String("expression"), QLatin1String(Script)},
                  {QLatin1String("contextId"), static_cast<double>(*FContext)},
                  {QLatin1String("returnByValue"), true},
                  {QLatin1String("timeout"), static_cast<double>(left)}},
                 Until);
        if (!reply.Value) {
            FContext.reset();
            return Retryable(reply.FailReason);
        }
        if (reply.Value->contains(QLatin1String("exceptionDetails"))) {
            // Thrown because the document went (or our time ran out): the caller looks again.
            FContext.reset();
            if (Clock::now() >= Until)
                return Outcome::Failure(http::ReasonTimedOut);
            return Outcome::Success(std::nullopt);
        }
        return Outcome::Success(
            reply.Value->value(QLatin1String("result")).toObject().value(QLatin1String("value")));
    }

private:
    // A failed command on the page may be the document going away under it; the reasons that
    // end the page are passed on.
    Result<std::optional<QJsonValue>> Retryable(const std::string& Reason) {
        using Outcome = Result<std::optional<QJsonValue>>;
        if (IsInBrowsersWords(Reason))
            return Outcome::Success(std::nullopt);
        return Outcome::Failure(Reason);
    }

    void Handle(const DevToolsMessage& Event) {
        const QJsonObject& p = Event.Params;
        const std::string& name = Event.Method;
        if (name == "Network.requestWillBeSent") {
            FInFlight.insert(Text(p.value(QLatin1String("requestId"))));
            FLastActivity = Clock::now();
        } else if (name == "Network.loadingFinished" || name == "Network.loadingFailed") {
            FInFlight.erase(Text(p.value(QLatin1String("requestId"))));
            FLastActivity = Clock::now();
        } else if (name == "Network.responseReceived") {
            if (Text(p.value(QLatin1String("type"))) == "Document" &&
                Text(p.value(QLatin1String("frameId"))) == FrameId)
                Status = p.value(QLatin1String("response"))
                             .toObject()
                             .value(QLatin1String("status"))
                             .toInt();
        } else if (name == "Page.frameNavigated") {
            const QJsonObject frame = p.value(QLatin1String("frame")).toObject();
            if (!frame.contains(QLatin1String("parentId"))) {
                // A new document in the main frame: its load is still to come.
                ++FDocuments;
                Loaded = false;
            }
        } else if (name == "Page.loadEventFired") {
            Loaded = true;
        } else if (name == "Page.javascriptDialogOpening") {
            // Nobody is there to answer it, and it would hold the page's scripts.
            (void)FPipe.Send("Page.handleJavaScriptDialog", {{QLatin1String("accept"), true}},
                             SessionId);
        } else if (name == "Inspector.targetCrashed" || name == "Target.targetCrashed") {
            FFailure = "the page crashed";
        } else if (name == "Target.detachedFromTarget" &&
                   Text(p.value(QLatin1String("sessionId"))) == SessionId) {
            FFailure = "the page was closed";
        }
    }

    DevToolsPipe& FPipe;
    std::unordered_set<std::string> FInFlight;
    Clock::time_point FLastActivity = Clock::now();
    int FDocuments = 0;
    std::optional<long long> FContext;
    int FContextDocument = -1;
    std::string FFailure;
};

bool IsWebScheme(const std::string& Address) {
    const auto begins = [&](std::string_view Scheme) {
        if (Address.size() < Scheme.size())
            return false;
        for (std::size_t i = 0; i < Scheme.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(Address[i])) != Scheme[i])
                return false;
        return true;
    };
    return begins("http://") || begins("https://");
}

} // namespace

PageRender::PageRender(std::string Browser, std::string NoBrowserReason,
                       std::chrono::milliseconds Cap)
    : FBrowser(std::move(Browser)), FNoBrowserReason(std::move(NoBrowserReason)), FCap(Cap),
      FCancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PageRender::~PageRender() {
    if (FCancelFd >= 0)
        ::close(FCancelFd);
}

PageRender::Browser PageRender::Running() const {
    const std::lock_guard<std::mutex> lock(FRunningMutex);
    return FRunning;
}

void PageRender::Cancel() {
    const std::uint64_t one = 1;
    // A counter that is already set stays set: nothing to do when the write cannot add.
    (void)!::write(FCancelFd, &one, sizeof one);
}

Result<CollectedPage> PageRender::Load(const std::string& Address) {
    using Outcome = Result<CollectedPage>;
    FStatus = 0;
    if (FBrowser.empty())
        return Outcome::Failure(FNoBrowserReason);
    if (FCancelFd < 0)
        return Outcome::Failure("cannot watch for a cancel");
    if (!IsWebScheme(Address))
        return Outcome::Failure("not a web address");

    const Clock::time_point start = Clock::now();
    // Starting the browser and reaching the server may take until the collection's share of
    // the cap: a slow start or a slow server still leaves a page, not a failure.
    // The collection's share: a tenth of the cap, but up to 5 s where a quarter of the cap
    // allows, since a long page on a loaded machine takes seconds to walk.
    const std::chrono::milliseconds collection = std::max<std::chrono::milliseconds>(
        FCap / 10, std::min<std::chrono::milliseconds>(std::chrono::seconds(5), FCap / 4));
    const Clock::time_point quietUntil = start + FCap - collection;
    const Clock::time_point readyUntil = quietUntil;
    const Clock::time_point loadUntil = start + FCap / 2;
    const Clock::time_point scrollUntil = std::min(start + FCap * 3 / 4, quietUntil);
    const Clock::time_point until = start + FCap;

    BrowserProcess browser;
    if (const Result<void> started = browser.Start(FBrowser); !started.Ok())
        return Outcome::Failure("the browser did not start: " + started.FailReason);
    {
        const std::lock_guard<std::mutex> lock(FRunningMutex);
        FRunning = {browser.Group(), browser.Folder()};
    }
    const auto ended = qScopeGuard([&] {
        browser.End();
        const std::lock_guard<std::mutex> lock(FRunningMutex);
        FRunning = {};
    });

    DevToolsPipe pipe(browser.ToBrowser(), browser.FromBrowser(), FCancelFd);
    Session page(pipe);
    const auto failed = [&](const std::string& Reason) {
        FStatus = page.Status;
        return Outcome::Failure(page.Cause(Reason, std::min(until, Clock::now() + CauseWait)));
    };

    // The first reply says that the browser runs; one that ended first left its reason behind.
    // The page gets a browser context of its own, the one that may reach the network.
    const PageProxy proxy = PageProxyFromEnvironment();
    QJsonObject contextParams{{QLatin1String("disposeOnDetach"), true},
                              {QLatin1String("proxyServer"), Text(proxy.Server)}};
    if (!proxy.Bypass.empty())
        contextParams.insert(QLatin1String("proxyBypassList"), Text(proxy.Bypass));
    const Result<QJsonObject> context =
        page.Call("Target.createBrowserContext", contextParams, readyUntil, false);
    if (!context.Value) {
        if (context.FailReason == ReasonBrowserEnded)
            return failed("the browser did not start: " + browser.LastErrorLine());
        return failed(context.FailReason);
    }
    const Result<QJsonObject> created =
        page.Call("Target.createTarget",
                  {{QLatin1String("url"), QLatin1String("about:blank")},
                   {QLatin1String("browserContextId"),
                    context.Value->value(QLatin1String("browserContextId"))}},
                  readyUntil, false);
    if (!created.Value)
        return failed(created.FailReason);
    const QJsonValue targetId = created.Value->value(QLatin1String("targetId"));
    const Result<QJsonObject> attached =
        page.Call("Target.attachToTarget",
                  {{QLatin1String("targetId"), targetId}, {QLatin1String("flatten"), true}},
                  readyUntil, false);
    if (!attached.Value)
        return failed(attached.FailReason);
    page.SessionId = Text(attached.Value->value(QLatin1String("sessionId")));
    // A page's main frame carries the id of its target: the document's answer, which comes
    // before the navigation's reply, is known by it.
    page.FrameId = Text(targetId);
    for (const char* domain : {"Page.enable", "Network.enable"})
        if (const Result<QJsonObject> enabled = page.Call(domain, {}, readyUntil); !enabled.Value)
            return failed(enabled.FailReason);
    if (!Agent.empty())
        if (const Result<QJsonObject> set =
                page.Call("Network.setUserAgentOverride",
                          {{QLatin1String("userAgent"), Text(Agent)}}, readyUntil);
            !set.Value)
            return failed(set.FailReason);
    if (!HeaderLines.empty()) {
        QJsonObject headers;
        for (const std::string& line : HeaderLines) {
            const std::size_t colon = line.find(':');
            const std::size_t value = colon == std::string::npos
                                          ? std::string::npos
                                          : line.find_first_not_of(" \t", colon + 1);
            // "Name:" takes a field of our own out; the browser's own cannot be taken out.
            if (value != std::string::npos)
                headers.insert(Text(line.substr(0, colon)), Text(line.substr(value)));
        }
        if (const Result<QJsonObject> set = page.Call(
                "Network.setExtraHTTPHeaders", {{QLatin1String("headers"), headers}}, readyUntil);
            !set.Value)
            return failed(set.FailReason);
    }

    QJsonObject navigation{{QLatin1String("url"), Text(Address)}};
    if (!Referer.empty())
        navigation.insert(QLatin1String("referrer"), Text(Referer));
    const Result<QJsonObject> navigated = page.Call("Page.navigate", navigation, readyUntil);
    if (!navigated.Value)
        return failed(navigated.FailReason);
    if (const std::string error = Text(navigated.Value->value(QLatin1String("errorText")));
        !error.empty())
        return failed(page.Status >= 400 ? http::ReasonForStatus(page.Status)
                                         : ReasonForNetError(error));

    if (const Result<void> loaded = page.Pump(loadUntil, [&] { return page.Loaded; }); !loaded.Ok())
        return failed(loaded.FailReason);

    // Down a screen at a time until the bottom stays the bottom: what comes in on scrolling
    // (lazy pictures, more of a feed) is then in the page. A step that finds the view still at
    // the end after the previous one settled has seen the page stop growing.
    for (int step = 0; Clock::now() < scrollUntil; ++step) {
        const Result<std::optional<QJsonValue>> where = page.Evaluate(ScrollStep, scrollUntil);
        if (!where.Value)
            return failed(where.FailReason);
        if (!*where.Value) {
            step = -1; // a new document: start again from its top
        } else if (step > 0 && (*where.Value)->toObject().value(QLatin1String("bottom")).toBool()) {
            break;
        }
        // What the scroll starts (a feed's next request) starts after the step returns: the
        // page is given StepSettle before it may count as settled.
        const Clock::time_point stepped = Clock::now();
        const Clock::time_point settled = std::min(scrollUntil, stepped + StepLongest);
        if (const Result<void> pumped = page.Pump(settled,
                                                  [&] {
                                                      return Clock::now() - stepped >= StepSettle &&
                                                             page.Loaded && page.Quiet(StepSettle);
                                                  });
            !pumped.Ok())
            return failed(pumped.FailReason);
    }

    if (const Result<void> quiet =
            page.Pump(quietUntil, [&] { return page.Loaded && page.Quiet(QuietTime); });
        !quiet.Ok())
        return failed(quiet.FailReason);

    // A page that navigates while we collect is collected again once its new document is
    // there; one that keeps navigating is not followed for ever.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const Result<std::optional<QJsonValue>> value =
            page.Evaluate(CollectionScript().c_str(), until);
        if (!value.Value)
            return failed(value.FailReason);
        if (!*value.Value) {
            if (const Result<void> loaded = page.Pump(until, [&] { return page.Loaded; });
                !loaded.Ok())
                return failed(loaded.FailReason);
            continue;
        }
        Result<CollectedPage> collected = ReadCollectedPage(**value.Value);
        FStatus = page.Status;
        if (collected.Value && page.Status >= 400)
            return Outcome::Failure(http::ReasonForStatus(page.Status));
        return collected;
    }
    return failed("the page kept navigating");
}
