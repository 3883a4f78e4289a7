#include "curation/Blacklist.h"

#include "system/SafeSave.h"
#include "text/ByteString.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

std::vector<std::string> ParseBlacklist(std::string_view Bytes) {
    const auto nul = Bytes.find('\0');
    if (nul != std::string_view::npos)
        Bytes = Bytes.substr(0, nul);
    std::vector<std::string> entries;
    if (Bytes.empty())
        return entries;
    // One entry per line feed in the usual file: reserved, the entries are never moved.
    entries.reserve(static_cast<std::size_t>(std::count(Bytes.begin(), Bytes.end(), '\n')) + 1);
    // The next CR and the next LF are each looked for once and kept until passed: a search for
    // either byte at every position costs a call per byte of the file.
    const char* const begin = Bytes.data();
    const char* const end = begin + Bytes.size();
    const auto next = [end](const char* From, char Byte) {
        const void* found = std::memchr(From, Byte, static_cast<std::size_t>(end - From));
        return found ? static_cast<const char*>(found) : end;
    };
    const char* start = begin;
    const char* cr = next(start, '\r');
    const char* lf = next(start, '\n');
    while (start < end) {
        const char* const lineEnd = std::min(cr, lf);
        entries.emplace_back(start, static_cast<std::size_t>(lineEnd - start));
        if (lineEnd == end)
            break;
        start = lineEnd + 1;
        // CR LF is one break; LF CR are two.
        if (lineEnd == cr && start == lf)
            ++start;
        if (cr < start)
            cr = next(start, '\r');
        if (lf < start)
            lf = next(start, '\n');
    }
    return entries;
}

std::string FormatBlacklist(const std::vector<std::string>& Entries) {
    std::size_t total = 0;
    for (const auto& entry : Entries)
        total += entry.size() + 2;
    std::string bytes;
    bytes.reserve(total);
    for (const auto& entry : Entries) {
        bytes += entry;
        bytes += "\r\n";
    }
    return bytes;
}

BlacklistRead ReadBlacklistFile(const std::string& Path) {
    BlacklistRead result;
    // Not blocking: a named pipe of that name must not hold up the start.
    FileDescriptor file(::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) {
        // Only a file that is certainly not there may be created later; any other failure
        // (no permission, a loop of links, ...) means a file that may exist and was not read.
        result.Status =
            errno == ENOENT ? BlacklistRead::State::Missing : BlacklistRead::State::Unreadable;
        return result;
    }
    result.Status = BlacklistRead::State::Unreadable;
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return result;
    std::string bytes;
    if (info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return result;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    result.Entries = ParseBlacklist(bytes);
    result.Status = BlacklistRead::State::Loaded;
    return result;
}

std::string BlacklistSaveError(const std::string& Path, const std::string& Reason) {
    return "Cannot create file \"" + Path + "\". " + Reason;
}

void WriteBlacklistFile(const std::string& Path, const std::vector<std::string>& Entries) {
    const QString name = QtPath(Path);
    const std::string bytes = FormatBlacklist(Entries);
    Result<void> saved = SaveWholeFile(name, bytes);
    // A program folder that takes no new files may still hold a writable list: then it is
    // written in place, since it could not be saved at all otherwise.
    if (!saved.Ok() && FolderRefusesNewFiles(name) && QFileInfo::exists(name))
        saved = OverwriteInPlace(name, bytes);
    if (!saved.Ok())
        throw std::runtime_error(BlacklistSaveError(Path, saved.FailReason));
}
