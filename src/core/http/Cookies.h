#pragma once
// Cookies a user hands in: a cookies file in the Netscape format (what browser export
// extensions write, and what curl -b and wget --load-cookies read), sent with the requests of
// the whole process by libcurl's own cookie rules (domain, path, secure, expiry), so a cookie
// goes only to the hosts and paths it was set for. Cookies that responses set are kept for the
// rest of the process, as a browser keeps them; the file is read, never written.
#include "text/Result.h"

#include <cstddef>
#include <string>

namespace http {

// What a cookies file holds, in a user's words, for a message about one that holds no cookie.
inline constexpr const char* CookieFileFormat =
    "a Netscape cookies file, as curl -b and wget --load-cookies read it, holds one cookie a "
    "line: domain, TRUE or FALSE for its subdomains, path, TRUE or FALSE for secure "
    "connections only, expiry in seconds since 1970 (0: none), name and value, separated by "
    "tabs";

// Puts the cookies of File into the cookie store that every request of the process shares,
// and gives how many there are: the lines libcurl takes as cookies (the Netscape format, also
// with "#HttpOnly_" in front, and "Set-Cookie:" header lines), expired ones left out. A file
// without any is not used (0, nothing shared): it would only show as refusals later. Call it
// before the first request: libcurl lets a share take on cookies only while no handle uses it.
// Fails when the file cannot be read ("cannot read the cookies FILE: REASON").
Result<std::size_t> UseCookieFile(const std::string& File);

// True once UseCookieFile has put cookies in: every request then takes part in the shared
// store.
bool CookiesInUse();

} // namespace http
