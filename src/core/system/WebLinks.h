#pragma once
// The addresses of the maker's pages that the window opens in the browser. Each carries the
// product code and the version text, appended as it is (no separator, no escaping).
#include <string>
#include <string_view>

// The maker's web site (about page, online edition) and its forum (feedback).
inline constexpr std::string_view WebSiteHost = "www.norvale.example";
inline constexpr std::string_view ForumHost = "bbs.norvale.example";

std::string AboutAddress(std::string_view Version);
std::string FeedbackAddress(std::string_view Version);
std::string OnlineEditionAddress(std::string_view Version);
