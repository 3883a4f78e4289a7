#pragma once
// The encoding a page declares for its text. It decides how the page's addresses that are not
// UTF-8 are shown and how their files are named (see ShownText); the bytes themselves are never
// converted.
#include <string>
#include <string_view>

// The encoding declared by a response: the charset parameter of its Content-Type header value
// when Qt knows that encoding, else the page's own <meta charset> or <meta http-equiv=
// "Content-Type"> among the first 1024 bytes of Body (a byte-order mark before either). The
// result is Qt's name for it ("GBK"); "UTF-8" when nothing known is declared, which shows
// bytes that are not UTF-8 by the fallback of ShownText.
std::string DeclaredCharset(std::string_view ContentType, std::string_view Body);

// The charset parameter of a Content-Type value, quotes taken off; empty when there is none.
std::string CharsetParameter(std::string_view ContentType);
