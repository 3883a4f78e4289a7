#include "NativeHost.h"

#include "HandoffSocket.h"
#include "handoff/Caller.h"
#include "handoff/HostFrames.h"
#include "handoff/SentPage.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <cerrno>
#include <thread>

namespace {

// Whether the failure to reach the window means that none listens (rather than a broken one).
bool NoneListens(const Result<std::string>& Asked) {
    return Asked.ErrorNumber == ENOENT || Asked.ErrorNumber == ECONNREFUSED;
}

// Starts the window's program on its own, cut off from the browser's pipes: what it prints
// must never reach the browser, and the browser must not wait for it to close them.
Result<void> StartWindow(const std::string& Program) {
    if (Program.empty())
        return Result<void>::Failure("no Galvora window is running, and no galvora program "
                                     "was found beside the host or on PATH");
    QProcess process;
    process.setProgram(QString::fromStdString(Program));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached())
        return Result<void>::Failure("cannot start " + Program + ": " +
                                     process.errorString().toStdString());
    return Result<void>::Success();
}

// Hands Json to the window, starting one when none listens and waiting for it to listen.
Result<std::string> HandToWindow(const NativeHostSettings& Settings, const std::string& Json) {
    const int answerWait = static_cast<int>(Settings.AnswerWait.count());
    Result<std::string> asked = AskWindow(Settings.RuntimeFolder, Json, answerWait);
    if (asked.Ok() || !NoneListens(asked))
        return asked;
    if (Result<void> started = StartWindow(Settings.WindowProgram); !started.Ok())
        return Result<std::string>::Failure(started.FailReason);
    const auto end = std::chrono::steady_clock::now() + Settings.StartWait;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        asked = AskWindow(Settings.RuntimeFolder, Json, answerWait);
        if (asked.Ok() || !NoneListens(asked))
            return asked;
        if (std::chrono::steady_clock::now() >= end)
            return Result<std::string>::Failure(
                "the Galvora window that was started did not listen within " +
                std::to_string(Settings.StartWait.count() / 1000) + " s");
    }
}

Result<std::size_t> TakeMessage(const NativeHostSettings& Settings) {
    using Answer = Result<std::size_t>;
    if (Result<void> caller = handoff::CheckCaller(Settings.Arguments); !caller.Ok())
        return Answer::Failure(caller.FailReason);
    Result<std::string> frame = ReadFrameFrom(Settings.Input);
    if (!frame.Ok())
        return Answer::Failure(frame.FailReason);
    // Checked here too, so that a bad message never reaches the window at all.
    if (Result<handoff::SentPage> sent = handoff::ReadSentPage(*frame.Value); !sent.Ok())
        return Answer::Failure(sent.FailReason);
    Result<std::string> answer = HandToWindow(Settings, *frame.Value);
    if (!answer.Ok())
        return Answer::Failure(answer.FailReason);
    return handoff::ReadReply(*answer.Value);
}

} // namespace

std::string FindWindowProgram(const std::string& HostFolder) {
    const QFileInfo beside(QString::fromStdString(HostFolder + "/galvora"));
    if (beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath().toStdString();
    return QStandardPaths::findExecutable(QStringLiteral("galvora")).toStdString();
}

Result<std::string> RunNativeHost(const NativeHostSettings& Settings) {
    const Result<std::size_t> taken = TakeMessage(Settings);
    const std::string reply =
        taken.Ok() ? handoff::SuccessReply(*taken.Value) : handoff::RefusalReply(taken.FailReason);
    if (Result<void> written = WriteAllTo(Settings.Output, handoff::FrameOf(reply)); !written.Ok())
        return Result<std::string>::Failure("cannot answer the browser: " + written.FailReason);
    if (!taken.Ok())
        return Result<std::string>::Failure(taken.FailReason);
    return Result<std::string>::Success(reply);
}
