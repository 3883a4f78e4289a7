#pragma once
// Synchronous calls from worker threads to the main thread. A worker queues its call and waits;
// the first call queued while the main thread is not already running calls posts one wake-up to
// the main thread's event loop, and handling that wake-up runs the queued calls in order. While
// calls keep coming the main thread picks them up directly (it watches the queue for a few
// microseconds before it goes back to its events), and it goes back to its events at least every
// few milliseconds, so a stream of calls never starves the window. Calls run only while the main
// thread handles its events, in the application's loop or in any loop that processes events.
#include <atomic>
#include <condition_variable>
#include <mutex>

class SyncCall {
public:
    // Worker thread: runs Run() on the main thread and returns once it has returned there.
    // Never call it from the main thread.
    void CallOnMainThread();

protected:
    SyncCall() = default;
    ~SyncCall() = default;
    // Main thread.
    virtual void Run() = 0;

private:
    friend struct SyncQueue;
    void Complete();

    std::atomic<bool> FPending{false};
    std::mutex FMutex;
    std::condition_variable FDone;
};
