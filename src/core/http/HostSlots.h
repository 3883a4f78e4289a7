#pragma once
// Connections per host, for the whole process. Every request of the program takes one of a
// host's few slots for as long as it runs, and the requests of all threads keep their
// connections alive in one shared cache (with the DNS answers and the TLS sessions), so a
// slot's next request goes out on the connection the previous one left open. A request that
// finds every slot of its host taken waits its turn (first come, first served); a cancel ends
// the wait at once. Why a limit, and why six: docs/internals/http.md.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

typedef void CURLSH;

namespace http {

constexpr int DefaultConnectionsPerHost = 6;

// The number of slots each host gets from now on; at least one. For benches and tests that
// compare limits; the program keeps the default.
void SetConnectionsPerHost(int Count);
int ConnectionsPerHost();

// Halves the connections of Host (a HostKey) for the rest of the process, down to one; returns
// what it has now. For a host that answered "429 Too Many Requests": it asks the program to
// slow down, and fewer requests at once is the one way to, whatever Retry-After says.
int HalveConnectionsOf(const std::string& Host);
// The connections Host gets: ConnectionsPerHost, or less once halved.
int ConnectionsOf(const std::string& Host);

// The least time from the start of one request to a host to the start of the next, for every
// host from now on (0: none, as the program keeps it unless asked). A request waits for it
// once it holds a slot of its host; a cancel ends the wait at once.
void SetRequestGap(std::chrono::milliseconds Gap);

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

// The places of each host, at most Limit of them taken at once, and the waiters that found none,
// first come first served. Both the connection slots and the turns of the transfer workers
// (WorkerTurns.h) keep their hosts this way; how a waiter waits is theirs. Not locked: the
// owner holds its lock around every call. A host is forgotten once it has neither a taken
// place nor a waiter, so the table stays as small as the hosts in use.
template <class Waiter> class HostQueues {
public:
    // W takes a place of Host at once (true) when one is free and nobody waits before it;
    // else it joins the end of the host's queue (false).
    bool TakeOrQueue(const std::string& Host, Waiter W, int Limit) {
        Entry& entry = FHosts[Host];
        if (entry.Queue.empty() && entry.InUse < Limit) {
            ++entry.InUse;
            return true;
        }
        entry.Queue.push_back(W);
        return false;
    }

    // The first waiter of Host, which now holds the place it waited for, when Host has a free
    // one; else Waiter{}.
    Waiter AdmitNext(const std::string& Host, int Limit) {
        const auto found = FHosts.find(Host);
        if (found == FHosts.end())
            return Waiter{};
        Entry& entry = found->second;
        if (entry.Queue.empty() || entry.InUse >= Limit) {
            ForgetIfIdle(found);
            return Waiter{};
        }
        Waiter next = entry.Queue.front();
        entry.Queue.pop_front();
        ++entry.InUse;
        return next;
    }

    // Gives back a place that TakeOrQueue or AdmitNext handed out.
    void Release(const std::string& Host) {
        const auto found = FHosts.find(Host);
        if (found == FHosts.end())
            return;
        --found->second.InUse;
        ForgetIfIdle(found);
    }

    // Takes W out of the queue of Host; true when it was waiting there.
    bool Withdraw(const std::string& Host, Waiter W) {
        const auto found = FHosts.find(Host);
        if (found == FHosts.end())
            return false;
        std::deque<Waiter>& queue = found->second.Queue;
        const auto queued = std::find(queue.begin(), queue.end(), W);
        if (queued == queue.end())
            return false;
        queue.erase(queued);
        ForgetIfIdle(found);
        return true;
    }

    // Every host that holds a place or has a waiter.
    std::vector<std::string> Hosts() const {
        std::vector<std::string> hosts;
        hosts.reserve(FHosts.size());
        for (const auto& [host, entry] : FHosts)
            hosts.push_back(host);
        return hosts;
    }

private:
    struct Entry {
        int InUse = 0;
        std::deque<Waiter> Queue; // in order of arrival
    };
    using Table = std::map<std::string, Entry>;

    void ForgetIfIdle(typename Table::iterator Found) {
        if (Found->second.InUse == 0 && Found->second.Queue.empty())
            FHosts.erase(Found);
    }

    Table FHosts;
};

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
    // With a slot held: waits until the request gap (SetRequestGap) allows the host's next
    // request; false when Cancelled is or becomes true first.
    bool Pace(const std::atomic<bool>& Cancelled);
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
