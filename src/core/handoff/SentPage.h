#pragma once
// What a browser sends to the program: a page the user looks at, logged in, with its pictures
// and the cookies that open them. The message is checked as data from outside: anything out of
// shape is refused as a whole, with its reason, and nothing of it is handed on.
#include "http/BrowserCookie.h"
#include "text/Result.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace handoff {

// The longest address taken (8 KiB), and the most pictures in one message.
inline constexpr std::size_t MaxAddressBytes = 8 * 1024;
inline constexpr std::size_t MaxPictures = 100000;

enum class SentKind {
    Page,    // the pictures the browser found on the page
    Picture, // one picture of the page
    Link,    // a linked page, for the window to acquire itself
};

struct SentPage {
    SentKind Kind = SentKind::Page;
    std::string Page; // for Link: the linked page
    std::string Title;
    std::string Referer;   // what the page's pictures are asked with; empty: none
    std::string UserAgent; // the browser's
    std::vector<std::string> Pictures;
    // Shared by every picture of the message, never copied per picture.
    std::shared_ptr<const http::BrowserCookies> Cookies;
};

// Reads Json as a message: an object with "kind" ("page", "picture" or "link"), "page",
// "title", "referer", "userAgent", "pictures" (strings) and "cookies" (objects with "name",
// "value", "domain", "hostOnly", "path", "secure", "httpOnly", "expires"). Every field must be
// there with its type; the page, the Referer when given and every picture must be http or https
// addresses of at most MaxAddressBytes without control characters, at most MaxPictures of
// them; no cookie field may break its line (http::BrowserCookieFault). The reason names the
// field ("field \"pictures\" is missing", "picture 3 is not an http or https address").
Result<SentPage> ReadSentPage(std::string_view Json);

// The answers to a message: {"ok":true,"count":N} and {"ok":false,"error":"..."}.
std::string SuccessReply(std::size_t Count);
std::string RefusalReply(std::string_view Reason);
// An answer read back: the count, or the error it carries (or why it is no answer).
Result<std::size_t> ReadReply(std::string_view Json);

} // namespace handoff
