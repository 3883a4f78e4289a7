#pragma once
// The blacklist file: one address per line, every line ended by CR LF, no header, no byte-order
// mark; an empty list is a file of 0 bytes. Entries are byte strings and are written back
// exactly as they were read, whatever their encoding.
#include <string>
#include <string_view>
#include <vector>

// Splits the file's bytes into entries: a line ends at CR LF, at a lone CR or at a lone LF; a
// last line without a break is still an entry; an empty line is an empty entry. Everything from
// the first NUL byte on is ignored.
std::vector<std::string> ParseBlacklist(std::string_view Bytes);
// The bytes of the file for these entries: each one followed by CR LF.
std::string FormatBlacklist(const std::vector<std::string>& Entries);

struct BlacklistRead {
    enum class State {
        Missing,   // no file of that name: the list is empty and the first save creates it
        Loaded,    // read in full
        Unreadable // there is something of that name, but it could not be read
    };
    State Status = State::Missing;
    std::vector<std::string> Entries;
};

// Reads the blacklist file at Path (a file name in the locale's encoding). Never throws on a
// file-system error; tells apart a missing file from one that could not be read, because the
// latter must not be written over.
BlacklistRead ReadBlacklistFile(const std::string& Path);

// Replaces the file at Path by the entries. The new content goes into a temporary file in the
// same folder, which is flushed and then renamed over the old one, so a failed or interrupted
// save leaves the previous file whole. In a folder that refuses new files, an existing file is
// written in place instead. Throws std::runtime_error whose text names the full path and the
// reason.
void WriteBlacklistFile(const std::string& Path, const std::vector<std::string>& Entries);

// The error text for a save that was refused or failed.
std::string BlacklistSaveError(const std::string& Path, const std::string& Reason);
