/*
 * Moves the process's home and XDG folders into one temporary directory and, at teardown, waits
 * for transfer workers to end. A single static holder keeps the directory: the redirect fills it
 * and the home query reads it. Until the redirect has run, the query gives an empty string.
 */
#include "TestEnvironment.h"

#include "transfer/HTTPGet.h"

#include <QDir>
#include <cstdlib>
#include <memory>

namespace galvora_test {
namespace {
// Destroyed at normal program exit, when QTemporaryDir removes the folder and its contents.
std::unique_ptr<QTemporaryDir>& HomeDir() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
void SetEnv(const char* name, const QString& value) {
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}
} // namespace

void RedirectUserFolders() {
    auto& dir = HomeDir();
    // A repeated call keeps the first folder, so paths already handed out stay valid.
    if (dir)
        return;
    dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/galvora-test-XXXXXX");
    const QString home = dir->path();
    for (const char* sub : {"config", "data", "cache", "runtime", "Desktop"})
        QDir(home).mkpath(sub);
    // The XDG specification requires mode 0700 here: access for the owner only.
    QFile::setPermissions(home + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetEnv("HOME", home);
    SetEnv("XDG_CONFIG_HOME", home + "/config");
    SetEnv("XDG_DATA_HOME", home + "/data");
    SetEnv("XDG_CACHE_HOME", home + "/cache");
    SetEnv("XDG_RUNTIME_DIR", home + "/runtime");
    SetEnv("XDG_DESKTOP_DIR", home + "/Desktop");
    // No proxy from the developer's environment may catch loopback requests.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        ::unsetenv(name);
}

QString TestHome() {
    return HomeDir() ? HomeDir()->path() : QString();
}

void WorkersEnd::TearDown() {
    // Generous: a worker still waiting on a stalled connection needs its stall time-out.
    EXPECT_TRUE(THTTPGetThread::WaitForAllToEnd(60'000))
        << THTTPGetThread::LiveWorkers() << " transfer worker(s) still exist at the end";
}

} // namespace galvora_test
