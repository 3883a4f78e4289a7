#pragma once
// The head of an HTTP response as libcurl hands it over, one line at a time, and the one rule
// for which heads are only a step on the way to the answer.
//
// Redirects: the layer follows a response as libcurl does, so that what the caller sees and
// what libcurl does can never disagree: every 3xx status (300 to 399, 304 included) whose
// Location field holds a value is followed, up to 20 times, to http and https addresses only.
// A 3xx without a Location (or with an empty one) is the answer itself. Informational answers
// (1xx) are passed over as well.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// The status line and header fields of one response.
struct ResponseHead {
    int Status = 0;
    std::vector<std::pair<std::string, std::string>> Fields; // name, value without outer blanks
    std::string Text; // the head as received: status line, field lines, the blank line
    // The value of the first field of that name (letter case ignored); nullptr when absent.
    const std::string* Find(std::string_view Name) const;
};

// The three-digit status of a status line such as "HTTP/1.1 200 OK" or "HTTP/2 404"; 0 when it
// names none.
int StatusOf(std::string_view StatusLine);

// True when the layer goes on past this head to the address in its Location field.
bool IsFollowedRedirect(const ResponseHead& Head);
// True for a head that is not the answer: an informational one or a followed redirect.
bool IsPassedOver(const ResponseHead& Head);

// A decimal number with an optional sign and nothing else around it; nullopt when the text is
// not one or the value does not fit.
std::optional<long long> ParseDecimal(std::string_view Text);

// Builds heads from the header lines of a transfer. Lines of a new status line start a new head;
// Take says when the one being built is complete.
class HeadReader {
public:
    // Takes one line with its line break; true when it was the blank line that ends a head.
    bool Take(std::string_view Line);
    ResponseHead& Head() { return FHead; }
    const ResponseHead& Head() const { return FHead; }
    bool Complete() const { return FComplete; }

private:
    ResponseHead FHead;
    bool FComplete = false;
};

} // namespace http
