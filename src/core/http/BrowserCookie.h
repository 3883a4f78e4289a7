#pragma once
// One cookie as a browser holds it, handed over with the pictures of a page the user is logged
// into. Such cookies live in memory only: they are sent to the hosts and paths they belong to
// and never written to a file or a log.
#include <cstdint>
#include <string>
#include <vector>

namespace http {

struct BrowserCookie {
    std::string Name;
    std::string Value;
    // The host it was set for; with HostOnly false, also every host below it (a leading dot,
    // as some browsers write it, means the same).
    std::string Domain;
    bool HostOnly = false;
    std::string Path = "/";
    bool Secure = false;
    bool HttpOnly = false;
    // Seconds since 1970 when it expires; 0: it ends with the browser's session.
    std::int64_t Expires = 0;
};

using BrowserCookies = std::vector<BrowserCookie>;

} // namespace http
