// Address patterns: the text is read once into pieces (literal text, a range, a word list),
// the number of addresses is counted from the pieces, and only then are they made.
#include "text/AddressPattern.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace {

// A piece of the pattern: literal text, or one of several values in turn.
struct Piece {
    enum class Kind { Literal, Numbers, Letters, Words };
    Kind kind = Kind::Literal;
    std::string text;               // Literal
    std::vector<std::string> words; // Words
    std::uint64_t first = 0;        // Numbers and Letters (a letter's code)
    std::uint64_t step = 1;
    std::uint64_t count = 1;
    std::size_t width = 0; // Numbers: the first number's width

    std::string At(std::uint64_t Index) const {
        switch (kind) {
        case Kind::Literal:
            return text;
        case Kind::Words:
            return words[static_cast<std::size_t>(Index)];
        case Kind::Letters:
            return std::string(1, static_cast<char>(first + Index * step));
        case Kind::Numbers:
            break;
        }
        std::string number = std::to_string(first + Index * step);
        if (number.size() < width)
            number.insert(0, width - number.size(), '0');
        return number;
    }
};

// Where a pattern went wrong: the byte at which its "[" or "{" (or the offending one) stands.
struct PatternError {
    std::size_t at;
    std::string what;
};

// The column of byte At, in characters from 1 (UTF-8 continuation bytes do not count).
std::size_t ColumnOf(std::string_view Text, std::size_t At) {
    std::size_t column = 1;
    for (std::size_t i = 0; i < At && i < Text.size(); ++i)
        if ((static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80)
            ++column;
    return column;
}

bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}
bool IsLower(char C) {
    return C >= 'a' && C <= 'z';
}
bool IsUpper(char C) {
    return C >= 'A' && C <= 'Z';
}
bool IsLetter(char C) {
    return IsLower(C) || IsUpper(C);
}

// Characters that a backslash makes ordinary: outside a pattern the brackets and braces, inside
// a word list also the comma and the backslash.
bool EscapableOutside(char C) {
    return C == '[' || C == ']' || C == '{' || C == '}';
}
bool EscapableInWords(char C) {
    return EscapableOutside(C) || C == ',' || C == '\\';
}

// A "[" right after "//" opens an IPv6 host literal.
bool OpensHostLiteral(std::string_view Text, std::size_t At) {
    return At >= 2 && Text[At - 1] == '/' && Text[At - 2] == '/';
}

// Numbers above this are refused: their steps could not be added up without overflow.
constexpr std::uint64_t LargestNumber = 999999999999999999ull;

std::optional<std::uint64_t> ReadNumber(std::string_view Digits) {
    if (Digits.empty() || Digits.size() > 18)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : Digits) {
        if (!IsDigit(c))
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// The inside of "[...]": "1-30", "001-120", "a-z", with ":step" or not.
std::optional<std::string> ReadRange(std::string_view Inside, Piece& Out) {
    std::string_view stepText;
    bool hasStep = false;
    if (const std::size_t colon = Inside.find(':'); colon != std::string_view::npos) {
        stepText = Inside.substr(colon + 1);
        Inside = Inside.substr(0, colon);
        hasStep = true;
    }
    const std::size_t dash = Inside.find('-', 1);
    if (Inside.empty() || dash == std::string_view::npos)
        return "a range is written [first-last]";
    const std::string_view from = Inside.substr(0, dash);
    const std::string_view to = Inside.substr(dash + 1);
    if (from.empty() || to.empty())
        return "a range is written [first-last]";
    const bool fromLetter = from.size() == 1 && IsLetter(from[0]);
    const bool toLetter = to.size() == 1 && IsLetter(to[0]);
    const bool fromDigits = IsDigit(from[0]);
    const bool toDigits = IsDigit(to[0]);
    if ((fromLetter && toDigits) || (fromDigits && toLetter))
        return "range mixes letters and digits";
    if (hasStep) {
        const std::optional<std::uint64_t> step = ReadNumber(stepText);
        if (!step)
            return "a step is a number: [first-last:step]";
        if (*step == 0)
            return "step of 0";
        Out.step = *step;
    }
    std::uint64_t first = 0, last = 0;
    if (fromLetter && toLetter) {
        if (IsLower(from[0]) != IsLower(to[0]))
            return "range mixes lower and upper case letters";
        Out.kind = Piece::Kind::Letters;
        first = static_cast<unsigned char>(from[0]);
        last = static_cast<unsigned char>(to[0]);
    } else {
        const std::optional<std::uint64_t> a = ReadNumber(from);
        const std::optional<std::uint64_t> b = ReadNumber(to);
        const auto allDigits = [](std::string_view S) {
            for (const char c : S)
                if (!IsDigit(c))
                    return false;
            return true;
        };
        if (!allDigits(from) || !allDigits(to))
            return "a range is written [first-last]";
        if (!a || !b || *a > LargestNumber || *b > LargestNumber)
            return "number too large";
        Out.kind = Piece::Kind::Numbers;
        Out.width = from.size();
        first = *a;
        last = *b;
    }
    if (first > last)
        return "range goes backwards";
    Out.first = first;
    Out.count = (last - first) / Out.step + 1;
    return std::nullopt;
}

// Reads the pattern that opens at Text[At] ("[" or "{") into Out; returns the byte after it.
std::size_t ReadPattern(std::string_view Text, std::size_t At, Piece& Out,
                        std::optional<PatternError>& Error) {
    const char open = Text[At];
    const char close = open == '[' ? ']' : '}';
    std::string word;
    std::vector<std::string> words;
    std::size_t i = At + 1;
    for (; i < Text.size(); ++i) {
        const char c = Text[i];
        if (open == '{' && c == '\\' && i + 1 < Text.size() && EscapableInWords(Text[i + 1])) {
            word += Text[++i];
            continue;
        }
        if (c == close)
            break;
        if (c == '[' || c == '{') {
            Error = PatternError{i, "nested pattern"};
            return i;
        }
        if (open == '{' && c == ',') {
            words.push_back(std::move(word));
            word.clear();
            continue;
        }
        word += c;
    }
    if (i >= Text.size()) {
        Error = PatternError{At, std::string("unclosed ") + open};
        return i;
    }
    if (open == '[') {
        if (std::optional<std::string> wrong = ReadRange(word, Out))
            Error = PatternError{At, std::move(*wrong)};
        return i + 1;
    }
    if (words.empty() && word.empty()) {
        Error = PatternError{At, "empty list {}"};
        return i + 1;
    }
    words.push_back(std::move(word));
    Out.kind = Piece::Kind::Words;
    Out.count = words.size();
    Out.words = std::move(words);
    return i + 1;
}

// The pieces of Text, literal runs joined.
std::vector<Piece> ReadPieces(std::string_view Text, std::optional<PatternError>& Error) {
    std::vector<Piece> pieces;
    const auto literal = [&]() -> std::string& {
        if (pieces.empty() || pieces.back().kind != Piece::Kind::Literal)
            pieces.emplace_back();
        return pieces.back().text;
    };
    std::size_t i = 0;
    while (i < Text.size() && !Error) {
        const char c = Text[i];
        if (c == '\\' && i + 1 < Text.size() && EscapableOutside(Text[i + 1])) {
            literal() += Text[i + 1];
            i += 2;
        } else if (c == '[' && OpensHostLiteral(Text, i)) {
            const std::size_t end = Text.find(']', i);
            const std::size_t stop = end == std::string_view::npos ? Text.size() : end + 1;
            literal() += Text.substr(i, stop - i);
            i = stop;
        } else if (c == '[' || c == '{') {
            Piece piece;
            i = ReadPattern(Text, i, piece, Error);
            pieces.push_back(std::move(piece));
        } else {
            literal() += c;
            ++i;
        }
    }
    return pieces;
}

// The number of addresses, or nullopt when it passes Limit (also when it would overflow).
std::optional<std::uint64_t> CountAddresses(const std::vector<Piece>& Pieces, std::size_t Limit) {
    std::uint64_t total = 1;
    for (const Piece& piece : Pieces) {
        if (piece.count != 0 && total > std::numeric_limits<std::uint64_t>::max() / piece.count)
            return std::nullopt;
        total *= piece.count;
        if (total > Limit)
            return std::nullopt;
    }
    return total;
}

} // namespace

Result<std::vector<std::string>> ExpandAddressPattern(std::string_view Text, std::size_t Limit,
                                                      Globbing Mode) {
    using Out = Result<std::vector<std::string>>;
    if (Mode == Globbing::Off)
        return Out::Success({std::string(Text)});
    std::optional<PatternError> error;
    const std::vector<Piece> pieces = ReadPieces(Text, error);
    if (error)
        return Out::Failure("bad pattern at column " + std::to_string(ColumnOf(Text, error->at)) +
                            ": " + error->what);
    const std::optional<std::uint64_t> total = CountAddresses(pieces, Limit);
    if (!total)
        return Out::Failure("the pattern gives more than " + std::to_string(Limit) + " addresses");

    // An odometer over the pieces: the rightmost turns fastest.
    std::vector<std::string> addresses;
    addresses.reserve(static_cast<std::size_t>(*total));
    std::vector<std::uint64_t> index(pieces.size(), 0);
    for (std::uint64_t n = 0; n < *total; ++n) {
        std::string address;
        for (std::size_t p = 0; p < pieces.size(); ++p)
            address += pieces[p].At(index[p]);
        addresses.push_back(std::move(address));
        for (std::size_t p = pieces.size(); p-- > 0;) {
            if (++index[p] < pieces[p].count)
                break;
            index[p] = 0;
        }
    }
    return Out::Success(std::move(addresses));
}

bool HasAddressPattern(std::string_view Text) {
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\\' && i + 1 < Text.size() && EscapableOutside(Text[i + 1]))
            ++i;
        else if (c == '{' || (c == '[' && !OpensHostLiteral(Text, i)))
            return true;
    }
    return false;
}
