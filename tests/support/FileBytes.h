#pragma once
// A file's bytes in and out exactly as they are on disk, for tests that check what the program
// wrote or lay down what it will read.
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace galvora_test {

// The file's bytes, or nothing when it cannot be opened (absent, a folder's place...).
inline std::optional<std::string> FileContent(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's bytes; empty when it cannot be opened.
inline std::string ReadBytes(const std::string& Path) {
    return FileContent(Path).value_or(std::string());
}

// Replaces the file's bytes (creating it).
inline void WriteBytes(const std::string& Path, std::string_view Bytes) {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

} // namespace galvora_test
