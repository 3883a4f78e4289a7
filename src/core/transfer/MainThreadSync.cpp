#include "transfer/MainThreadSync.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <chrono>
#include <mutex>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// How long the main thread keeps running calls before it lets its other events in.
constexpr auto SliceLength = std::chrono::milliseconds(4);
// Nobody spins waiting for the other side: the main thread goes back to its events (and sleeps
// when there are none) once the queue is empty, and a worker sleeps as soon as its call is
// queued. Why: docs/internals/transfer.md.

// Sleeping on a word until it changes, and waking its sleeper.
void SleepWhile(std::atomic<std::uint32_t>& Word, std::uint32_t Value) {
#if defined(__linux__)
    while (Word.load(std::memory_order_acquire) == Value)
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&Word), FUTEX_WAIT_PRIVATE, Value,
                  nullptr, nullptr, 0);
#else
    Word.wait(Value, std::memory_order_acquire);
#endif
}

void WakeSleeper(std::atomic<std::uint32_t>& Word) {
#if defined(__linux__)
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&Word), FUTEX_WAKE_PRIVATE, 1, nullptr,
              nullptr, 0);
#else
    Word.notify_one();
#endif
}

} // namespace

struct SyncQueue {
    // The calls in order, under Mutex.
    std::mutex Mutex;
    SyncCall* First = nullptr;
    SyncCall* Last = nullptr;
    std::atomic<int> Waiting{0}; // calls in the queue

    // True while a wake-up is posted or the main thread is running calls and will look at the
    // queue again before it stops; a worker that finds it false sets it and posts a wake-up.
    std::atomic<bool> Awake{false};
    // Posting happens under this lock, and the main thread takes it before it is done with a
    // wake-up: that orders each wake-up's end after its making also where Qt's own locks are
    // not seen (thread checkers).
    std::mutex PostMutex;
    QPointer<QAbstractEventDispatcher> Hooked; // under PostMutex

    // Main thread only: calls being run (more than one when a call's code runs calls in a
    // nested event loop), and whether a nested loop has given up the running calls' claim.
    int RunDepth = 0;
    bool GaveUpAwake = false;

    static SyncQueue& Instance() {
        static SyncQueue queue;
        return queue;
    }

    // Under PostMutex.
    void PostWakeUp() {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        HookNestedLoops(app);
        QMetaObject::invokeMethod(
            app, [] { Instance().RunCalls(); }, Qt::QueuedConnection);
    }

    // A call whose code runs an event loop (a dialog, a wait for another transfer) holds the
    // claim that keeps workers from posting; when that loop goes to look for events, the claim
    // is given up so that calls queued meanwhile get their wake-up.
    void HookNestedLoops(QCoreApplication* App) {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(App->thread());
        if (!dispatcher || Hooked == dispatcher)
            return;
        Hooked = dispatcher;
        const auto nested = [] { Instance().NestedLoop(); };
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, nested,
                         Qt::DirectConnection);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, nested,
                         Qt::DirectConnection);
    }

    // Main thread, from the event dispatcher.
    void NestedLoop() {
        if (RunDepth == 0)
            return;
        GaveUpAwake = true;
        Awake.store(false);
        if (Waiting.load() > 0 && !Awake.exchange(true)) {
            std::lock_guard post(PostMutex);
            PostWakeUp();
        }
    }

    void Push(SyncCall* Call) {
        std::lock_guard lock(Mutex);
        Call->FNext = nullptr;
        if (Last)
            Last->FNext = Call;
        else
            First = Call;
        Last = Call;
        Waiting.fetch_add(1);
    }

    SyncCall* Pop() {
        std::lock_guard lock(Mutex);
        SyncCall* call = First;
        if (!call)
            return nullptr;
        First = call->FNext;
        if (!First)
            Last = nullptr;
        Waiting.fetch_sub(1);
        return call;
    }

    // Main thread, on a wake-up.
    void RunCalls() {
        const auto sliceEnd = Clock::now() + SliceLength;
        unsigned ran = 0;
        for (;;) {
            SyncCall* call = Pop();
            if (!call) {
                // Give up the claim, then look once more: a worker that queued before it saw
                // the claim and posted nothing.
                Awake.store(false);
                if (Waiting.load() == 0 || Awake.exchange(true))
                    break;
                continue;
            }
            ++RunDepth;
            try {
                call->Run();
            } catch (...) {
                // The worker waits for the call to end, however it ends.
            }
            --RunDepth;
            if (RunDepth == 0 && GaveUpAwake) {
                // Running calls again: workers need not post.
                GaveUpAwake = false;
                Awake.store(true);
            }
            call->Complete();
            // The clock is read every few calls: reading it costs about as much as a call.
            if ((++ran & 15) == 0 && Clock::now() >= sliceEnd) {
                // Other events first; the claim stays with the wake-up posted for the rest.
                std::lock_guard post(PostMutex);
                PostWakeUp();
                return;
            }
        }
        std::lock_guard post(PostMutex);
    }
};

void SyncCall::CallOnMainThread() {
    SyncQueue& queue = SyncQueue::Instance();
    FState.store(Queued, std::memory_order_relaxed);
    queue.Push(this);
    // Read first: while the main thread runs calls the claim is set and stays unwritten.
    if (!queue.Awake.load() && !queue.Awake.exchange(true)) {
        std::lock_guard post(queue.PostMutex);
        queue.PostWakeUp();
    }
    for (;;) {
        std::uint32_t state = FState.load(std::memory_order_acquire);
        if (state == Done)
            return;
        if (state == Queued &&
            !FState.compare_exchange_strong(state, Sleeping, std::memory_order_acq_rel))
            continue;
        SleepWhile(FState, Sleeping);
    }
}

void SyncCall::Complete() {
    // The worker may run on and reuse this call as soon as the state says done; this object
    // stays alive, as only the main thread deletes workers.
    if (FState.exchange(Done, std::memory_order_acq_rel) == Sleeping)
        WakeSleeper(FState);
}
