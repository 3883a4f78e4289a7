#pragma once
// The threads that transfer workers run on. Each running worker has a thread to itself, but a
// thread is not made and ended for every worker: when a worker is done with the network, the
// thread it ran on hands its host's turn to the first worker queued for that host and runs that
// one next (see WorkerTurns.h). A thread is made for a worker that takes a free turn (or has
// none to take), and it ends once nobody is left in its host's queue. What that spares:
// docs/internals/transfer.md.
#include <QThread>
#include <atomic>

class THTTPGetThread;

class WorkerCarrier final : public QThread {
public:
    // Main thread: runs First on a new thread, and after it every worker its turn passes to.
    // false when the system gives no thread; nothing has run then.
    static bool Carry(THTTPGetThread* First);

    // Carriers that exist (running, or ended and not yet deleted).
    static int Live();

    // Stack size of a carrier's thread; the workers' code needs little. Tests set a size the
    // system refuses, so that no thread can be made.
    static void SetStackBytes(unsigned Bytes);
    static constexpr unsigned DefaultStackBytes = 256 * 1024;

protected:
    void run() override;

private:
    explicit WorkerCarrier(THTTPGetThread* First);
    ~WorkerCarrier() override;

    THTTPGetThread* FFirst;
};
