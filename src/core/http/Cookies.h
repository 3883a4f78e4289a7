#pragma once
// Cookies a user hands in: a cookies file in the Netscape format (what browser export
// extensions write, and what curl -b and wget --load-cookies read), sent with the requests of
// the whole process by libcurl's own cookie rules (domain, path, secure, expiry), so a cookie
// goes only to the hosts and paths it was set for. Cookies that responses set are kept for the
// rest of the process, as a browser keeps them; the file is read, never written.
#include "text/Result.h"

#include <string>

namespace http {

// Puts the cookies of File into the cookie store that every request of the process shares.
// Call it before the first request: libcurl lets a share take on cookies only while no handle
// uses it. Fails when the file cannot be read ("cannot read the cookies FILE: REASON").
Result<void> UseCookieFile(const std::string& File);

// True once UseCookieFile has worked: every request then takes part in the shared store.
bool CookiesInUse();

} // namespace http
