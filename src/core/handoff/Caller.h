#pragma once
// Who may start the native host: only the program's own browser extension. Chromium names the
// calling extension's origin as the host's first argument, Firefox the host manifest's path and
// then the add-on's id. The identities are the build's (cmake/ExtensionIdentity.cmake), the
// same the extension and its manifests are made with.
#include "text/Result.h"

#include <string>
#include <vector>

namespace handoff {

// "chrome-extension://<id>/", the one origin the host manifest allows.
const char* ExtensionOrigin();
// The add-on id of the extension in Firefox.
const char* FirefoxAddonId();
// The host's name, which its manifests are named after.
const char* HostName();

// Arguments: the host's command-line arguments after the program's name. Ok when they are
// Chromium's call from ExtensionOrigin() (any further argument, such as "--parent-window=N",
// is Chromium's own) or Firefox's from FirefoxAddonId(); else the reason ("called by
// chrome-extension://other/, not by the Galvora extension").
Result<void> CheckCaller(const std::vector<std::string>& Arguments);

} // namespace handoff
