/*
 * Runs a headless Chromium with an unpacked extension and drives the extension's service worker
 * over the DevTools pipe. Start launches the browser, waits for the worker to appear as a target
 * and attaches to it; after that, Evaluate runs JavaScript in the worker and Open makes tabs.
 * Replies and events share one pipe, and whoever reads it drops the messages it does not want, so
 * requests have to run one after another. A host manifest goes into the profile that Start hands
 * to the browser.
 */
#include "ExtensionBrowser.h"

#include "BrowserChild.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace galvora_test {

namespace {

using Clock = std::chrono::steady_clock;

// Returned by both Call and AttachWorker, so a crash reads the same during the attaching and
// later.
const std::string ReasonWorkerCrashed = "the extension's worker crashed";

Result<void> Fail(const std::string& Why) {
    return Result<void>::Failure(Why);
}

} // namespace

// Start hands the read end to DevToolsPipe. O_CLOEXEC keeps both ends out of the browser.
ExtensionBrowser::ExtensionBrowser() {
    (void)::pipe2(FCancel, O_CLOEXEC);
}

ExtensionBrowser::~ExtensionBrowser() {
    // The negative pid kills the browser's whole process group. The guard matters: with 0, kill
    // would hit the test's own group, and with -1 it would address process 1. The wait is repeated
    // when a signal interrupts it, so that no zombie stays behind.
    if (FPid > 0) {
        ::kill(-FPid, SIGKILL);
        while (::waitpid(FPid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (int fd : {FToBrowser, FFromBrowser, FCancel[0], FCancel[1]})
        if (fd >= 0)
            ::close(fd);
}

std::string ExtensionBrowser::Profile() const {
    return FFolder.path().toStdString() + "/profile";
}

// Chromium looks for a user's native messaging hosts in this folder of its user data directory, so
// the manifest has to be there before the extension connects to the host.
Result<void> ExtensionBrowser::AddHostManifest(const std::string& HostName,
                                               const std::string& HostManifest) {
    const QString folder = QString::fromStdString(Profile()) + "/NativeMessagingHosts";
    QFile file(folder + "/" + QString::fromStdString(HostName) + ".json");
    // The folder must exist before the file can be opened, and mkpath also succeeds when it
    // already does. A short write counts as a failure.
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) ||
        file.write(HostManifest.data(), qint64(HostManifest.size())) != qint64(HostManifest.size()))
        return Fail("cannot write the host manifest " + file.fileName().toStdString());
    return Result<void>::Success();
}

// Succeeds only once the worker's script has its execution context. The waits add up: 30 seconds
// for the worker to appear, then up to 10 for attaching and 30 for its script, about 70 after the
// launch.
Result<void> ExtensionBrowser::Start(const std::string& Program, const std::string& ExtensionFolder,
                                     const std::string& ExtensionId) {
    std::vector<std::string> arguments{Program,
                                       "--headless",
                                       "--remote-debugging-pipe",
                                       "--user-data-dir=" + Profile(),
                                       "--load-extension=" + ExtensionFolder,
                                       "--no-first-run",
                                       "--no-default-browser-check",
                                       "--disable-background-networking",
                                       "--disable-component-update",
                                       "--disable-sync",
                                       "--password-store=basic",
                                       "--use-mock-keychain"};
    if (::geteuid() == 0)
        arguments.emplace_back("--no-sandbox"); // the browser refuses its sandbox as root
    arguments.emplace_back("about:blank");
    const std::string logPath = FFolder.path().toStdString() + "/browser.log";

    // The browser reads from the first pipe and writes to the second. This process closes its
    // copies of the browser's ends after the start; otherwise its own open write end would keep
    // end of file from showing when the browser exits.
    int toBrowser[2], fromBrowser[2];
    if (::pipe(toBrowser) != 0 || ::pipe(fromBrowser) != 0)
        return Fail("cannot make the DevTools pipe");
    // The DevTools pipe is descriptors 3 and 4 of the browser.
    FPid = StartBrowserChild(std::move(arguments), {}, logPath, {toBrowser[0], fromBrowser[1]});
    ::close(toBrowser[0]);
    ::close(fromBrowser[1]);
    // Stored before the pid is checked, so the destructor closes both ends even when the start
    // failed.
    FToBrowser = toBrowser[1];
    FFromBrowser = fromBrowser[0];
    ::fcntl(FToBrowser, F_SETFD, FD_CLOEXEC);
    ::fcntl(FFromBrowser, F_SETFD, FD_CLOEXEC);
    if (FPid < 0)
        return Fail("cannot start " + Program);
    FPipe = std::make_unique<DevToolsPipe>(FToBrowser, FFromBrowser, FCancel[0]);

    // The worker shows up as a target once the extension has loaded.
    const std::string workerUrl = "chrome-extension://" + ExtensionId + "/background.js";
    // Targets that already exist are announced too, so a worker that came up early is not missed.
    // The reply to this request is not awaited; the loop below passes over it.
    if (Result<long long> sent = FPipe->Send("Target.setDiscoverTargets", {{"discover", true}});
        !sent.Ok())
        return Fail(sent.FailReason);
    // Fixed once before the loop, so a stream of unrelated messages cannot extend the wait.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
    std::string workerId;
    while (workerId.empty()) {
        Result<std::optional<DevToolsMessage>> next = FPipe->Next(until);
        if (!next.Value)
            return Fail(next.FailReason);
        if (!*next.Value)
            return Fail("no service worker of the extension " + ExtensionId + " came up");
        const DevToolsMessage& message = **next.Value;
        const QJsonObject info = message.Params.value("targetInfo").toObject();
        if (message.Method == "Target.targetCreated" &&
            info.value("type").toString() == "service_worker" &&
            info.value("url").toString().toStdString() == workerUrl)
            workerId = info.value("targetId").toString().toStdString();
    }
    FWorkerId = workerId;
    return AttachWorker();
}

// Sends one request and reads until the message with its id arrives. For a reply, Params holds the
// result. Events read on the way are lost to later readers, so a caller that needs one must read
// the pipe itself, as AttachWorker does.
Result<QJsonObject> ExtensionBrowser::Call(const std::string& Method, const QJsonObject& Params,
                                           const std::string& Session,
                                           std::chrono::milliseconds Wait) {
    Result<long long> id = FPipe->Send(Method, Params, Session);
    if (!id.Ok())
        return Result<QJsonObject>::Failure(id.FailReason);
    const Clock::time_point until = Clock::now() + Wait;
    for (;;) {
        Result<std::optional<DevToolsMessage>> next = FPipe->Next(until);
        if (!next.Value)
            return Result<QJsonObject>::Failure(next.FailReason);
        // Two levels of emptiness: no Value means that the pipe failed, an empty optional inside
        // it that the deadline passed.
        if (!*next.Value)
            return Result<QJsonObject>::Failure(Method + ": no reply in time");
        // Until AttachWorker has stored a session id, the crash check below stays off, because an
        // empty id would match any message without a session.
        const DevToolsMessage& message = **next.Value;
        // Nothing would answer an expression any more: say so rather than wait out the cap.
        if (!FWorkerSession.empty() && message.SessionId == FWorkerSession &&
            message.Method == "Inspector.targetCrashed")
            return Result<QJsonObject>::Failure(ReasonWorkerCrashed);
        // Skips events and also the late reply to an earlier request that had already timed out.
        if (message.Id != *id.Value)
            continue;
        if (!message.Error.empty())
            return Result<QJsonObject>::Failure(Method + ": " + message.Error);
        return Result<QJsonObject>::Success(message.Params);
    }
}

// Returns when the tab has been created, which can be before its page has loaded; LoadedTab gives
// an expression that waits for that.
Result<void> ExtensionBrowser::Open(const std::string& Url) {
    Result<QJsonObject> made = Call("Target.createTarget", {{"url", QString::fromStdString(Url)}},
                                    {}, std::chrono::seconds(10));
    return made.Ok() ? Result<void>::Success() : Fail(made.FailReason);
}

// This Chromium kills the extension's process (a failed check on the worker's thread) when a
// tab starts loading while a DevTools session is attached to a worker that has not yet run its
// script. So the attaching waits until the worker's script has its execution context, which
// also means that an expression sent afterwards finds the functions the script defines.
Result<void> ExtensionBrowser::AttachWorker() {
    // With flatten, the worker's messages travel on this same pipe, marked with the session id by
    // which they are told apart.
    Result<QJsonObject> attached =
        Call("Target.attachToTarget",
             {{"targetId", QString::fromStdString(FWorkerId)}, {"flatten", true}}, {},
             std::chrono::seconds(10));
    if (!attached.Ok())
        return Fail(attached.FailReason);
    FWorkerSession = attached.Value->value("sessionId").toString().toStdString();

    // Sent directly rather than through Call, which would discard the context event if it came
    // before the reply. Enabling also reports a context that already exists.
    Result<long long> enabled = FPipe->Send("Runtime.enable", {}, FWorkerSession);
    if (!enabled.Ok())
        return Fail(enabled.FailReason);
    const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
    bool replied = false;
    bool running = false;
    // The reply and the event may come in either order, and both are needed.
    while (!replied || !running) {
        Result<std::optional<DevToolsMessage>> next = FPipe->Next(until);
        if (!next.Value)
            return Fail(next.FailReason);
        if (!*next.Value)
            return Fail("the extension's worker never ran its script");
        const DevToolsMessage& message = **next.Value;
        if (message.SessionId != FWorkerSession)
            continue;
        if (message.Method == "Inspector.targetCrashed")
            return Fail(ReasonWorkerCrashed);
        if (message.Id == *enabled.Value) {
            if (!message.Error.empty())
                return Fail("Runtime.enable: " + message.Error);
            replied = true;
        }
        running = running || message.Method == "Runtime.executionContextCreated";
    }
    return Result<void>::Success();
}

// Waits for a promise to settle and returns its value as JSON. Wait limits only this side: after a
// timeout the expression may go on running in the worker.
Result<QJsonValue> ExtensionBrowser::Evaluate(const std::string& Expression,
                                              std::chrono::milliseconds Wait) {
    const QJsonObject params{{"expression", QString::fromStdString(Expression)},
                             {"awaitPromise", true},
                             {"returnByValue", true}};
    const Result<QJsonObject> reply = Call("Runtime.evaluate", params, FWorkerSession, Wait);
    if (!reply.Ok())
        return Result<QJsonValue>::Failure(reply.FailReason);
    // A JavaScript exception arrives inside a successful reply, not as a protocol error. A thrown
    // Error has a description; a thrown plain string has none, and the general text is used
    // instead.
    if (reply.Value->contains("exceptionDetails")) {
        const QJsonObject details = reply.Value->value("exceptionDetails").toObject();
        const QString text = details.value("exception").toObject().value("description").toString();
        return Result<QJsonValue>::Failure(
            (text.isEmpty() ? details.value("text").toString() : text).toStdString());
    }
    // An expression that gives undefined has no value member, so the result is an undefined
    // QJsonValue.
    return Result<QJsonValue>::Success(reply.Value->value("result").toObject().value("value"));
}

// Only builds the expression; Evaluate has to run it. It polls every 20 ms without a limit of its
// own, so the Wait given to Evaluate is what bounds it.
std::string ExtensionBrowser::LoadedTab(const std::string& Prefix) {
    // JSON quoting keeps the prefix a valid string literal: a"b becomes ["a\"b"]. The array is
    // there because QJsonDocument takes only an array or an object at the top, and the script
    // unpacks it again.
    const QByteArray prefix =
        QJsonDocument(QJsonArray{QString::fromStdString(Prefix)}).toJson(QJsonDocument::Compact);
    return "(async () => { const [prefix] = " + prefix.toStdString() +
           "; for (;;) { const tabs = await chrome.tabs.query({});"
           " const tab = tabs.find((t) => t.url && t.url.startsWith(prefix) &&"
           " t.status === 'complete'); if (tab) return tab;"
           " await new Promise((r) => setTimeout(r, 20)); } })()";
}

} // namespace galvora_test
