/*
 * Looks up the program that will render pages and gives its absolute path or a message for the
 * user. A choice in the environment is final: when it names nothing runnable the search fails with
 * that name instead of falling back to the known ones. Both ways go through ProgramPath, whose
 * empty answer means not found.
 */
#include "browser/BrowserLocation.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <cstdlib>

namespace {

// An absolute path for a name on PATH or a path given as it is; empty when it names no
// program that may be run.
std::string ProgramPath(const std::string& Given) {
    const QString given = QString::fromLocal8Bit(Given.c_str());
    if (!given.contains(QLatin1Char('/')))
        return QStandardPaths::findExecutable(given).toLocal8Bit().toStdString();
    const QFileInfo file(given);
    if (!file.isFile() || !file.isExecutable())
        return {};
    return file.absoluteFilePath().toLocal8Bit().toStdString();
}

} // namespace

Result<std::string> FindBrowser() {
    // A variable that is set but empty counts as not set.
    if (const char* chosen = std::getenv("GALVORA_BROWSER"); chosen && *chosen) {
        std::string path = ProgramPath(chosen);
        if (path.empty())
            return Result<std::string>::Failure(std::string("GALVORA_BROWSER: no program ") +
                                                chosen + "; install the package " + BrowserPackage +
                                                " or name another");
        return Result<std::string>::Success(std::move(path));
    }
    // The order is the preference: the first name found on PATH wins.
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
        if (std::string path = ProgramPath(name); !path.empty())
            return Result<std::string>::Success(std::move(path));
    return Result<std::string>::Failure(std::string("no browser found: install the package ") +
                                        BrowserPackage + " (or name one in GALVORA_BROWSER)");
}
