#pragma once
// A headless Firefox with Galvora's extension installed from the build tree as a temporary
// add-on, for the tests of the hand-off from the browser: a profile and a HOME of its own in a
// temporary folder, the host manifest in that HOME's .mozilla/native-messaging-hosts (where
// Firefox looks for a user's hosts), driven over Marionette. Tests stand in for a click on a
// menu entry by evaluating the entry's function in the extension's background page. The
// browser's whole process group ends with the object.
//
// Why Marionette: WebDriver BiDi evaluates in pages only and never reaches an add-on's
// background. Marionette installs a temporary add-on in one command and runs privileged script
// in the browser's own (chrome) context, from where the background page's window is one step
// away when extensions run in the browser's main process (the profile says so); the expression
// runs there in a sandbox of the extension's own principal, so `galvora`, `chrome` and
// `browser` are the background's. The remote-debugging server would reach the background too,
// but through an actor protocol of several round trips per evaluation. Marionette's wire is
// "length:JSON" over a loopback TCP port that Firefox picks and writes into the profile.
#include "text/Result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QTemporaryDir>
#include <chrono>
#include <string>
#include <sys/types.h>

namespace galvora_test {

class FirefoxBrowser {
public:
    FirefoxBrowser();
    ~FirefoxBrowser();
    FirefoxBrowser(const FirefoxBrowser&) = delete;
    FirefoxBrowser& operator=(const FirefoxBrowser&) = delete;

    // The Firefox to start (Debian's firefox-esr), or why there is none.
    static Result<std::string> Find();

    // Puts HostManifest (the manifest's JSON text) into the browser's HOME as
    // .mozilla/native-messaging-hosts/HostName.json; call before Start.
    Result<void> AddHostManifest(const std::string& HostName, const std::string& HostManifest);
    // Starts Program, installs the extension in ExtensionFolder as a temporary add-on, whose id
    // must be ExtensionId, and waits until its background page runs. The browser is killed when
    // the thread that called this ends.
    Result<void> Start(const std::string& Program, const std::string& ExtensionFolder,
                       const std::string& ExtensionId);
    // Opens Url in a new tab.
    Result<void> Open(const std::string& Url);
    // Evaluates Expression in the extension's background page (woken first if it was suspended
    // for being idle), awaits the promise it gives and returns its value (as JSON). Fails on an
    // exception, with its text, and when Wait passes.
    Result<QJsonValue> Evaluate(const std::string& Expression, std::chrono::milliseconds Wait);

    // The browser's HOME, and the path its host manifest HostName has there.
    std::string Home() const;
    std::string HostManifestPath(const std::string& HostName) const;

private:
    std::string Profile() const;
    Result<void> Launch(const std::string& Program);
    Result<void> Connect();
    Result<QJsonValue> Command(const std::string& Name, const QJsonObject& Params,
                               std::chrono::milliseconds Wait);
    Result<QJsonArray> NextPacket(std::chrono::steady_clock::time_point Until);
    std::string LogTail() const;

    QTemporaryDir FFolder;
    pid_t FPid = -1;
    int FSocket = -1;
    long long FLastId = 0;
    std::string FReceived;
    std::string FExtensionId;
};

} // namespace galvora_test
