#pragma once
// The pictures kept so far, found again by their bytes: a file whose content equals a kept
// one is a duplicate, whatever its name. Two files can only be equal when their sizes are, so a
// file is hashed (SHA-256) only once another of its size has been kept, and each file at most
// once; a folder of thousands of pictures of different sizes costs a directory listing.
// Paths are byte paths.
#include "text/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class KeptPictures {
public:
    // Keeps every whole file of Folder ("": the current one): a file with a resume journal beside
    // it ("name.log") is cut and is not kept, nor is the journal. Sub-folders are not looked into.
    Result<void> AddFolder(const std::string& Folder);

    // The name (without folder) of a kept file whose bytes equal those of File; nullopt when
    // there is none. File itself never counts as its own duplicate.
    Result<std::optional<std::string>> SameAs(const std::string& File);

    // Keeps File (once) as a picture later ones are compared with.
    Result<void> Keep(const std::string& File);

    // The SHA-256 of a file's content, as 32 bytes.
    static Result<std::string> ContentHash(const std::string& File);

private:
    struct Entry {
        std::string Path;
        std::string Hash; // empty until it is needed
    };
    Result<void> Add(const std::string& Path, std::int64_t Size);
    std::unordered_map<std::int64_t, std::vector<Entry>> FBySize;
    std::unordered_map<std::string, std::int64_t> FKept; // path -> size, each path once
};
