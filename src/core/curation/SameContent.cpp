/*
 * Detects duplicate files by content, comparing sizes first and SHA-256 digests second. Files
 * enter through a folder scan or one at a time, and both routes end in Add, which records the path
 * in FKept and an entry without a digest under its size in FBySize. SameAs looks only at entries
 * of the same size and fills in their digests as it goes, so later calls reuse them. A lookup does
 * not keep the file it asks about; that takes a separate Keep.
 */
#include "curation/SameContent.h"

#include "text/ByteString.h"
#include "text/TextParts.h"

#include <QCryptographicHash>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// The size of a regular file; nullopt for anything else.
std::optional<std::int64_t> RegularFileSize(const std::string& Path) {
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file counts as one and gives the size of
    // its target.
    if (::stat(Path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(status.st_size);
}

bool EndsWith(const std::string& Text, std::string_view Tail) {
    return Text.size() >= Tail.size() &&
           Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) == 0;
}

} // namespace

Result<std::string> KeptPictures::ContentHash(const std::string& File) {
    QFile file(QtPath(File));
    if (!file.open(QIODevice::ReadOnly))
        return Result<std::string>::Failure("cannot read " + File + ": " +
                                            file.errorString().toStdString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads from the open file until its end, so the whole picture need not be held in memory at
    // once.
    if (!hash.addData(&file))
        return Result<std::string>::Failure("cannot read " + File + ": " +
                                            file.errorString().toStdString());
    const QByteArray digest = hash.result();
    return Result<std::string>::Success(std::string(digest.constData(), digest.size()));
}

Result<void> KeptPictures::AddFolder(const std::string& Folder) {
    DIR* dir = ::opendir(Folder.empty() ? "." : Folder.c_str());
    if (!dir)
        return {"cannot list " + Folder + ": " + std::strerror(errno), errno};
    // The names are collected first so that the directory handle is closed before the loop below,
    // which can return early.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    // Named as the targets in it are: "" is the current folder.
    const std::string prefix = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
    for (const std::string& name : names) {
        // With "a.jpg" and "a.jpg.log" present, the journal is dropped because cutting its last 4
        // characters leaves a regular file, and "a.jpg" because its journal exists. A lone
        // "notes.log" is kept.
        const std::string path = prefix + name;
        // A journal, or a file whose journal says it is cut.
        if ((EndsWith(name, ".log") && RegularFileSize(path.substr(0, path.size() - 4))) ||
            RegularFileSize(path + ".log"))
            continue;
        if (const std::optional<std::int64_t> size = RegularFileSize(path))
            if (Result<void> added = Add(path, *size); !added.Ok())
                return added;
    }
    return {};
}

Result<void> KeptPictures::Add(const std::string& Path, std::int64_t Size) {
    // A path already present keeps its first size and entry. Paths are compared as spelled, so
    // "a.jpg" and "./a.jpg" would be two entries.
    if (!FKept.try_emplace(Path, Size).second)
        return {};
    FBySize[Size].push_back({Path, {}});
    return {};
}

Result<void> KeptPictures::Keep(const std::string& File) {
    const std::optional<std::int64_t> size = RegularFileSize(File);
    if (!size)
        return {"cannot read " + File + ": " + std::strerror(ENOENT), ENOENT};
    return Add(File, *size);
}

Result<std::optional<std::string>> KeptPictures::SameAs(const std::string& File) {
    using Answer = Result<std::optional<std::string>>;
    const std::optional<std::int64_t> size = RegularFileSize(File);
    if (!size)
        return Answer::Failure("cannot read " + File + ": " + std::strerror(ENOENT));
    const auto others = FBySize.find(*size);
    if (others == FBySize.end())
        return Answer::Success(std::nullopt);
    std::string hash;
    for (Entry& other : others->second) {
        if (other.Path == File)
            continue;
        // A digest is 32 bytes, so an empty string can only mean that File has not been hashed
        // yet.
        if (hash.empty()) {
            Result<std::string> own = ContentHash(File);
            if (!own.Ok())
                return Answer::Failure(own.FailReason);
            hash = std::move(*own.Value);
        }
        // The entry is held by reference, so the digest stored here outlasts this call. After a
        // failed read it stays empty and the next lookup tries again.
        if (other.Hash.empty()) {
            Result<std::string> theirs = ContentHash(other.Path);
            // A kept file that went away (or cannot be read) matches nothing.
            if (!theirs.Ok())
                continue;
            other.Hash = std::move(*theirs.Value);
        }
        if (other.Hash == hash)
            return Answer::Success(UrlLastSegment(other.Path));
    }
    return Answer::Success(std::nullopt);
}
