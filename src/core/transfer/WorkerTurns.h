#pragma once
// Turns of the transfer workers of one host. A press starts every worker at once, but a host
// serves the program only a few connections at a time (http/HostSlots.h), so most of the
// workers would do nothing but wait for one. A worker that waits needs no thread: a host's
// first workers take a turn each and run, the others queue here without one, and the first in
// the queue runs, on the thread of the worker before it, when a running worker of the host has
// done with the network (WorkerCarrier.h). What that spares: docs/internals/transfer.md.
//
// A queued worker is started at once when it is cancelled, so that a cancel still ends it as
// soon as it is asked for.
#include <string>

class THTTPGetThread;

namespace WorkerTurns {

// Workers of one host that run at once: one for each of its connections (fewer for a host whose
// connections were halved, http::ConnectionsOf). A turn is passed on as soon as its worker is
// done with the network.
int TurnsPerHost();

// Main thread, as Worker is started: true when it has a turn and is to be started now; false
// when it was queued, to be run by the worker that passes its turn on.
bool Take(const std::string& Host, THTTPGetThread* Worker);
// A worker that has a turn and is done with the network (or could not run at all): the turn
// goes to the first worker queued for Host, which the caller runs; null when none waits.
THTTPGetThread* Pass(const std::string& Host);
// Main thread: takes a queued worker out of the queue; true when it was queued (it has no turn
// and the caller starts it); false when it had a turn or has been started by now.
bool Withdraw(const std::string& Host, THTTPGetThread* Worker);

} // namespace WorkerTurns
