#include "browser/PageRender.h"

#include "browser/BrowserProcess.h"
#include "browser/DevToolsPipe.h"
#include "browser/RenderBrowser.h"
#include "browser/RenderReasons.h"
#include "browser/RenderSession.h"
#include "http/FailReason.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QScopeGuard>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <optional>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

// Where the phases of one load end.
struct RenderBudget {
    std::chrono::steady_clock::time_point Load;    // the load event is waited for until here
    std::chrono::steady_clock::time_point Scroll;  // the walk down the page
    std::chrono::steady_clock::time_point Collect; // the collection's share begins
    std::chrono::steady_clock::time_point End;     // the cap
};

namespace {

using Budget = RenderBudget;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the network must have been silent for the page to count as quiet.
constexpr milliseconds QuietTime{500};
// How long after its load event a page may still move on by a script's timer and be followed
// (an interstitial's "location.replace" after a second or two).
constexpr milliseconds RedirectWatch{2000};
// While a page still has timers that could move it on, how often they are counted again.
constexpr milliseconds TimerLookAgain{200};
// After a scroll step, how long the page may stay silent before it is measured again, and the
// longest it is waited for while it still loads.
constexpr milliseconds StepSettle{150};
constexpr milliseconds StepLongest{1500};
// How long a failure in the browser's own words waits for news that the page crashed or closed,
// and a browser that closed its pipe at once for its end.
constexpr milliseconds CauseWait{1000};
// How long the end of a page waits for its context to be disposed of.
constexpr milliseconds DisposeWait{2000};
// At the collection, how long the page's main thread is given to answer before its script is
// ended, and then before it is given up on; at most, and at most a quarter and a half of the
// time left.
constexpr milliseconds AnswerWait{1000};
constexpr milliseconds AnswerLongest{3000};

// One step down the page: where the view stood against the page's end before the step (what the
// previous step brought in has arrived by then), then further. A step after which nothing in
// the page changed (its height, its elements, their attributes) is followed by one twice as
// long, so that a long page that does not grow is walked in a few steps; a change starts again
// at a screen. A picture that has no address yet (a lazy loader's, which it gives one once the
// picture comes into view) is not passed over: a long step ends where it comes into view.
constexpr const char* ScrollStep = R"js((() => {
  const page = document.scrollingElement || document.documentElement;
  if (!page) return {bottom: true};
  let walk = globalThis.galvoraWalk;
  if (!walk) {
    walk = globalThis.galvoraWalk = {changes: 0, height: -1, screens: 1};
    new MutationObserver((records) => { walk.changes += records.length; })
        .observe(document, {subtree: true, childList: true, attributes: true});
  }
  const view = window.innerHeight;
  const height = page.scrollHeight;
  const bottom = window.scrollY + view >= height - 2;
  walk.screens = walk.changes > 0 || height !== walk.height ? 1 : walk.screens * 2;
  walk.changes = 0;
  walk.height = height;
  let distance = walk.screens * view;
  if (walk.screens > 1) {
    const end = window.scrollY + view;
    for (const img of document.images) {
      const src = img.getAttribute('src');
      if (src && !/^\s*(data|blob|about):/i.test(src)) continue;
      const top = img.getBoundingClientRect().top + window.scrollY;
      if (top >= end && top < end + distance)
        distance = Math.max(view, top - window.scrollY - view / 2);
    }
  }
  window.scrollBy(0, distance);
  return {bottom: bottom};
})())js";

// Put into every document of the page before its own scripts run: counts the page's timers
// that could still move it on within the redirect watch (a timeout of at most 2.5 s not yet
// run, any interval, any timer given as a text), so that a page with none settles without
// waiting out the watch. The page can see and change these; all it gains is to be collected
// sooner or later, as a page that moves on later than the watch already is.
constexpr const char* TimerWatch = R"js((() => {
  const key = Symbol.for('galvora.timers');
  if (globalThis[key]) return;
  const limit = 2500;
  const pending = new Set();
  const held = new Set();
  const setT = globalThis.setTimeout, clearT = globalThis.clearTimeout;
  const setI = globalThis.setInterval, clearI = globalThis.clearInterval;
  globalThis.setTimeout = function setTimeout(handler, delay, ...args) {
    if (typeof handler !== 'function') {
      const id = setT.call(globalThis, handler, delay, ...args);
      held.add(id);
      return id;
    }
    let id = 0;
    id = setT.call(globalThis, function () {
      pending.delete(id);
      return handler.apply(this, arguments);
    }, delay, ...args);
    if (!(Number(delay) > limit)) pending.add(id);
    return id;
  };
  globalThis.setInterval = function setInterval(handler, delay, ...args) {
    const id = setI.call(globalThis, handler, delay, ...args);
    held.add(id);
    return id;
  };
  const forget = (id) => { pending.delete(id); held.delete(id); };
  globalThis.clearTimeout = function clearTimeout(id) { forget(id); return clearT.call(globalThis, id); };
  globalThis.clearInterval = function clearInterval(id) { forget(id); return clearI.call(globalThis, id); };
  Object.defineProperty(globalThis, key, {value: () => pending.size + held.size});
})())js";

// The number of those timers, and of refreshes the document names that the watch would see
// run (the browser does not always announce them); anything but a number reads as "some".
constexpr const char* TimerCount = R"js((() => {
  const count = globalThis[Symbol.for('galvora.timers')];
  let refreshes = 0;
  for (const meta of document.querySelectorAll('meta[http-equiv]')) {
    if (meta.httpEquiv.toLowerCase() !== 'refresh') continue;
    const delay = parseFloat(meta.content);
    if (!(delay > 5)) ++refreshes;
  }
  return typeof count === 'function' ? count() + refreshes : -1;
})())js";

// Waits for the page's first frames at the top (at most half a second): a lazy loader learns
// that a picture is in view from a frame, and a walk that scrolled before the first one would
// pass over the pictures at the top.
constexpr const char* FirstFrames = R"js(new Promise((done) => {
  setTimeout(done, 500);
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0)));
}))js";

QString Text(const std::string& Value) {
    return QString::fromStdString(Value);
}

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

// The page's own port, which the browser is to allow even where it refuses it on its own.
std::vector<int> PortsOf(const std::string& Address) {
    const int port = QUrl(Text(Address)).port(-1);
    if (port > 0)
        return {port};
    return {};
}

Budget BudgetFor(milliseconds Cap) {
    const Clock::time_point start = Clock::now();
    // A tenth of the cap, but up to 5 s where a quarter of the cap allows, since a long page on
    // a loaded machine takes seconds to walk.
    const milliseconds collection =
        std::max<milliseconds>(Cap / 10, std::min<milliseconds>(std::chrono::seconds(5), Cap / 4));
    const Clock::time_point collect = start + Cap - collection;
    return {start + Cap / 2, std::min(start + Cap * 3 / 4, collect), collect, start + Cap};
}

// The page's target in a browser context of its own (the one that may reach the network, with
// the proxy the HTTP layer would use), attached, its events on, and what every request of it
// carries beyond the browser's own.
Result<void> OpenPage(RenderSession& Page, const QJsonValue& Context, const std::string& Agent,
                      const std::vector<std::string>& HeaderLines, Clock::time_point Until) {
    const Result<QJsonObject> created =
        Page.Call("Target.createTarget",
                  {{QLatin1String("url"), QLatin1String("about:blank")},
                   {QLatin1String("browserContextId"), Context}},
                  Until, false);
    if (!created.Value)
        return Result<void>::Failure(created.FailReason);
    const QJsonValue targetId = created.Value->value(QLatin1String("targetId"));
    const Result<QJsonObject> attached = Page.Call(
        "Target.attachToTarget",
        {{QLatin1String("targetId"), targetId}, {QLatin1String("flatten"), true}}, Until, false);
    if (!attached.Value)
        return Result<void>::Failure(attached.FailReason);
    Page.SessionId = attached.Value->value(QLatin1String("sessionId")).toString().toStdString();
    // A page's main frame carries the id of its target: the document's answer, which comes
    // before the navigation's reply, is known by it.
    Page.FrameId = targetId.toString().toStdString();
    for (const char* domain : {"Page.enable", "Network.enable"})
        if (const Result<QJsonObject> enabled = Page.Call(domain, {}, Until); !enabled.Value)
            return Result<void>::Failure(enabled.FailReason);
    if (const Result<QJsonObject> watched =
            Page.Call("Page.addScriptToEvaluateOnNewDocument",
                      {{QLatin1String("source"), QLatin1String(TimerWatch)}}, Until);
        !watched.Value)
        return Result<void>::Failure(watched.FailReason);
    if (!Agent.empty())
        if (const Result<QJsonObject> set = Page.Call(
                "Network.setUserAgentOverride", {{QLatin1String("userAgent"), Text(Agent)}}, Until);
            !set.Value)
            return Result<void>::Failure(set.FailReason);
    if (HeaderLines.empty())
        return Result<void>::Success();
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
    if (const Result<QJsonObject> set =
            Page.Call("Network.setExtraHTTPHeaders", {{QLatin1String("headers"), headers}}, Until);
        !set.Value)
        return Result<void>::Failure(set.FailReason);
    return Result<void>::Success();
}

// Asks for the page. A reply that has not come when the collection's share begins is no
// failure once a document has arrived (its server may still be sending it).
Result<void> Navigate(RenderSession& Page, const std::string& Address, const std::string& Referer,
                      Clock::time_point Until) {
    QJsonObject navigation{{QLatin1String("url"), Text(Address)}};
    if (!Referer.empty())
        navigation.insert(QLatin1String("referrer"), Text(Referer));
    const Result<QJsonObject> navigated = Page.Call("Page.navigate", navigation, Until);
    if (!navigated.Value) {
        if (navigated.FailReason == http::ReasonTimedOut && Page.Documents() > 0)
            return Result<void>::Success();
        return Result<void>::Failure(navigated.FailReason);
    }
    const std::string error =
        navigated.Value->value(QLatin1String("errorText")).toString().toStdString();
    if (error.empty())
        return Result<void>::Success();
    return Result<void>::Failure(Page.Status() >= 400 ? http::ReasonForStatus(Page.Status())
                                                      : ReasonForNetError(error));
}

// Down the page until the bottom stays the bottom: what comes in on scrolling (lazy pictures,
// more of a feed) is then in the page. A step that finds the view still at the end after the
// previous one settled has seen the page stop growing. False when Until came first, or the
// page's main thread did not answer by then.
Result<bool> Walk(RenderSession& Page, Clock::time_point Until) {
    for (int step = 0; Clock::now() < Until; ++step) {
        if (step == 0)
            if (const Result<std::optional<QJsonValue>> shown = Page.Evaluate(FirstFrames, Until);
                !shown.Value && shown.FailReason != http::ReasonTimedOut)
                return Result<bool>::Failure(shown.FailReason);
        const Result<std::optional<QJsonValue>> where = Page.Evaluate(ScrollStep, Until);
        if (!where.Value) {
            if (where.FailReason == http::ReasonTimedOut)
                return Result<bool>::Success(false);
            return Result<bool>::Failure(where.FailReason);
        }
        if (!*where.Value) {
            step = -1; // a new document: start again from its top
        } else if (step > 0 && (*where.Value)->toObject().value(QLatin1String("bottom")).toBool()) {
            return Result<bool>::Success(true);
        }
        // What the scroll starts (a feed's next request) starts after the step returns: the
        // page is given StepSettle before it may count as settled.
        const Clock::time_point stepped = Clock::now();
        const Clock::time_point settled = std::min(Until, stepped + StepLongest);
        if (const Result<void> pumped = Page.Pump(settled,
                                                  [&] {
                                                      return Clock::now() - stepped >= StepSettle &&
                                                             Page.Loaded() &&
                                                             Page.Quiet(StepSettle) &&
                                                             !Page.Navigating();
                                                  });
            !pumped.Ok())
            return Result<bool>::Failure(pumped.FailReason);
    }
    return Result<bool>::Success(false);
}

// Quiet, no navigation under way or announced, and none to come: two seconds since the load
// event, or sooner when the page has no timer left that could move it on. True when the page
// got there by Until; false when time ran out or a new document arrived (Document is the one
// before).
Result<bool> StaysWhereItIs(RenderSession& Page, Clock::time_point Until, int Document) {
    const auto moved = [&] { return Page.Documents() != Document; };
    const auto quiet = [&] { return Page.Loaded() && Page.Quiet(QuietTime) && !Page.Navigating(); };
    for (;;) {
        if (const Result<void> pumped = Page.Pump(Until, [&] { return moved() || quiet(); });
            !pumped.Ok())
            return Result<bool>::Failure(pumped.FailReason);
        if (moved() || !quiet())
            return Result<bool>::Success(false);
        const Clock::time_point watched = Page.LoadedAt() + RedirectWatch;
        if (Clock::now() >= watched)
            return Result<bool>::Success(true);
        const Result<int> timers = Page.MainWorldNumber(TimerCount, std::min(Until, watched));
        if (!timers.Value)
            return Result<bool>::Failure(timers.FailReason);
        if (*timers.Value == 0 && quiet() && !moved())
            return Result<bool>::Success(true);
        // A timer runs out, or the page goes on: look again in a moment.
        if (const Result<void> pumped =
                Page.Pump(std::min({Until, watched, Clock::now() + TimerLookAgain}), moved);
            !pumped.Ok())
            return Result<bool>::Failure(pumped.FailReason);
    }
}

// Loaded, walked to its end, quiet, and staying where it is: true when the page got there
// before the collection's share of the cap began. A document that arrives meanwhile (a
// redirect that waited) is walked in its turn.
Result<bool> Settle(RenderSession& Page, const Budget& Until) {
    if (const Result<void> loaded = Page.Pump(Until.Load, [&] { return Page.Loaded(); });
        !loaded.Ok())
        return Result<bool>::Failure(loaded.FailReason);
    for (;;) {
        const int document = Page.Documents();
        const Result<bool> walked = Walk(Page, Until.Scroll);
        if (!walked.Value)
            return walked;
        const Result<bool> stayed = StaysWhereItIs(Page, Until.Collect, document);
        if (!stayed.Value)
            return stayed;
        if (Page.Documents() == document || Clock::now() >= Until.Scroll)
            return Result<bool>::Success(*walked.Value && *stayed.Value);
    }
}

// Whether the page's main thread answers (by Until). One held by a script of the page's that
// does not end (a loop) has that script ended, as a debugger would, when it has not answered
// by StopBy; what the page shows stays.
Result<bool> MainThreadAnswers(RenderSession& Page, Clock::time_point StopBy,
                               Clock::time_point Until) {
    const Result<long long> probe =
        Page.Send("Runtime.evaluate", {{QLatin1String("expression"), QLatin1String("0")}});
    if (!probe.Value)
        return Result<bool>::Failure(probe.FailReason);
    Result<std::optional<QJsonObject>> answer = Page.Await(*probe.Value, StopBy);
    if (answer.Value && !*answer.Value) {
        if (const Result<long long> stopped = Page.Send("Runtime.terminateExecution");
            !stopped.Value)
            return Result<bool>::Failure(stopped.FailReason);
        answer = Page.Await(*probe.Value, Until);
    }
    // An error in the browser's words (no context: the document is changing) is an answer too.
    if (!answer.Value)
        return IsInBrowsersWords(answer.FailReason) ? Result<bool>::Success(true)
                                                    : Result<bool>::Failure(answer.FailReason);
    return Result<bool>::Success(answer.Value->has_value());
}

// What the page shows, read by the collection script; from the requests of the page when its
// main thread does not answer in time (FromRequests is then set).
Result<CollectedPage> Collect(RenderSession& Page, Clock::time_point Until, bool& FromRequests) {
    using Outcome = Result<CollectedPage>;
    const Clock::time_point now = Clock::now();
    const milliseconds left = std::chrono::duration_cast<milliseconds>(Until - now);
    // The collection must end before the cap, with a moment to read the requests instead.
    const Clock::time_point scriptUntil =
        Until - std::min<milliseconds>(left / 10, milliseconds(500));
    const Result<bool> answers =
        MainThreadAnswers(Page, now + std::min<milliseconds>(AnswerWait, left / 4),
                          now + std::min<milliseconds>(AnswerLongest, left / 2));
    if (!answers.Value)
        return Outcome::Failure(answers.FailReason);
    // A page that navigates while we collect is collected again once its new document is
    // there; one that keeps navigating is not followed for ever.
    for (int attempt = 0; *answers.Value && attempt < 5; ++attempt) {
        const Result<std::optional<QJsonValue>> value =
            Page.Evaluate(CollectionScript(), scriptUntil);
        if (!value.Value && value.FailReason == http::ReasonTimedOut)
            break;
        if (!value.Value)
            return Outcome::Failure(value.FailReason);
        if (*value.Value)
            return ReadCollectedPage(**value.Value);
        if (const Result<void> loaded = Page.Pump(scriptUntil, [&] { return Page.Loaded(); });
            !loaded.Ok())
            return Outcome::Failure(loaded.FailReason);
        if (attempt == 4)
            return Outcome::Failure("the page kept navigating");
    }
    FromRequests = true;
    return ReadCollectedPage(Page.Requested());
}

// The page's browser context: the one that may reach the network, with the proxy the HTTP
// layer would use. Its first reply is the browser's first word to this page.
Result<QJsonValue> MakeContext(RenderSession& Page, Clock::time_point Until) {
    const PageProxy proxy = PageProxyFromEnvironment();
    QJsonObject params{{QLatin1String("disposeOnDetach"), true},
                       {QLatin1String("proxyServer"), Text(proxy.Server)}};
    if (!proxy.Bypass.empty())
        params.insert(QLatin1String("proxyBypassList"), Text(proxy.Bypass));
    const Result<QJsonObject> context =
        Page.Call("Target.createBrowserContext", params, Until, false);
    if (!context.Value)
        return Result<QJsonValue>::Failure(context.FailReason);
    return Result<QJsonValue>::Success(context.Value->value(QLatin1String("browserContextId")));
}

// The cookies the page is to be asked for with, in its context alone: a host-only cookie is
// named by an address of its host (the browser then keeps it to that host), another by its
// domain.
Result<void> SetCookies(RenderSession& Page, const QJsonValue& Context,
                        const http::BrowserCookies& Cookies, Clock::time_point Until) {
    if (Cookies.empty())
        return Result<void>::Success();
    QJsonArray list;
    for (const http::BrowserCookie& cookie : Cookies) {
        const std::string domain =
            cookie.Domain.starts_with('.') ? cookie.Domain.substr(1) : cookie.Domain;
        QJsonObject param{{QLatin1String("name"), Text(cookie.Name)},
                          {QLatin1String("value"), Text(cookie.Value)},
                          {QLatin1String("path"), Text(cookie.Path.empty() ? "/" : cookie.Path)},
                          {QLatin1String("secure"), cookie.Secure},
                          {QLatin1String("httpOnly"), cookie.HttpOnly}};
        if (cookie.HostOnly)
            param.insert(QLatin1String("url"),
                         Text((cookie.Secure ? "https://" : "http://") + domain +
                              (cookie.Path.empty() ? "/" : cookie.Path)));
        else
            param.insert(QLatin1String("domain"), Text("." + domain));
        if (cookie.Expires > 0)
            param.insert(QLatin1String("expires"), static_cast<double>(cookie.Expires));
        list.append(param);
    }
    const Result<QJsonObject> set =
        Page.Call("Storage.setCookies",
                  {{QLatin1String("cookies"), list}, {QLatin1String("browserContextId"), Context}},
                  Until, false);
    return set.Value ? Result<void>::Success() : Result<void>::Failure(set.FailReason);
}

} // namespace

PageRender::PageRender(std::string Browser, std::string NoBrowserReason,
                       std::chrono::milliseconds Cap)
    : FBrowser(std::move(Browser)), FNoBrowserReason(std::move(NoBrowserReason)), FCap(Cap),
      FCancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PageRender::PageRender(std::shared_ptr<RenderBrowser> Shared, std::chrono::milliseconds Cap)
    : FShared(std::move(Shared)), FCap(Cap), FCancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PageRender::~PageRender() {
    if (FCancelFd >= 0)
        ::close(FCancelFd);
}

PageRender::Browser PageRender::Running() const {
    const std::lock_guard<std::mutex> lock(FRunningMutex);
    if (!FLoadBrowser)
        return {};
    const RenderBrowser::Running running = FLoadBrowser->Current();
    return {running.Group, running.Folder};
}

void PageRender::Cancel() {
    const std::uint64_t one = 1;
    // A counter that is already set stays set: nothing to do when the write cannot add.
    (void)!::write(FCancelFd, &one, sizeof one);
}

Result<CollectedPage> PageRender::Load(const std::string& Address) {
    using Outcome = Result<CollectedPage>;
    FStatus = 0;
    FEnded = RenderEnd::Failed;
    if (!FShared && FBrowser.empty())
        return Outcome::Failure(FNoBrowserReason);
    if (FCancelFd < 0)
        return Outcome::Failure("cannot watch for a cancel");
    if (!IsWebScheme(Address))
        return Outcome::Failure("not a web address");

    // Starting the browser and reaching the server may take until the collection's share of
    // the cap: a slow start or a slow server still leaves a page, not a failure.
    const Budget until = BudgetFor(FCap);
    // A render of its own has a browser of its own, which ends with the load.
    std::shared_ptr<RenderBrowser> browser =
        FShared ? FShared : std::make_shared<RenderBrowser>(FBrowser);
    {
        const std::lock_guard<std::mutex> lock(FRunningMutex);
        FLoadBrowser = browser;
    }
    const auto ended = qScopeGuard([&] {
        const std::lock_guard<std::mutex> lock(FRunningMutex);
        FLoadBrowser.reset();
    });
    Result<std::unique_ptr<RenderBrowser::Page>> link =
        browser->Open(PortsOf(Address), FCancelFd, until.Collect);
    if (!link.Value)
        return Outcome::Failure(link.FailReason);
    RenderSession page(**link.Value);
    return Render(page, Address, until);
}

Result<CollectedPage> PageRender::Render(RenderSession& Page, const std::string& Address,
                                         const RenderBudget& Until) {
    using Outcome = Result<CollectedPage>;
    const auto failed = [&](const std::string& Reason) {
        FStatus = Page.Status();
        return Outcome::Failure(Page.Cause(Reason, std::min(Until.End, Clock::now() + CauseWait)));
    };
    const Result<QJsonValue> context = MakeContext(Page, Until.Collect);
    if (!context.Value)
        return failed(context.FailReason);
    // The context, its page and whatever the page stored go with the page, so that the next
    // page of the run starts as fresh as in a browser of its own.
    const auto dispose = qScopeGuard([&] {
        // Gone with the browser when it went or when this page was cancelled.
        (void)Page.Call("Target.disposeBrowserContext",
                        {{QLatin1String("browserContextId"), *context.Value}},
                        Clock::now() + DisposeWait, false);
    });
    if (const Result<void> set = SetCookies(Page, *context.Value, Cookies, Until.Collect);
        !set.Ok())
        return failed(set.FailReason);
    if (const Result<void> opened =
            OpenPage(Page, *context.Value, Agent, HeaderLines, Until.Collect);
        !opened.Ok())
        return failed(opened.FailReason);
    if (const Result<void> navigated = Navigate(Page, Address, Referer, Until.Collect);
        !navigated.Ok())
        return failed(navigated.FailReason);

    const Result<bool> settled = Settle(Page, Until);
    if (!settled.Value)
        return failed(settled.FailReason);
    // Only a page that never produced a document has nothing to show.
    if (Page.Documents() == 0)
        return failed(http::ReasonTimedOut);
    bool fromRequests = false;
    Result<CollectedPage> collected = Collect(Page, Until.End, fromRequests);
    if (!collected.Value)
        return failed(collected.FailReason);
    return Finish(Page, std::move(*collected.Value), *settled.Value, fromRequests);
}

Result<CollectedPage> PageRender::Finish(const RenderSession& Page, CollectedPage Collected,
                                         bool Settled, bool FromRequests) {
    using Outcome = Result<CollectedPage>;
    FStatus = Page.Status();
    if (Page.Status() >= 400)
        return Outcome::Failure(http::ReasonForStatus(Page.Status()));
    FEnded = FromRequests ? RenderEnd::FromRequests
             : Settled    ? RenderEnd::Settled
                          : RenderEnd::AtCap;
    // Cut short with nothing to show: not a page without pictures, as far as anybody knows.
    if (FEnded != RenderEnd::Settled && Collected.Addresses.empty())
        return Outcome::Failure(ReasonNothingShownInTime);
    Collected.Agent = Page.Agent().empty() ? Agent : Page.Agent();
    return Outcome::Success(std::move(Collected));
}
