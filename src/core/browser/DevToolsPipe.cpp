/*
 * Sends commands to the browser and reads its messages over two non-blocking descriptors, so that
 * every wait happens in one place, Wait, which also watches the cancel descriptor. Send takes the
 * next id and hands over to SendWithId, which writes until the whole command is out or its time is
 * up. Next gives out messages already buffered before it waits and reads more. Failures come back
 * as reasons, while running out of time in Next is a success without a message.
 */
#include "browser/DevToolsPipe.h"

#include "http/FailReason.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

void MakeNonBlocking(int Fd) {
    const int flags = ::fcntl(Fd, F_GETFL);
    // The flags already set are kept; if they cannot be read, the descriptor is left as it is.
    if (flags >= 0)
        ::fcntl(Fd, F_SETFL, flags | O_NONBLOCK);
}

// A write to a browser that has ended must fail with EPIPE, not end this program with SIGPIPE:
// the signal is blocked on this thread while we write, and one it raised is taken back.
class PipeSignalHold {
public:
    PipeSignalHold() {
        sigemptyset(&FPipe);
        sigaddset(&FPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &FPipe, &FBefore);
    }
    ~PipeSignalHold() {
        // If the caller already had SIGPIPE blocked, a pending one may be its own and is left
        // alone. The zero timeout keeps sigtimedwait from blocking when no signal is pending.
        if (FRaised && !sigismember(&FBefore, SIGPIPE)) {
            const timespec now{};
            while (sigtimedwait(&FPipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        // This has to come after the signal was taken: unblocking with SIGPIPE still pending would
        // deliver it at once.
        pthread_sigmask(SIG_SETMASK, &FBefore, nullptr);
    }
    void Raised() { FRaised = true; }

private:
    sigset_t FPipe;
    sigset_t FBefore;
    bool FRaised = false;
};

} // namespace

DevToolsPipe::DevToolsPipe(int ToBrowser, int FromBrowser, int CancelFd)
    : FToBrowser(ToBrowser), FFromBrowser(FromBrowser), FCancelFd(CancelFd),
      FTrace(std::getenv("GALVORA_DEVTOOLS_TRACE") != nullptr) {
    MakeNonBlocking(FToBrowser);
    MakeNonBlocking(FFromBrowser);
}

long long DevToolsPipe::Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - FStart).count();
}

// Returns -1 when cancelled, 0 when Until has passed, and 1 when the caller should try its read or
// write. Cancelling wins when both descriptors are ready. A negative FCancelFd is ignored by poll,
// so such a pipe cannot be cancelled.
int DevToolsPipe::Wait(int Fd, short Events, Clock::time_point Until) {
    for (;;) {
        pollfd fds[2] = {{FCancelFd, POLLIN, 0}, {Fd, Events, 0}};
        // Rounding up makes 0.4 ms left a wait of 1 ms; rounding down would poll with 0 and spin
        // until the time is up. A time already past still gets one poll, so data that is there is
        // not missed.
        const long long left = std::max<long long>(
            0, std::chrono::ceil<std::chrono::milliseconds>(Until - Clock::now()).count());
        const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return 1; // the read or write that follows names the error
        if (fds[0].revents != 0)
            return -1;
        // A hang-up or error on Fd also counts as ready, and the caller's next read or write then
        // reports it.
        if (ready > 0)
            return 1;
        // The wait is capped at 2^30 ms, about 12 days, so poll can return before a later Until;
        // the loop then goes on.
        if (Clock::now() >= Until)
            return 0;
    }
}

Result<long long> DevToolsPipe::Send(std::string_view Method, const QJsonObject& Params,
                                     std::string_view SessionId) {
    // The id is used up even when sending fails, so no later command gets it again.
    const long long id = FNextId++;
    if (const Result<void> sent = SendWithId(id, Method, Params, SessionId); !sent.Ok())
        return Result<long long>::Failure(sent.FailReason);
    return Result<long long>::Success(id);
}

Result<void> DevToolsPipe::SendWithId(long long Id, std::string_view Method,
                                      const QJsonObject& Params, std::string_view SessionId) {
    const std::string command = DevToolsCommand(Id, Method, Params, SessionId);
    if (FTrace)
        std::fprintf(stderr, "devtools %lld> %.300s\n", Elapsed(), command.c_str());
    // Lives until the function returns, so every way out restores the signal mask.
    PipeSignalHold hold;
    std::size_t written = 0;
    // A command is small and the browser reads its pipe all the time: a browser that takes more
    // than this to take one is not going to render anything.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
    while (written < command.size()) {
        const ssize_t n = ::write(FToBrowser, command.data() + written, command.size() - written);
        if (n > 0) {
            // A pipe may take only part: after 4096 of 5000 bytes, the next write starts at 4096
            // and offers 904. The 30 seconds cover the whole command, not each part.
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            const int ready = Wait(FToBrowser, POLLOUT, until);
            if (ready < 0)
                return Result<void>::Failure(http::ReasonCancelled);
            if (ready == 0)
                return Result<void>::Failure(http::ReasonTimedOut);
            continue;
        }
        // Only EPIPE comes with a SIGPIPE to take back; other write errors are reported as an
        // ended browser too.
        if (n < 0 && errno == EPIPE)
            hold.Raised();
        return Result<void>::Failure(ReasonBrowserEnded);
    }
    return Result<void>::Success();
}

Result<std::optional<DevToolsMessage>> DevToolsPipe::Next(Clock::time_point Until) {
    using Outcome = Result<std::optional<DevToolsMessage>>;
    for (;;) {
        // One read can bring several messages, so the buffer is emptied first; a buffered message
        // is returned even when Until has passed or a cancel is waiting.
        if (std::optional<std::string> text = FFrames.Next()) {
            if (FTrace)
                std::fprintf(stderr, "devtools %lld< %.300s\n", Elapsed(), text->c_str());
            Result<DevToolsMessage> message = ParseDevToolsMessage(*text);
            if (!message.Value)
                return Outcome::Failure(message.FailReason);
            return Outcome::Success(std::move(message.Value));
        }
        const int ready = Wait(FFromBrowser, POLLIN, Until);
        if (ready < 0)
            return Outcome::Failure(http::ReasonCancelled);
        if (ready == 0)
            return Outcome::Success(std::nullopt);
        char buffer[65536];
        const ssize_t n = ::read(FFromBrowser, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A read of 0 bytes means the browser's end is closed. An unfinished message still in the
        // buffer is then not returned.
        if (n <= 0)
            return Outcome::Failure(ReasonBrowserEnded);
        // The frames copy the bytes, so the local buffer can be reused; the loop then looks
        // whether a message is complete.
        if (const Result<void> added = FFrames.Add({buffer, static_cast<std::size_t>(n)});
            !added.Ok())
            return Outcome::Failure(added.FailReason);
    }
}
