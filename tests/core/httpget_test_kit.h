#pragma once
// Shared by the transfer tests: files in a temporary folder, a recorder of the component's
// events, and a way to run the main thread's events until something has happened.
#include "HTTPGet.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace httpget_test {

// Contents of a file, or nothing when there is no such file.
inline std::optional<std::string> ReadFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Compares file contents without dumping kilobytes of bytes: absent, size, first difference.
inline ::testing::AssertionResult SameContent(const std::optional<std::string>& Actual,
                                              const std::optional<std::string>& Expected) {
    if (!Actual && !Expected)
        return ::testing::AssertionSuccess();
    if (!Actual)
        return ::testing::AssertionFailure() << "the file is missing";
    if (!Expected)
        return ::testing::AssertionFailure()
               << "a file of " << Actual->size() << " bytes exists where none should";
    if (*Actual == *Expected)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < Actual->size() && at < Expected->size() && (*Actual)[at] == (*Expected)[at])
        ++at;
    return ::testing::AssertionFailure() << Actual->size() << " bytes instead of "
                                         << Expected->size() << ", first difference at byte " << at;
}

inline void WriteFile(const std::string& Path, const std::string& Content) {
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Content;
}

// Prefix, N in decimal, Suffix. (Built by appending: g++ 12 warns wrongly about
// "literal" + std::to_string.)
inline std::string Numbered(std::string_view Prefix, long N, std::string_view Suffix = {}) {
    std::string text(Prefix);
    text.append(std::to_string(N));
    text.append(Suffix);
    return text;
}

// A temporary folder and file names in it.
struct Folder {
    QTemporaryDir Dir;
    std::string Path(const std::string& Name) const {
        return Dir.path().toStdString() + "/" + Name;
    }
};

// Runs the main thread's events until Done() holds. The bound only keeps a broken transfer
// from hanging the suite; it is never what a test waits for.
inline bool RunUntil(const std::function<bool()>& Done, int BoundMilliseconds = 60000) {
    QDeadlineTimer bound(BoundMilliseconds);
    while (!Done()) {
        if (bound.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::yieldCurrentThread();
    }
    return true;
}

struct Progress {
    QObject* Sender;
    int TotalSize;
    int Readed;
};

// Everything a component reports, in order.
struct Recorder {
    std::vector<Progress> Reports;
    int DoneFile = 0, DoneString = 0, Errors = 0;
    QObject* OutcomeSender = nullptr;
    std::string DoneFileName;
    int DoneFileSize = -1;

    int Outcomes() const { return DoneFile + DoneString + Errors; }

    void Attach(THTTPGet& Component) {
        Component.OnProgress = [this](QObject* Sender, int Total, int Readed) {
            Reports.push_back({Sender, Total, Readed});
        };
        Component.OnDoneFile = [this](QObject* Sender, std::string Name, int Size) {
            ++DoneFile;
            OutcomeSender = Sender;
            DoneFileName = std::move(Name);
            DoneFileSize = Size;
        };
        Component.OnDoneString = [this](QObject* Sender, std::string) {
            ++DoneString;
            OutcomeSender = Sender;
        };
        Component.OnError = [this](QObject* Sender) {
            ++Errors;
            OutcomeSender = Sender;
        };
    }
};

} // namespace httpget_test
