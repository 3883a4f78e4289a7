#pragma once
// Ctrl-C (SIGINT) and a polite kill (SIGTERM) stop galvora-get the same way in every phase: the
// first one is noted at once and reaches the main loop through a pipe, where OnStop cancels
// whatever runs (a page load, the transfers, which keep their journals); a second one ends the
// program at once. A signal that was ignored when the program started stays ignored: a script
// that runs galvora-get as a background job has said that Ctrl-C is not for it.
//
// The handlers do not ask for interrupted system calls to be restarted, so a blocking read of
// the address list from standard input ends too; the program's own reads and writes retry on
// EINTR, and libcurl and Qt treat it as "nothing yet".
#include "text/Result.h"

#include <QSocketNotifier>
#include <csignal>
#include <functional>
#include <iterator>
#include <memory>

class StopSignals {
public:
    StopSignals() = default;
    // Puts back the actions the program started with.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Main thread, once the application object exists, once per run. A failure says why the
    // signals cannot be watched.
    Result<void> Install();

    // Main thread, from the event loop, after a stop signal; may run once per signal.
    std::function<void()> OnStop;

    // The first stop signal received, 0 while none; true as soon as the signal arrives, also
    // where no event loop runs.
    int Received() const;

    // The status of a run ended by Signal, as a shell reports a program killed by it: 130 for
    // SIGINT, 143 for SIGTERM.
    static int ExitStatus(int Signal) { return 128 + Signal; }

private:
    static constexpr int Watched[] = {SIGINT, SIGTERM};
    struct sigaction FInherited[std::size(Watched)] = {};
    bool FInstalled[std::size(Watched)] = {};
    std::unique_ptr<QSocketNotifier> FNotice;
};
