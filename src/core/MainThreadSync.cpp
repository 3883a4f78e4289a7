#include "MainThreadSync.h"

#include <QCoreApplication>
#include <chrono>
#include <deque>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How long the main thread keeps running calls before it lets its other events in.
constexpr auto SliceLength = std::chrono::milliseconds(4);
// How long each side watches for the other before it sleeps: a released worker usually queues
// its next call within a few microseconds.
constexpr auto WatchLength = std::chrono::microseconds(60);

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until Ready() or the watch time is over; yields now and then so that a busy machine
// still runs the thread being waited for.
template <class Predicate> bool Watch(Predicate Ready) {
    const auto end = Clock::now() + WatchLength;
    for (int round = 0;; ++round) {
        if (Ready())
            return true;
        if ((round & 63) == 63) {
            if (Clock::now() >= end)
                return false;
            std::this_thread::yield();
        } else {
            Relax();
        }
    }
}

} // namespace

struct SyncQueue {
    std::mutex Mutex;
    std::deque<SyncCall*> Calls;
    std::atomic<int> Queued{0};
    // A wake-up is posted, or the main thread is running calls outside of a call's own code and
    // will look at the queue again before it stops.
    bool Awake = false;
    // Workers that are watching for their call to complete; one is enough to keep a single
    // stream fast, more would only burn the processors the others need.
    std::atomic<int> Watchers{0};

    static SyncQueue& Instance() {
        static SyncQueue queue;
        return queue;
    }

    static void PostWakeUp() {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { Instance().RunCalls(); }, Qt::QueuedConnection);
    }

    // Main thread, on a wake-up.
    void RunCalls() {
        const auto sliceEnd = Clock::now() + SliceLength;
        for (;;) {
            SyncCall* call = nullptr;
            {
                std::lock_guard lock(Mutex);
                if (!Calls.empty()) {
                    call = Calls.front();
                    Calls.pop_front();
                    --Queued;
                    // The call's own code may run a nested event loop: calls queued meanwhile
                    // need a wake-up of their own.
                    Awake = false;
                }
            }
            if (!call) {
                if (Watch([this] { return Queued.load(std::memory_order_acquire) > 0; }))
                    continue;
                std::lock_guard lock(Mutex);
                if (Calls.empty()) {
                    Awake = false;
                    return;
                }
                continue;
            }
            try {
                call->Run();
            } catch (...) {
                // The worker waits for the call to end, however it ends.
            }
            {
                std::lock_guard lock(Mutex);
                Awake = true;
            }
            call->Complete();
            if (Clock::now() >= sliceEnd) {
                std::lock_guard lock(Mutex);
                Awake = !Calls.empty();
                if (Awake)
                    PostWakeUp();
                return;
            }
        }
    }
};

void SyncCall::CallOnMainThread() {
    SyncQueue& queue = SyncQueue::Instance();
    FPending.store(true, std::memory_order_relaxed);
    {
        std::lock_guard lock(queue.Mutex);
        queue.Calls.push_back(this);
        queue.Queued.fetch_add(1, std::memory_order_release);
        // Posted under the queue's lock: the main thread takes that lock before it is done
        // with the wake-up, which orders the wake-up's end after its making also where Qt's
        // own locks are not seen (thread checkers).
        if (!queue.Awake)
            SyncQueue::PostWakeUp();
        queue.Awake = true;
    }
    if (queue.Watchers.fetch_add(1) == 0)
        Watch([this] { return !FPending.load(std::memory_order_acquire); });
    queue.Watchers.fetch_sub(1);
    std::unique_lock lock(FMutex);
    FDone.wait(lock, [this] { return !FPending.load(std::memory_order_acquire); });
}

void SyncCall::Complete() {
    std::lock_guard lock(FMutex);
    FPending.store(false, std::memory_order_release);
    FDone.notify_one();
}
