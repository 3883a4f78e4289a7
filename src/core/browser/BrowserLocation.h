#pragma once
// Which browser renders pages: the one the user names in $GALVORA_BROWSER (a path, or a name
// looked up on PATH), else the first of chromium, chromium-browser and google-chrome on PATH.
// The system's browser is used rather than an engine of our own, because it gets the system's
// security updates.
#include "text/Result.h"

#include <string>

// The Debian package to install when no browser is found; the messages name it.
inline constexpr const char* BrowserPackage = "chromium";

// The absolute path of the browser to start, or why there is none ("no browser found: install
// the package chromium (or name one in GALVORA_BROWSER)", "GALVORA_BROWSER: no program
// /opt/x/chrome; install the package chromium or name another").
Result<std::string> FindBrowser();
