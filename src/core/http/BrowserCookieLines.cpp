/*
 * Turns a browser's cookie into one tab-separated line, in two steps: BrowserCookieFault has to
 * come back empty first, because BrowserCookieLine writes the fields without checking them. Both
 * strip the domain's leading dots in the same way, so the domain that was checked is the one
 * written.
 */
#include "http/BrowserCookieLines.h"

#include <string_view>

namespace http {

namespace {

bool BreaksLine(std::string_view Field) {
    // The length 4 keeps the NUL in the set: a view made from the bare literal would end before
    // it.
    return Field.find_first_of(std::string_view("\r\n\t\0", 4)) != std::string_view::npos;
}

} // namespace

std::string BrowserCookieFault(const BrowserCookie& Cookie) {
    const std::pair<const char*, const std::string*> fields[] = {{"name", &Cookie.Name},
                                                                 {"value", &Cookie.Value},
                                                                 {"domain", &Cookie.Domain},
                                                                 {"path", &Cookie.Path}};
    for (const auto& [name, field] : fields)
        if (BreaksLine(*field))
            return std::string("the ") + name + " holds a line break, tab or NUL";
    std::string_view domain = Cookie.Domain;
    while (!domain.empty() && domain.front() == '.')
        domain.remove_prefix(1);
    // A domain of dots alone, such as "..", is refused here too.
    if (domain.empty())
        return "the domain is empty";
    // A line whose domain begins with "#" is a comment to libcurl.
    if (domain.front() == '#')
        return "the domain begins with #";
    return {};
}

std::string BrowserCookieLine(const BrowserCookie& Cookie) {
    std::string_view domain = Cookie.Domain;
    while (!domain.empty() && domain.front() == '.')
        domain.remove_prefix(1);
    std::string line;
    if (Cookie.HttpOnly)
        line += "#HttpOnly_";
    // The dots are gone by now, so "example.com" and ".example.com" both become ".example.com",
    // while a host-only cookie gets no dot.
    if (!Cookie.HostOnly)
        line += '.';
    line += domain;
    line += Cookie.HostOnly ? "\tFALSE\t" : "\tTRUE\t";
    line += Cookie.Path.empty() ? std::string("/") : Cookie.Path;
    line += Cookie.Secure ? "\tTRUE\t" : "\tFALSE\t";
    // Long expired, not a session cookie.
    line += std::to_string(Cookie.Expires < 0 ? 1 : Cookie.Expires);
    line += '\t';
    line += Cookie.Name;
    line += '\t';
    line += Cookie.Value;
    return line;
}

} // namespace http
