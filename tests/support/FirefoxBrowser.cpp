/*
 * Runs a headless Firefox as a child process and evaluates script in an add-on's background page,
 * over a loopback socket that carries packets of length and JSON. Start goes through launch,
 * connection, session, installation and the switch to the chrome context, each step needing the
 * one before. After that Open rests on Evaluate, Evaluate on Command, and Command on NextPacket,
 * which keeps unread bytes in FReceived from one call to the next. Failures come back as a Result
 * with a reason; a browser that was started stays with the object until the destructor kills it.
 */
#include "FirefoxBrowser.h"

#include "BrowserChild.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this variable; Launch copies the test's environment
// from it.
extern char** environ;

namespace galvora_test {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Find looks at this one path and does not search PATH.
const char* const DebianFirefox = "/usr/bin/firefox-esr";

// A profile that starts quietly and offline: no first-run or default-browser pages, no
// telemetry, updates or proxy; an unsigned add-on allowed. Marionette takes a port the kernel
// picks and writes it into the profile. The extensions run in the main process, where the
// chrome context reaches the background page's window.
const char* const UserPrefs = R"(user_pref("marionette.port", 0);
user_pref("xpinstall.signatures.required", false);
user_pref("extensions.autoDisableScopes", 0);
user_pref("extensions.webextensions.remote", false);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.startup.page", 0);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("startup.homepage_welcome_url", "");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.enabled", false);
user_pref("toolkit.telemetry.unified", false);
user_pref("app.update.auto", false);
user_pref("app.update.enabled", false);
user_pref("network.proxy.type", 0);
)";

// Runs in the browser's chrome context with the add-on's id and the expression: wakes the
// background page as an event would and evaluates the expression there, in a sandbox of the
// page's principal whose globals are the page's. The outcome comes back as JSON text, an
// exception's message included, so that nothing of the page's objects crosses over.
const char* const EvaluateScript = R"script(const [id, expression] = arguments;
return (async () => {
  const extension = WebExtensionPolicy.getByID(id)?.extension;
  if (!extension)
    return JSON.stringify({error: "the add-on " + id + " is not installed"});
  await extension.wakeupBackground();
  const page = extension.backgroundContext?.xulBrowser?.contentWindow;
  if (!page)
    return JSON.stringify({error: "the add-on's background page cannot be reached"});
  const sandbox = Cu.Sandbox(page, {sandboxPrototype: page, wantXrays: false});
  try {
    return await Cu.evalInSandbox("(async () => { try { return JSON.stringify({value: await (" +
      expression + "\n)}); } catch (e) { return JSON.stringify({error: String(e && e.message" +
      " ? e.message : e)}); } })()", sandbox);
  } finally {
    Cu.nukeSandbox(sandbox);
  }
})();)script";

// Also carries the reason of a failed Result of another type over into the Result<void> that
// Start, Connect and Open return.
Result<void> Fail(const std::string& Why) {
    return Result<void>::Failure(Why);
}

// Makes the missing parent folders first, because opening a QFile does not create them. An
// existing file is replaced, and a write that takes fewer bytes than given counts as a failure.
bool WriteFile(const QString& Path, const std::string& Text) {
    QFile file(Path);
    return QDir().mkpath(QFileInfo(Path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(Text.data(), qint64(Text.size())) == qint64(Text.size());
}

} // namespace

FirefoxBrowser::FirefoxBrowser() = default;

FirefoxBrowser::~FirefoxBrowser() {
    // Still -1 when Connect never got through, since only a connected socket is stored.
    if (FSocket >= 0)
        ::close(FSocket);
    // The guard matters for the negated pid below: with -1 the signal would go to process 1, and
    // with 0 to the test's own process group.
    if (FPid > 0) {
        // Its content processes and the hosts it started are in its group.
        ::kill(-FPid, SIGKILL);
        // Collects the killed child so that no zombie stays, and starts again when a signal
        // interrupts the wait. FFolder is destroyed only after this body, so the profile is
        // removed once the browser process itself is gone.
        while (::waitpid(FPid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

Result<std::string> FirefoxBrowser::Find() {
    if (::access(DebianFirefox, X_OK) != 0)
        return Result<std::string>::Failure(std::string(DebianFirefox) +
                                            " is not installed: install the package firefox-esr");
    return Result<std::string>::Success(DebianFirefox);
}

// Only builds the path: the folder comes into being in AddHostManifest or Launch, whichever runs
// first.
std::string FirefoxBrowser::Home() const {
    return FFolder.path().toStdString() + "/home";
}

// Lies beside Home and not inside it; Launch puts user.js here and Connect looks here for the port
// file.
std::string FirefoxBrowser::Profile() const {
    return FFolder.path().toStdString() + "/profile";
}

std::string FirefoxBrowser::HostManifestPath(const std::string& HostName) const {
    return Home() + "/.mozilla/native-messaging-hosts/" + HostName + ".json";
}

Result<void> FirefoxBrowser::AddHostManifest(const std::string& HostName,
                                             const std::string& HostManifest) {
    const QString path = QString::fromStdString(HostManifestPath(HostName));
    // This works before Launch has made the HOME folder, because WriteFile creates the whole chain
    // of folders down to the manifest.
    if (!WriteFile(path, HostManifest))
        return Fail("cannot write the host manifest " + path.toStdString());
    return Result<void>::Success();
}

// Gives text to append to a failure message, with its own leading separator. A log that cannot be
// opened gives an empty string, so the message still reads well.
std::string FirefoxBrowser::LogTail() const {
    QFile log(FFolder.path() + "/browser.log");
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = log.readAll();
    // Takes the last 2000 bytes, or the whole log when it is shorter.
    return "; its log ends: " + text.right(2000).toStdString();
}

Result<void> FirefoxBrowser::Launch(const std::string& Program) {
    // Both must be there before the process starts: Firefox reads user.js while starting up, and
    // the child gets Home as its HOME.
    if (!WriteFile(QString::fromStdString(Profile()) + "/user.js", UserPrefs) ||
        !QDir().mkpath(QString::fromStdString(Home())))
        return Fail("cannot make the browser's profile in " + FFolder.path().toStdString());
    std::vector<std::string> arguments{
        Program,       "--headless", "--marionette", "-remote-allow-system-access",
        "--no-remote", "-profile",   Profile(),      "about:blank"};
    // The test's environment with the browser's own HOME, and no crash reporter to wait on.
    std::vector<std::string> environment{"HOME=" + Home(), "MOZ_CRASHREPORTER_DISABLE=1"};
    // Copies each entry but the two set above, as a second HOME would leave it open which one the
    // browser finds. The compared lengths, 5 and 26, include the equals sign, so a variable such
    // as HOMEPAGE is still passed on.
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "HOME=", 5) != 0 &&
            std::strncmp(*entry, "MOZ_CRASHREPORTER_DISABLE=", 26) != 0)
            environment.emplace_back(*entry);
    // The destructor signals the group numbered FPid, so the child has to lead a process group of
    // its own. The log path must stay the one LogTail reads.
    FPid = StartBrowserChild(std::move(arguments), std::move(environment),
                             FFolder.path().toStdString() + "/browser.log");
    if (FPid < 0)
        return Fail("cannot start " + Program);
    return Result<void>::Success();
}

// Waits for the port Marionette writes into the profile, connects and reads its greeting.
Result<void> FirefoxBrowser::Connect() {
    const QString portFile = QString::fromStdString(Profile()) + "/MarionetteActivePort";
    // One deadline covers the wait for the port file, the attempts to connect and the greeting.
    const Clock::time_point until = Clock::now() + 30s;
    while (Clock::now() < until) {
        // With WNOHANG this gives 0 while the browser runs and its pid once it has ended, so an
        // early exit is reported at once and not after 30 seconds.
        if (::waitpid(FPid, nullptr, WNOHANG) == FPid) {
            // The call above has already collected the child, and the kernel may give its pid to
            // another process; -1 keeps the destructor from signalling that one.
            FPid = -1;
            return Fail("the browser ended before it listened" + LogTail());
        }
        QFile file(portFile);
        // A file that is absent, empty or not a number gives 0 and leads to another round; "2828"
        // with a line end is trimmed and gives 2828.
        const int port = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
        if (port > 0 && port < 65536) {
            // Close-on-exec keeps programs that the test starts later from inheriting the
            // connection.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(std::uint16_t(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // A refused connection is no failure yet: the descriptor is closed, and the next round
            // reads the port again and tries with a new socket.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                FSocket = fd;
                // The greeting shows that the other end speaks the protocol. If it does not come
                // by the deadline, Connect fails, but FSocket is already set and the destructor
                // closes it.
                const Result<QJsonArray> hello = NextPacket(until);
                return hello.Ok() ? Result<void>::Success() : Fail(hello.FailReason);
            }
            ::close(fd);
        }
        std::this_thread::sleep_for(50ms);
    }
    return Fail("the browser's Marionette port never opened" + LogTail());
}

Result<void> FirefoxBrowser::Start(const std::string& Program, const std::string& ExtensionFolder,
                                   const std::string& ExtensionId) {
    // When this or a later step fails, Start returns without cleaning up; the browser and the
    // socket are left to the destructor.
    if (Result<void> launched = Launch(Program); !launched.Ok())
        return launched;
    if (Result<void> connected = Connect(); !connected.Ok())
        return connected;
    // Marionette takes the commands below only within a session.
    if (Result<QJsonValue> session = Command("WebDriver:NewSession", {}, 30s); !session.Ok())
        return Fail(session.FailReason);
    const Result<QJsonValue> installed =
        Command("Addon:Install",
                {{"path", QString::fromStdString(ExtensionFolder)}, {"temporary", true}}, 30s);
    if (!installed.Ok())
        return Fail(installed.FailReason);
    // The reply holds the id as {"value": id}; anything else gives an empty string and fails the
    // comparison.
    const std::string id = installed.Value->toObject().value("value").toString().toStdString();
    if (id != ExtensionId)
        return Fail("the add-on was installed as " + id + ", not as " + ExtensionId);
    // Evaluate sends this id to find the add-on, so it must be set before the first evaluation
    // below.
    FExtensionId = id;
    // EvaluateScript uses WebExtensionPolicy and Cu, which exist in the chrome context and not in
    // a page.
    if (Result<QJsonValue> chrome = Command("Marionette:SetContext", {{"value", "chrome"}}, 10s);
        !chrome.Ok())
        return Fail(chrome.FailReason);
    // Its background page runs once an expression there has a value.
    const Result<QJsonValue> running = Evaluate("true", 30s);
    return running.Ok() ? Result<void>::Success() : Fail(running.FailReason);
}

Result<void> FirefoxBrowser::Open(const std::string& Url) {
    const QByteArray url = QJsonDocument(QJsonObject{{"url", QString::fromStdString(Url)}})
                               .toJson(QJsonDocument::Compact);
    const Result<QJsonValue> made =
        Evaluate("chrome.tabs.create(" + url.toStdString() + ").then(() => true)", 10s);
    return made.Ok() ? Result<void>::Success() : Fail(made.FailReason);
}

Result<QJsonValue> FirefoxBrowser::Evaluate(const std::string& Expression,
                                            std::chrono::milliseconds Wait) {
    // The limit belongs to the session, so it is set anew before each script. With a Wait of 10 s
    // the browser gives up after 10 s, while the socket is read for up to 15 s.
    if (Result<QJsonValue> set =
            Command("WebDriver:SetTimeouts", {{"script", qint64(Wait.count())}}, 10s);
        !set.Ok())
        return set;
    // A little longer than the browser's own limit, which answers with its reason.
    const Result<QJsonValue> reply =
        Command("WebDriver:ExecuteScript",
                {{"script", EvaluateScript},
                 {"args", QJsonArray{QString::fromStdString(FExtensionId),
                                     QString::fromStdString(Expression)}}},
                Wait + 5s);
    // Fails here when the command itself went wrong, such as a script timeout; an exception in the
    // expression arrives as a successful reply and is handled below.
    if (!reply.Ok())
        return reply;
    // The script's JSON text is a string inside the reply's JSON, so it is parsed a second time:
    // {"value": "{\"value\":true}"} gives an outcome whose value is true.
    const QJsonObject outcome =
        QJsonDocument::fromJson(reply.Value->toObject().value("value").toString().toUtf8())
            .object();
    if (outcome.contains("error"))
        return Result<QJsonValue>::Failure(outcome.value("error").toString().toStdString());
    // An expression that gives undefined leaves the key out of the JSON, so the call succeeds with
    // an undefined QJsonValue.
    return Result<QJsonValue>::Success(outcome.value("value"));
}

// Sends [0, id, Name, Params] and waits for the reply [1, id, error, result].
Result<QJsonValue> FirefoxBrowser::Command(const std::string& Name, const QJsonObject& Params,
                                           std::chrono::milliseconds Wait) {
    if (FSocket < 0)
        return Result<QJsonValue>::Failure("the browser is not running");
    // Ids rise by one from 1 and are not reused, which is how a late answer is told from the one
    // awaited.
    const long long id = ++FLastId;
    const QByteArray body = QJsonDocument(QJsonArray{0, id, QString::fromStdString(Name), Params})
                                .toJson(QJsonDocument::Compact);
    // The length counts the bytes of the UTF-8 text, not its characters: [0,1,"a",{}] goes out as
    // 12:[0,1,"a",{}].
    const QByteArray packet = QByteArray::number(body.size()) + ':' + body;
    for (qsizetype sent = 0; sent < packet.size();) {
        // The kernel may take only part of the packet, hence the loop. MSG_NOSIGNAL turns a
        // connection closed by the browser into an error here, where SIGPIPE would end the test
        // program.
        const ssize_t n = ::send(FSocket, packet.constData() + sent,
                                 std::size_t(packet.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Result<QJsonValue>::Failure(
                Name + ": cannot write to the browser: " + std::strerror(errno));
        sent += n;
    }
    // The time starts once the command is sent, and skipped replies do not extend it.
    const Clock::time_point until = Clock::now() + Wait;
    for (;;) {
        const Result<QJsonArray> next = NextPacket(until);
        if (!next.Ok())
            return Result<QJsonValue>::Failure(Name + ": " + next.FailReason);
        const QJsonArray& reply = *next.Value;
        // An answer to a command that an earlier wait gave up on.
        if (reply.size() != 4 || reply.at(1).toInteger() != id)
            continue;
        // The third element is null when the command succeeded and an object with error and
        // message when it failed.
        if (reply.at(2).isObject()) {
            const QJsonObject error = reply.at(2).toObject();
            return Result<QJsonValue>::Failure(
                Name + ": " + error.value("error").toString().toStdString() + ": " +
                error.value("message").toString().toStdString());
        }
        return Result<QJsonValue>::Success(reply.at(3));
    }
}

// One packet, "length:JSON", read by Until.
Result<QJsonArray> FirefoxBrowser::NextPacket(Clock::time_point Until) {
    for (;;) {
        // Looks at the bytes already held before waiting, because one read may bring several
        // packets and polling for a packet that is already here could time out.
        const std::size_t colon = FReceived.find(':');
        if (colon != std::string::npos) {
            const long long length = std::atoll(FReceived.substr(0, colon).c_str());
            // There must be a length before the colon, and it may take up at most 12 characters.
            if (colon == 0 || colon > 12 || length < 0)
                return Result<QJsonArray>::Failure("the browser sent a malformed packet");
            // For 12:[0,1,"a",{}] the colon is at 2, so 2 + 1 + 12 = 15 bytes are needed. With
            // fewer the buffer stays as it is and more is read.
            if (FReceived.size() >= colon + 1 + std::size_t(length)) {
                const QByteArray body =
                    QByteArray::fromStdString(FReceived.substr(colon + 1, std::size_t(length)));
                // Takes away this packet alone; the start of the next one stays for the following
                // call.
                FReceived.erase(0, colon + 1 + std::size_t(length));
                const QJsonDocument document = QJsonDocument::fromJson(body);
                // The greeting is an object; every reply is an array.
                return Result<QJsonArray>::Success(
                    document.isArray() ? document.array() : QJsonArray{document.object()});
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Until - Clock::now());
        // Giving up leaves a half-received packet in FReceived, so the next call goes on at the
        // right place in the stream.
        if (left.count() <= 0)
            return Result<QJsonArray>::Failure("no reply in time");
        pollfd ready{FSocket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(left.count()));
        if (polled < 0 && errno != EINTR)
            return Result<QJsonArray>::Failure(std::string("cannot wait for the browser: ") +
                                               std::strerror(errno));
        // A timeout or an interrupting signal goes round again, where the deadline check decides.
        if (polled <= 0)
            continue;
        char chunk[65536];
        const ssize_t n = ::recv(FSocket, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes mean that the browser closed the connection, most likely by ending, so the
        // log's end is added to the reason.
        if (n <= 0)
            return Result<QJsonArray>::Failure("the browser closed its Marionette connection" +
                                               LogTail());
        FReceived.append(chunk, std::size_t(n));
    }
}

} // namespace galvora_test
