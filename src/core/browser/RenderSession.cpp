#include "browser/RenderSession.h"

#include "browser/RenderReasons.h"
#include "http/FailReason.h"

#include <QJsonArray>
#include <algorithm>

namespace {

using std::chrono::milliseconds;

// A refresh is waited for a little past its delay: the browser starts it from a timer of the
// page's, which a busy page runs late.
constexpr milliseconds RefreshGrace{1000};
// How long past our own wait the browser lets our script run.
constexpr milliseconds ScriptSlack{250};

std::string Text(const QJsonValue& Value) {
    return Value.toString().toStdString();
}

QJsonValue Field(const QJsonObject& Object, const char* Name) {
    return Object.value(QLatin1String(Name));
}

} // namespace

Result<QJsonObject> RenderSession::Call(const char* Method, const QJsonObject& Params,
                                        Clock::time_point Until, bool OnPage) {
    const Result<long long> sent = FPipe.Send(Method, Params, OnPage ? SessionId : "");
    if (!sent.Value)
        return Result<QJsonObject>::Failure(sent.FailReason);
    Result<std::optional<QJsonObject>> reply = Await(*sent.Value, Until);
    if (!reply.Value)
        return Result<QJsonObject>::Failure(reply.FailReason);
    if (!*reply.Value)
        return Result<QJsonObject>::Failure(http::ReasonTimedOut);
    return Result<QJsonObject>::Success(std::move(**reply.Value));
}

Result<long long> RenderSession::Send(const char* Method, const QJsonObject& Params) {
    return FPipe.Send(Method, Params, SessionId);
}

Result<std::optional<QJsonObject>> RenderSession::Await(long long Id, Clock::time_point Until) {
    using Outcome = Result<std::optional<QJsonObject>>;
    for (;;) {
        if (!FFailure.empty())
            return Outcome::Failure(FFailure);
        Result<std::optional<DevToolsMessage>> next = FPipe.Next(Until);
        if (!next.Value)
            return Outcome::Failure(next.FailReason);
        if (!*next.Value)
            return Outcome::Success(std::nullopt);
        DevToolsMessage& message = **next.Value;
        if (message.Id == Id) {
            if (!message.Error.empty())
                return Outcome::Failure(InBrowsersWords(message.Error));
            return Outcome::Success(std::move(message.Params));
        }
        // The replies of commands given up on come late; they are passed over.
        if (!message.IsReply())
            Handle(message);
    }
}

Result<void> RenderSession::Pump(Clock::time_point Until, const std::function<bool()>& Done) {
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

// The browser's own words for a failed command may only echo the page's end: a page killed
// while it navigates aborts the navigation, and that reply can come before the crash is told.
std::string RenderSession::Cause(const std::string& Reason, Clock::time_point Until) {
    if (!IsInBrowsersWords(Reason))
        return Reason;
    if (const Result<void> told = Pump(Until, [] { return false; }); !told.Ok())
        return told.FailReason;
    return Reason;
}

Result<std::optional<QJsonValue>> RenderSession::Retryable(const std::string& Reason) {
    using Outcome = Result<std::optional<QJsonValue>>;
    if (IsInBrowsersWords(Reason))
        return Outcome::Success(std::nullopt);
    return Outcome::Failure(Reason);
}

// Our world on the current document, made when the document is new.
Result<std::optional<long long>> RenderSession::World(Clock::time_point Until) {
    using Outcome = Result<std::optional<long long>>;
    if (FContext && FContextDocument == FDocuments)
        return Outcome::Success(FContext);
    FContext.reset();
    const int document = FDocuments;
    const Result<QJsonObject> tree = Call("Page.getFrameTree", {}, Until);
    if (!tree.Value)
        return IsInBrowsersWords(tree.FailReason) ? Outcome::Success(std::nullopt)
                                                  : Outcome::Failure(tree.FailReason);
    const QJsonValue frame =
        Field(Field(Field(*tree.Value, "frameTree").toObject(), "frame").toObject(), "id");
    if (!frame.isString())
        return Outcome::Failure("the browser sent a malformed message");
    const Result<QJsonObject> world = Call(
        "Page.createIsolatedWorld",
        {{QLatin1String("frameId"), frame}, {QLatin1String("worldName"), QLatin1String("galvora")}},
        Until);
    if (!world.Value)
        return IsInBrowsersWords(world.FailReason) ? Outcome::Success(std::nullopt)
                                                   : Outcome::Failure(world.FailReason);
    const QJsonValue context = Field(*world.Value, "executionContextId");
    if (!context.isDouble())
        return Outcome::Failure("the browser sent a malformed message");
    FContext = context.toInteger();
    FContextDocument = document;
    return Outcome::Success(FContext);
}

Result<std::optional<QJsonValue>> RenderSession::Evaluate(const std::string& Script,
                                                          Clock::time_point Until) {
    using Outcome = Result<std::optional<QJsonValue>>;
    const Result<std::optional<long long>> context = World(Until);
    if (!context.Value)
        return Outcome::Failure(context.FailReason);
    if (!*context.Value)
        return Outcome::Success(std::nullopt);
    // The browser ends our script a little after we stop waiting for it: a script cut short
    // reads as time run out, not as a document that went.
    const long long left =
        std::max<long long>(
            0, std::chrono::duration_cast<milliseconds>(Until - Clock::now()).count()) +
        ScriptSlack.count();
    const Result<QJsonObject> reply =
        Call("Runtime.evaluate",
             {{QLatin1String("expression"), QString::fromStdString(Script)},
              {QLatin1String("contextId"), static_cast<double>(**context.Value)},
              {QLatin1String("returnByValue"), true},
              {QLatin1String("awaitPromise"), true},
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
    return Outcome::Success(Field(Field(*reply.Value, "result").toObject(), "value"));
}

Result<int> RenderSession::MainWorldNumber(const char* Script, Clock::time_point Until) {
    const Result<QJsonObject> reply = Call("Runtime.evaluate",
                                           {{QLatin1String("expression"), QLatin1String(Script)},
                                            {QLatin1String("returnByValue"), true}},
                                           Until);
    if (!reply.Value)
        return reply.FailReason == http::ReasonTimedOut || IsInBrowsersWords(reply.FailReason)
                   ? Result<int>::Success(-1)
                   : Result<int>::Failure(reply.FailReason);
    const QJsonValue value = Field(Field(*reply.Value, "result").toObject(), "value");
    return Result<int>::Success(value.isDouble() ? value.toInt(-1) : -1);
}

bool RenderSession::Quiet(milliseconds Quiet) const {
    return FInFlight.empty() && Clock::now() - FLastActivity >= Quiet;
}

bool RenderSession::Navigating() const {
    return FNavigationStarted || (FRefreshBy && Clock::now() < *FRefreshBy);
}

QJsonObject RenderSession::Requested() const {
    QJsonArray pictures;
    for (const std::string& address : FPictureRequests)
        pictures.append(QString::fromStdString(address));
    return {{QLatin1String("url"), QString::fromStdString(FDocumentAddress)},
            {QLatin1String("charset"), QString::fromStdString(FCharset)},
            {QLatin1String("addresses"), pictures}};
}

void RenderSession::RequestSent(const QJsonObject& Params) {
    const QJsonObject request = Field(Params, "request").toObject();
    FInFlight.insert_or_assign(Text(Field(Params, "requestId")), Text(Field(Params, "loaderId")));
    FLastActivity = Clock::now();
    const std::string type = Text(Field(Params, "type"));
    if (type == "Image" && FPictureRequests.size() < MaxCollectedAddresses) {
        std::string address = Text(Field(request, "url"));
        if (IsRenderedWebAddress(address))
            FPictureRequests.push_back(std::move(address));
    } else if (type == "Document" && Text(Field(Params, "frameId")) == FrameId) {
        const QJsonObject headers = Field(request, "headers").toObject();
        for (auto header = headers.begin(); header != headers.end(); ++header)
            if (header.key().compare(QLatin1String("User-Agent"), Qt::CaseInsensitive) == 0)
                FAgent = header.value().toString().toStdString();
    }
}

void RenderSession::DocumentArrived(const QJsonObject& Frame) {
    // Its load is still to come, and what the page announced went with the one before.
    ++FDocuments;
    FLoaded = false;
    FNavigationStarted = false;
    FRefreshBy.reset();
    FPictureRequests.clear();
    FDocumentAddress = Text(Field(Frame, "url")) + Text(Field(Frame, "urlFragment"));
    // The requests of the documents before are never told to end once the frame has left them
    // (one still arriving when a script moved on stays open for ever): only the new one's
    // count.
    const std::string loader = Text(Field(Frame, "loaderId"));
    std::erase_if(FInFlight, [&](const auto& Request) { return Request.second != loader; });
}

void RenderSession::NavigationAnnounced(const QJsonObject& Params) {
    const double delay = Field(Params, "delay").toDouble(-1);
    // A page that reloads itself is read as it stands; one that moves on soon is followed.
    if (delay < 0 || delay > static_cast<double>(MaxRefreshWait.count()) ||
        Text(Field(Params, "url")) == FDocumentAddress)
        return;
    FRefreshBy = Clock::now() + milliseconds(static_cast<long long>(delay * 1000)) + RefreshGrace;
}

void RenderSession::Handle(const DevToolsMessage& Event) {
    const QJsonObject& p = Event.Params;
    const std::string& name = Event.Method;
    const bool mainFrame = Text(Field(p, "frameId")) == FrameId;
    if (name == "Network.requestWillBeSent") {
        RequestSent(p);
    } else if (name == "Network.loadingFinished" || name == "Network.loadingFailed") {
        FInFlight.erase(Text(Field(p, "requestId")));
        FLastActivity = Clock::now();
    } else if (name == "Network.responseReceived") {
        if (Text(Field(p, "type")) == "Document" && mainFrame) {
            const QJsonObject response = Field(p, "response").toObject();
            FStatus = Field(response, "status").toInt();
            FCharset = Text(Field(response, "charset"));
        }
    } else if (name == "Page.frameNavigated") {
        const QJsonObject frame = Field(p, "frame").toObject();
        if (!frame.contains(QLatin1String("parentId")))
            DocumentArrived(frame);
    } else if (name == "Page.frameStartedNavigating") {
        const std::string type = Text(Field(p, "navigationType"));
        if (mainFrame && type != "sameDocument" && type != "historySameDocument")
            FNavigationStarted = true;
    } else if (name == "Page.frameStoppedLoading") {
        // Also a navigation that brought no document (a download, "204 No Content").
        if (mainFrame)
            FNavigationStarted = false;
    } else if (name == "Page.frameScheduledNavigation") {
        if (mainFrame)
            NavigationAnnounced(p);
    } else if (name == "Page.frameRequestedNavigation") {
        // A script asked for another document: the browser starts it in a moment.
        if (mainFrame && Text(Field(p, "disposition")) == "currentTab")
            FRefreshBy = std::max(FRefreshBy.value_or(Clock::now()), Clock::now() + RefreshGrace);
    } else if (name == "Page.frameClearedScheduledNavigation") {
        if (mainFrame)
            FRefreshBy.reset();
    } else if (name == "Page.loadEventFired") {
        FLoaded = true;
        FLoadedAt = Clock::now();
    } else if (name == "Page.javascriptDialogOpening") {
        // Nobody is there to answer it, and it would hold the page's scripts.
        (void)FPipe.Send("Page.handleJavaScriptDialog", {{QLatin1String("accept"), true}},
                         SessionId);
    } else if (name == "Inspector.targetCrashed" ||
               (name == "Target.targetCrashed" && Text(Field(p, "targetId")) == FrameId)) {
        // The browser tells every page of its own events: only this page's crash ends it.
        FFailure = "the page crashed";
    } else if (name == "Target.detachedFromTarget" && Text(Field(p, "sessionId")) == SessionId) {
        FFailure = "the page was closed";
    }
}
