#pragma once
// Progress reports that the main thread takes in one go: the pieces of a block, each written
// and reported one after another while their worker waits. Nothing else runs between those
// reports, no event and no painting, so a handler that only shows the latest report may show it
// once, as the batch ends, and the screen shows what it would have shown.
//
//   ReportBatch::Scope batch; for (each piece) { write it; report it; } ok = batch.Close();
//   // in a handler: keep the numbers, then
//   if (!ReportBatch::DeferToEnd(this, [this] { Show(); })) Show();
#include <functional>

namespace ReportBatch {

// Main thread: the reports made while a Scope is open form one batch. Scopes may nest (a handler
// that runs events); each one's end runs what was deferred until then.
class Scope {
public:
    Scope();
    // Closes the batch if Close was not called (on the way out of an error).
    ~Scope();
    // Ends the batch: runs what was deferred, in order. false when an action threw (the others
    // still run), as a report whose handler threw.
    bool Close();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    bool FOpen = true;
};

// Main thread. While a batch is open: Action is kept to run as the batch ends, once per Key (a
// later call with the same Key replaces the earlier Action), and true is returned. Otherwise
// false: nothing is kept, and the caller acts now.
bool DeferToEnd(const void* Key, std::function<void()> Action);

} // namespace ReportBatch
