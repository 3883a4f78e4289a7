/*
 * Joins a fixed host, a path with its query and the caller's version text into a plain http
 * address, so version 1.2 gives a feedback address ending in "/?QZT1.2".
 */
#include "system/WebLinks.h"

namespace {
std::string Address(std::string_view Host, std::string_view PathAndQuery,
                    std::string_view Version) {
    std::string address = "http://";
    address += Host;
    address += PathAndQuery;
    address += Version;
    return address;
}
} // namespace

std::string AboutAddress(std::string_view Version) {
    return Address(WebSiteHost, "/?qq=QZT", Version);
}

std::string FeedbackAddress(std::string_view Version) {
    return Address(ForumHost, "/?QZT", Version);
}

std::string OnlineEditionAddress(std::string_view Version) {
    return Address(WebSiteHost, "/Tools/Pixhollow/?qq=QZT", Version);
}
