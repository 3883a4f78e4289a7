#pragma once
// Deep acquisition: the picture addresses of a page read with a real HTML5 parser, for pages
// whose pictures the plain scanner of GetLinks does not see (responsive candidates, lazy
// loading, thumbnail links, CSS backgrounds, share-card meta tags, short relative names).
//
// Taken, in page order:
//   <img> and <input type=image>: src, srcset and the lazy-loading attributes data-src,
//       data-original, data-lazy-src, data-srcset, data-lazy-srcset; <video poster>
//   <picture><source>: srcset, data-srcset
//   <a href> whose path ends in a picture suffix (.jpg, .png, .webp, ...)
//   url(...) in style attributes and <style> blocks (fonts and style sheets left out)
//   <meta> og:image, og:image:url, og:image:secure_url, twitter:image, twitter:image:src
// Every value is made absolute by the URL rules browsers use (the first <base href> honoured,
// dot segments removed); only http and https addresses are kept (script templates such as
// "pic_{width}.jpg" are not), each once (letter case
// ignored, the first spelling wins). The addresses come out fully percent-encoded, in the form
// browsers send: on a page in another encoding (Charset, as DeclaredCharset names it) what
// stands before the query is sent as UTF-8 and the query as the page wrote it; bytes that are
// not in the page's encoding reach the server as written.
#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> ExtractDeepImageLinks(std::string_view PageText,
                                               std::string_view PageAddress,
                                               std::string_view Charset = "UTF-8");
