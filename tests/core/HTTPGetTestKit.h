#pragma once
// Shared by the transfer tests: files in a temporary folder, the loopback server's names, a
// recorder of the component's events, and a way to run the main thread's events until
// something has happened.
#include "FileBytes.h"
#include "RawHttpServer.h"
#include "RunUntil.h"
#include "transfer/HTTPGet.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace httpget_test {

using galvora_test::ChunkedBody;
using galvora_test::FileContent;
using galvora_test::HttpHead;
using galvora_test::PatternBytes;
using galvora_test::RawConnection;
using galvora_test::RawHttpServer;
using galvora_test::RawRequest;
using galvora_test::RunUntil;
using galvora_test::WriteBytes;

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

struct Progress {
    QObject* Sender;
    bool FromWorker; // the sender was a worker when it reported (it is gone by the outcome)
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
            Reports.push_back(
                {Sender, qobject_cast<THTTPGetThread*>(Sender) != nullptr, Total, Readed});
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
