#pragma once
// Small text helpers shared by every part of the program. Texts are byte strings; only the
// ASCII letters A-Z and a-z ever change case, every other byte (also inside a double-byte
// character) stays as it is.
#include <cstdint>
#include <string>
#include <string_view>

// The first N bytes of S, or all of S when it is shorter.
std::string LeftPart(std::string_view S, std::uint16_t N);
// The last N bytes of S, or all of S when it is shorter.
std::string RightPart(std::string_view S, std::uint16_t N);
// The part of S after its last "/": empty when S ends with "/", S itself when it has none.
std::string UrlLastSegment(std::string_view S);

// C turned from "A" to "Z" into "a" to "z"; every other byte as it is. Inline: the type filter
// and the case-free comparisons call it for every byte of long lists.
inline char LowerAsciiChar(char C) {
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + ('a' - 'A')) : C;
}
// S with the bytes "A" to "Z" turned into "a" to "z".
std::string LowerAscii(std::string_view S);
void LowerAsciiInPlace(std::string& S);
// Equality without regard to case: the ASCII letters fold together, other bytes must be equal.
bool SameText(std::string_view A, std::string_view B);
// A key that is equal for two texts exactly when SameText holds for them; for hashing.
inline std::string CaseFreeKey(std::string_view S) {
    return LowerAscii(S);
}

// Path without its final "/"s; the root "/" stays as it is.
std::string WithoutTrailingSlashes(std::string Path);

// True for an address that may be handed to the web browser: it begins with "http://" or
// "https://" (any letter case). Anything else (a file path, a command, another scheme) is not
// opened.
bool IsWebAddress(std::string_view S);
