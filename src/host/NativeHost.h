#pragma once
// The native messaging host: between a browser's extension and the running window. It reads the
// browser's one message from its standard input, checks who called it and what came, hands the
// message to the window over the local socket (starting a window when none runs) and writes the
// one answer to its standard output, which the browser reads as frames: nothing else ever goes
// there. Diagnostics go to standard error.
#include "text/Result.h"

#include <chrono>
#include <string>
#include <vector>

struct NativeHostSettings {
    std::vector<std::string> Arguments; // after the program's name
    int Input = 0;                      // the browser's frames
    int Output = 1;                     // the answer's frame
    // The folder of the window's socket (InstanceLockFolder()).
    std::string RuntimeFolder;
    // The window's program, started when no window runs: `galvora` beside this program, else
    // on PATH. Empty: none was found.
    std::string WindowProgram;
    // How long a window just started may take to listen.
    std::chrono::milliseconds StartWait{10000};
    // How long the window may take to answer.
    std::chrono::milliseconds AnswerWait{30000};
};

// The window's program for a host that lies in HostFolder.
std::string FindWindowProgram(const std::string& HostFolder);

// The whole run: the answer's JSON as written ({"ok":true,"count":N} or
// {"ok":false,"error":"..."}); Ok() only when the window took the message.
Result<std::string> RunNativeHost(const NativeHostSettings& Settings);
