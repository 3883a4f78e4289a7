/*
 * Fetches a page with its header text in front, splits the two at the first blank line and accepts
 * the body only for a 2xx status; otherwise Reason says why.
 */
#include "PageLoad.h"

#include "GetLinks.h"

#include <string_view>

PageLoad LoadPage(const std::string& Address) {
    PageLoad page;
    // With the header text in front, an answered request never leaves the content empty.
    std::string content;
    GetUrlContent(Address, true, content);
    if (content.empty()) {
        page.Reason = "no answer from the server";
        return page;
    }
    const std::size_t crlf = content.find("\r\n\r\n");
    const std::size_t lf = content.find("\n\n");
    // The earlier blank line wins, so one inside the body is not taken for the header's end. In
    // "H\r\n\r\nB" crlf is 1 and the body starts at 5; with no blank line the text is empty.
    std::size_t bodyStart = content.size();
    if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf))
        bodyStart = crlf + 4;
    else if (lf != std::string::npos)
        bodyStart = lf + 2;
    // "HTTP/1.1 404 Not Found"
    const std::string_view statusLine =
        std::string_view(content).substr(0, content.find_first_of("\r\n"));
    const std::size_t blank = statusLine.find(' ');
    if (blank != std::string_view::npos)
        for (std::size_t i = blank + 1; i < statusLine.size() && i < blank + 4; ++i) {
            const char c = statusLine[i];
            if (c < '0' || c > '9')
                break;
            page.Status = page.Status * 10 + (c - '0');
        }
    // Anything else, a 304 included, leaves Text unfilled and puts the whole status line into
    // Reason.
    if (page.Status < 200 || page.Status > 299) {
        page.Reason = "the server answered " + std::string(statusLine);
        return page;
    }
    page.Loaded = true;
    page.Text = content.substr(bodyStart);
    return page;
}
