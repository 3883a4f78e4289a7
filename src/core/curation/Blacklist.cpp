#include "curation/Blacklist.h"

#include "system/SafeSave.h"
#include "text/ByteString.h"

#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

std::vector<std::string> ParseBlacklist(std::string_view Bytes) {
    const auto nul = Bytes.find('\0');
    if (nul != std::string_view::npos)
        Bytes = Bytes.substr(0, nul);
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < Bytes.size()) {
        const auto end = Bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            entries.emplace_back(Bytes.substr(start));
            break;
        }
        entries.emplace_back(Bytes.substr(start, end - start));
        start = end + 1;
        // CR LF is one break; LF CR are two.
        if (Bytes[end] == '\r' && start < Bytes.size() && Bytes[start] == '\n')
            ++start;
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
