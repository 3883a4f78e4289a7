#pragma once
// One level of pages below a start page, as a mirroring tool follows them when told never to
// climb to the parent folder: for a thumbnail index whose pictures in full are each on a page of
// its own.
#include "acquire/PageLinks.h"

#include <string>
#include <string_view>
#include <vector>

// The pages among Links (the links of the page at StartAddress) worth following, in page order,
// each once (compared in NormalPageAddress's spelling): <a> and <area> links of the same
// scheme, host and port whose path lies in the start page's folder or below it (never the
// folder's parent, never another branch), that are not pictures, style sheets, fonts or
// scripts, and not the start page itself.
//
// Accept, when not empty, narrows them: a comma-separated list of names with "*" (any run of
// characters) and "?" (one character), compared without regard to ASCII case with the link's
// file name (the last non-empty segment of its path, without query: "*.html", "photo_*"), or
// with its whole path when the entry holds a "/" ("/album/*/view.php"). An entry without a
// wildcard is a file name ending ("html" takes "a.html", as the mirroring tool's accept list
// does).
std::vector<std::string> PagesToFollow(std::string_view StartAddress,
                                       const std::vector<PageLink>& Links,
                                       std::string_view Accept = {});

// Whether Address passes Accept, as above; an empty Accept passes every address.
bool AcceptedByPattern(std::string_view Address, std::string_view Accept);
