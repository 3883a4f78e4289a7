/*
 * Cuts, folds and compares byte strings; LowerAscii and SameText both fold through LowerAsciiChar,
 * so they agree on which texts match.
 */
#include "text/TextParts.h"

#include <algorithm>

std::string LeftPart(std::string_view S, std::uint16_t N) {
    return std::string(S.substr(0, std::min<std::size_t>(N, S.size())));
}

std::string RightPart(std::string_view S, std::uint16_t N) {
    if (S.size() <= N)
        return std::string(S);
    // The early return keeps this subtraction from wrapping: "abcdef" with N = 4 starts at 2.
    return std::string(S.substr(S.size() - N));
}

std::string UrlLastSegment(std::string_view S) {
    const auto slash = S.rfind('/');
    if (slash == std::string_view::npos)
        return std::string(S);
    // After a final "/" this start equals the size, which substr still accepts.
    return std::string(S.substr(slash + 1));
}

void LowerAsciiInPlace(std::string& S) {
    for (char& c : S)
        c = LowerAsciiChar(c);
}

std::string LowerAscii(std::string_view S) {
    std::string result(S);
    LowerAsciiInPlace(result);
    return result;
}

bool SameText(std::string_view A, std::string_view B) {
    if (A.size() != B.size())
        return false;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (LowerAsciiChar(A[i]) != LowerAsciiChar(B[i]))
            return false;
    return true;
}

std::string WithoutTrailingSlashes(std::string Path) {
    // The size test also keeps back() off an empty text; "//" ends as "/".
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    return Path;
}

bool IsWebAddress(std::string_view S) {
    // An S shorter than the prefix fails SameText's size test.
    return SameText(LeftPart(S, 7), "http://") || SameText(LeftPart(S, 8), "https://");
}
