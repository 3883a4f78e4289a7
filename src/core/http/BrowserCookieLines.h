#pragma once
// Browser cookies as libcurl's cookie engine takes them: one Netscape cookies-file line per
// cookie, handed to a request's own handle (CURLOPT_COOKIELIST), so that libcurl's rules of
// domain, path, secure and expiry decide which of them a request carries.
#include "http/BrowserCookie.h"

#include <string>

namespace http {

// Why Cookie cannot become a line, in a user's words ("the name holds a line break, tab or
// NUL"); empty when it can. A line break or tab in a field would end the line or the field
// early and so make a cookie of the sender's choosing; a cookie needs a domain.
std::string BrowserCookieFault(const BrowserCookie& Cookie);

// The Netscape line of a cookie without fault: "#HttpOnly_" for an HttpOnly one, the domain
// (with a leading dot when it also covers the hosts below it), TRUE or FALSE for those hosts,
// the path, TRUE or FALSE for secure connections only, the expiry (0: the session), name and
// value, separated by tabs.
std::string BrowserCookieLine(const BrowserCookie& Cookie);

} // namespace http
