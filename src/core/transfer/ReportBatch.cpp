#include "transfer/ReportBatch.h"

#include <utility>
#include <vector>

namespace ReportBatch {

namespace {

struct Deferred {
    const void* Key;
    std::function<void()> Action;
};

// Main thread only.
int Depth = 0;
std::vector<Deferred> Pending;

} // namespace

Scope::Scope() {
    ++Depth;
}

Scope::~Scope() {
    if (FOpen)
        (void)Close(); // already failing: whatever the display does now changes nothing
}

bool Scope::Close() {
    if (!FOpen)
        return true;
    FOpen = false;
    --Depth;
    // Taken out first: an action may report again (it then acts at once, or defers to an
    // enclosing batch).
    std::vector<Deferred> due;
    due.swap(Pending);
    bool ok = true;
    for (Deferred& deferred : due) {
        try {
            deferred.Action();
        } catch (...) {
            ok = false;
        }
    }
    return ok;
}

bool DeferToEnd(const void* Key, std::function<void()> Action) {
    if (Depth == 0)
        return false;
    for (Deferred& deferred : Pending)
        if (deferred.Key == Key) {
            deferred.Action = std::move(Action);
            return true;
        }
    Pending.push_back({Key, std::move(Action)});
    return true;
}

} // namespace ReportBatch
