#pragma once
// Synchronous calls from worker threads to the main thread. A worker queues its call and waits
// until the main thread has run it.
//
// The main thread is woken by one event posted to its loop; handling it runs the queued calls
// in order, also those queued while it runs them, until the queue is empty; it goes back to
// its events at least every few milliseconds, so a stream of calls never starves the window. While
// the main thread runs calls, workers queue theirs without posting anything; a call whose code runs
// a nested event loop lets later calls be posted as soon as that loop looks for events.
//
// A worker sleeps until its call has run; the main thread wakes it. Calls run only while the
// main thread handles its events, in the application's loop or in any loop that processes
// events.
#include <atomic>
#include <cstdint>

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

    // Done, queued, or queued with the worker asleep on it.
    enum : std::uint32_t { Done = 0, Queued = 1, Sleeping = 2 };
    std::atomic<std::uint32_t> FState{Done};
    SyncCall* FNext = nullptr; // the queue's link, under its lock
};
