#pragma once
// Connections per host, for the whole process. Every request of the program takes one of a
// host's few slots for as long as it runs, and the requests of all threads keep their
// connections alive in one shared cache (with the DNS answers and the TLS sessions), so a
// slot's next request goes out on the connection the previous one left open. A request that
// finds every slot of its host taken waits its turn (first come, first served); a cancel ends
// the wait at once. Why a limit, and why six: docs/internals/http.md.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

typedef void CURLSH;

namespace http {

constexpr int DefaultConnectionsPerHost = 6;

// The number of slots each host gets from now on; at least one. For benches and tests that
// compare limits; the program keeps the default.
void SetConnectionsPerHost(int Count);
int ConnectionsPerHost();

// The share that every easy handle of the program joins: connections, DNS answers and TLS
// sessions, guarded by locks of its own. Lives until the process ends.
CURLSH* SharedConnections();

// Held around the step of a request that picks its connection out of the shared cache (the
// first perform after the request is added). libcurl documents its shared connection cache as
// unsafe for threads that use it at the same moment: a lookup (which also closes connections
// found dead) runs in several locked steps, so two threads could both take or close one idle
// connection. One thread at a time does that step; it takes microseconds. Once picked, a
// connection belongs to its request alone until the request returns it. (A followed redirect
// picks its next connection later in the request, outside this lock; redirects of pictures
// are rare, and the per-step locks of the share still guard the cache itself.)
std::mutex& ConnectionPickLock();

// The host an address belongs to as far as the slots are concerned: scheme, host and port in
// lower case ("http://example.org:80"); empty when libcurl cannot read the address.
std::string HostKey(const std::string& Address);

// One request's place in the queue of its host. Belongs to one performing thread; Interrupt
// may be called from any thread.
class SlotWaiter {
public:
    SlotWaiter() = default;
    SlotWaiter(const SlotWaiter&) = delete;
    SlotWaiter& operator=(const SlotWaiter&) = delete;

    // Waits for a slot of Host. false (and no slot held) when Cancelled is or becomes true
    // before one is free. An empty Host takes no slot and always succeeds.
    bool Enter(const std::string& Host, const std::atomic<bool>& Cancelled);
    // Gives the slot taken by Enter to the next waiter of its host.
    void Leave();
    // Any thread: a waiting Enter looks at its cancel flag again.
    void Interrupt();

private:
    friend struct SlotTable;
    std::condition_variable FWake;
    bool FGranted = false; // guarded by the table's lock
    std::string FHost;     // held slot's host; empty when none is held
};

} // namespace http
