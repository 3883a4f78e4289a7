#pragma once
// Starting a browser for a test: the child of both test drivers (Chromium over its DevTools
// pipe, Firefox over Marionette) is set up the same way.
#include <string>
#include <sys/types.h>
#include <vector>

namespace galvora_test {

// Starts Arguments[0] with Arguments in a process group of its own, away from the test's
// terminal (a group that touches it is stopped), killed when this process dies: standard input
// from /dev/null, output and errors into LogPath, Keep[i] as descriptor 3 + i and no other
// descriptor, every signal as by default. Environment: the child's whole environment; empty
// keeps this process's. The child's pid, or -1 when it could not be made.
pid_t StartBrowserChild(std::vector<std::string> Arguments, std::vector<std::string> Environment,
                        const std::string& LogPath, const std::vector<int>& Keep = {});

} // namespace galvora_test
