/*
 * Builds a response head from header lines fed in one at a time, and answers questions about a
 * finished head. Each status line starts the head afresh, so after interim responses or redirects
 * only the latest one remains. The blank line completes it, and IsPassedOver then tells whether it
 * is an interim or redirect head rather than the final one.
 */
#include "http/ResponseHead.h"

#include "text/TextParts.h"

#include <charconv>

namespace http {

namespace {

std::string_view TrimBlanks(std::string_view S) {
    while (!S.empty() && (S.front() == ' ' || S.front() == '\t'))
        S.remove_prefix(1);
    while (!S.empty() &&
           (S.back() == ' ' || S.back() == '\t' || S.back() == '\r' || S.back() == '\n'))
        S.remove_suffix(1);
    return S;
}

} // namespace

// The first field of that name wins when it is repeated. The pointer refers into Fields, so it
// must not be kept once the head changes.
const std::string* ResponseHead::Find(std::string_view Name) const {
    for (const auto& [name, value] : Fields)
        if (SameText(name, Name))
            return &value;
    return nullptr;
}

int StatusOf(std::string_view StatusLine) {
    const std::size_t blank = StatusLine.find(' ');
    // Room for three characters after the blank: "HTTP/2 404" has it at 6 and needs a size of 10.
    if (blank == std::string_view::npos || StatusLine.size() < blank + 4)
        return 0;
    const std::string_view digits = StatusLine.substr(blank + 1, 3);
    int code = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    // Refuses "20x", where parsing stops early, and "-12", which from_chars would accept.
    if (error != std::errc() || end != digits.data() + digits.size() || code < 0)
        return 0;
    return code;
}

bool IsFollowedRedirect(const ResponseHead& Head) {
    if (Head.Status < 300 || Head.Status > 399)
        return false;
    // The range alone is not enough: a 304 without Location is a final response.
    const std::string* location = Head.Find("Location");
    return location && !location->empty();
}

bool IsPassedOver(const ResponseHead& Head) {
    return (Head.Status >= 100 && Head.Status < 200) || IsFollowedRedirect(Head);
}

std::optional<long long> ParseDecimal(std::string_view Text) {
    // from_chars takes a "-" but not a "+".
    if (Text.starts_with('+')) {
        Text.remove_prefix(1);
        // Without this check "+-5" would pass as -5.
        if (Text.starts_with('-') || Text.starts_with('+'))
            return std::nullopt;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    // Trailing characters and values too large for long long give nullopt, not a partial or
    // clamped number.
    if (Text.empty() || error != std::errc() || end != Text.data() + Text.size())
        return std::nullopt;
    return value;
}

bool HeadReader::Take(std::string_view Line) {
    if (Line.empty())
        return false;
    if (Line.starts_with("HTTP/")) {
        FHead = ResponseHead{};
        FComplete = false;
        FHead.Status = StatusOf(Line);
        FHead.Text.append(Line);
        return false;
    }
    FHead.Text.append(Line);
    if (Line == "\r\n" || Line == "\n") {
        FComplete = true;
        return true;
    }
    // Must come before the colon search, or a folded line containing ":" would become a field of
    // its own.
    if ((Line.front() == ' ' || Line.front() == '\t') && !FHead.Fields.empty()) {
        // A folded field goes on on this line.
        auto& value = FHead.Fields.back().second;
        value += ' ';
        value += TrimBlanks(Line);
        return false;
    }
    const auto colon = Line.find(':');
    if (colon != std::string_view::npos)
        FHead.Fields.emplace_back(std::string(TrimBlanks(Line.substr(0, colon))),
                                  std::string(TrimBlanks(Line.substr(colon + 1))));
    return false;
}

} // namespace http
