#pragma once
// A headless Chromium with Galvora's extension loaded from the build tree, for the tests of the
// hand-off from the browser: a profile in a temporary folder holding the host manifest the test
// gives, driven over the DevTools pipe. Tests stand in for a click on a menu entry by evaluating
// the entry's function in the extension's service worker. The browser's whole process group
// ends with the object.
#include "browser/DevToolsPipe.h"
#include "text/Result.h"

#include <QJsonValue>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>

namespace galvora_test {

class ExtensionBrowser {
public:
    ExtensionBrowser();
    ~ExtensionBrowser();
    ExtensionBrowser(const ExtensionBrowser&) = delete;
    ExtensionBrowser& operator=(const ExtensionBrowser&) = delete;

    // Puts HostManifest (the manifest's JSON text) into the profile's NativeMessagingHosts
    // folder as HostName.json; call before Start.
    Result<void> AddHostManifest(const std::string& HostName, const std::string& HostManifest);
    // Starts Program with the unpacked extension in ExtensionFolder and waits for the
    // extension's service worker, whose id must be ExtensionId. The browser is killed when the
    // thread that called this ends.
    Result<void> Start(const std::string& Program, const std::string& ExtensionFolder,
                       const std::string& ExtensionId);
    // Opens Url in a new tab.
    Result<void> Open(const std::string& Url);
    // Evaluates Expression in the service worker, awaits the promise it gives and returns its
    // value (as JSON). Fails on an exception, with its text, and when Wait passes.
    Result<QJsonValue> Evaluate(const std::string& Expression, std::chrono::milliseconds Wait);
    // An expression for the tab whose address begins with Prefix, once it has loaded.
    static std::string LoadedTab(const std::string& Prefix);

    // The profile folder (the browser's --user-data-dir).
    std::string Profile() const;

private:
    Result<void> AttachWorker();
    Result<QJsonObject> Call(const std::string& Method, const QJsonObject& Params,
                             const std::string& Session, std::chrono::milliseconds Wait);

    QTemporaryDir FFolder;
    pid_t FPid = -1;
    int FToBrowser = -1;
    int FFromBrowser = -1;
    int FCancel[2] = {-1, -1};
    std::unique_ptr<DevToolsPipe> FPipe;
    std::string FWorkerId;
    std::string FWorkerSession;
};

} // namespace galvora_test
