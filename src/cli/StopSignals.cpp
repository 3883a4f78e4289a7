/*
 * Turns a signal into a call on the main loop: the handler stores the number and writes a byte to
 * a pipe, whose read end a Qt notifier watches and answers with OnStop. Install sets up the pipe
 * and the notifier before the handlers, since these write to that pipe. The destructor puts back
 * the old action only where Install replaced it.
 */
#include "StopSignals.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One program, one set of handlers: what they reach is global.
int SignalPipe[2] = {-1, -1};
volatile std::sig_atomic_t FirstSignal = 0;

void OnStopSignal(int Signal) {
    // write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    if (FirstSignal == 0)
        FirstSignal = Signal;
    const char byte = static_cast<char>(Signal);
    // The pipe does not block, so a full one fails here instead of hanging the handler.
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < std::size(Watched); ++i)
        if (FInstalled[i])
            ::sigaction(Watched[i], &FInherited[i], nullptr);
}

Result<void> StopSignals::Install() {
    const auto failure = [] {
        return Result<void>::Failure(std::string("cannot watch for Ctrl-C: ") +
                                     std::strerror(errno));
    };
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return failure();
    FNotice = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(FNotice.get(), &QSocketNotifier::activated, [this] {
        char byte;
        // Emptied first, or the notifier would fire again; several waiting bytes give one OnStop.
        while (::read(SignalPipe[0], &byte, 1) > 0) {
        }
        if (OnStop)
            OnStop();
    });

    struct sigaction handler = {};
    handler.sa_handler = OnStopSignal;
    sigemptyset(&handler.sa_mask);
    // The second signal finds the default action: it ends the program at once.
    handler.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < std::size(Watched); ++i) {
        if (::sigaction(Watched[i], nullptr, &FInherited[i]) != 0)
            return failure();
        if (FInherited[i].sa_handler == SIG_IGN)
            continue;
        if (::sigaction(Watched[i], &handler, nullptr) != 0)
            return failure();
        FInstalled[i] = true;
    }
    return Result<void>::Success();
}

int StopSignals::Received() const {
    return FirstSignal;
}
