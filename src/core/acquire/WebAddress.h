#pragma once
// Addresses as browsers read them from a page, shared by the readers of this room: a value
// made absolute, the checks on its kind, and the one spelling the walk of an album compares.
#include <QUrl>
#include <string>
#include <string_view>

// The value Written of a page in the encoding Charset as QUrl takes it without guessing:
// surrounding blanks gone, tabs and line breaks inside dropped (browsers do the same), what
// stands before the query in UTF-8 and the query as the page wrote it, and every byte that may
// not stand in an address written as %XX.
QUrl UrlAsBrowsersSend(std::string_view Written, std::string_view Charset);

// An http or https address with a host.
bool IsWebUrl(const QUrl& Url);

// The same scheme, host and port (a missing port is the scheme's own).
bool SameSite(const QUrl& A, const QUrl& B);

// The path ends in the suffix of a picture (.jpg, .png, .webp, ...), without regard to case.
bool PathIsPicture(const QUrl& Url);
// The path ends in the suffix of a style sheet, a font or a script.
bool PathIsStyleOrFont(const QUrl& Url);

// Url fully encoded, without its fragment.
std::string EncodedAddress(const QUrl& Url);

// One spelling for addresses that name the same page: scheme and host in lower case, the
// scheme's own port left out, dot segments removed, an empty path written "/", no fragment.
// Empty for what is not a web address.
std::string NormalPageAddress(std::string_view Address);
