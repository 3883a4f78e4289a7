#include "handoff/Caller.h"

#include "handoff/ExtensionIdentity.h"

namespace handoff {

const char* ExtensionOrigin() {
    return GalvoraExtensionOrigin;
}

const char* FirefoxAddonId() {
    return GalvoraFirefoxId;
}

const char* HostName() {
    return GalvoraHostName;
}

Result<void> CheckCaller(const std::vector<std::string>& Arguments) {
    if (Arguments.empty())
        return Result<void>::Failure("no caller named: the host is started by a browser");
    // Chromium: the origin first, exactly; a different extension, or one without the final
    // slash, is not ours.
    const std::string& first = Arguments.front();
    if (first == ExtensionOrigin())
        return Result<void>::Success();
    if (first.starts_with("chrome-extension://"))
        return Result<void>::Failure("called by " + first + ", not by the Galvora extension");
    // Firefox: the manifest's path, then the add-on's id.
    if (Arguments.size() >= 2) {
        if (Arguments[1] == FirefoxAddonId())
            return Result<void>::Success();
        return Result<void>::Failure("called by " + Arguments[1] +
                                     ", not by the Galvora extension");
    }
    return Result<void>::Failure("called by " + first + ", not by the Galvora extension");
}

} // namespace handoff
