#include "download/DownloadNames.h"

#include "text/ByteString.h"
#include "text/TextParts.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

std::string DownloadFolder(std::string_view SavePath, std::string_view FolderName) {
    std::string folder;
    folder.reserve(SavePath.size() + FolderName.size());
    folder.append(SavePath).append(FolderName);
    return folder;
}

namespace {

// Hex digits of the hash that tells shortened names apart.
constexpr std::size_t HashLength = 12;

std::string ShortHash(std::string_view Bytes) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(Bytes.data(), static_cast<qsizetype>(Bytes.size())),
                                 QCryptographicHash::Sha256);
    return digest.toHex().left(HashLength).toStdString();
}

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string SafeFileName(std::string_view Segment) {
    if (Segment == ".")
        return "_";
    if (Segment == "..")
        return "__";
    std::string name(Segment);
    for (char& c : name)
        if (c == '\0')
            c = '_';
    if (name.size() <= MaxSafeNameLength)
        return name;
    // Keep the end, where the extension is; start the kept part on a character boundary so
    // that a UTF-8 name is not cut inside a character.
    const std::string prefix = ShortHash(Segment) + "~";
    std::size_t start = name.size() - (MaxSafeNameLength - prefix.size());
    for (int step = 0; step < 3 && start < name.size() && IsUtf8Continuation(name[start]); ++step)
        ++start;
    return prefix + name.substr(start);
}

std::string Utf8FileName(std::string_view Segment, std::string_view Charset) {
    if (IsValidUtf8(Segment))
        return std::string(Segment);
    std::string name = ShownText(Segment, Charset).toStdString();
    // The segment holds no "/", but a declared encoding may still decode one out of it.
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

std::string PictureFileName(std::string_view Address, std::string_view Charset) {
    // The path ends where the query or the fragment begins; neither is a folder, so a "/" in
    // them must not cut the name (an image service's "?t=image/jpeg" named every file "jpeg").
    const std::size_t pathEnd = std::min(Address.find('?'), Address.find('#'));
    if (pathEnd == std::string_view::npos)
        return SafeFileName(Utf8FileName(UrlLastSegment(Address), Charset));
    std::string name = UrlLastSegment(Address.substr(0, pathEnd));
    const std::size_t segmentEnd = name.size();
    name.append(Address.substr(pathEnd));
    std::replace(name.begin() + static_cast<std::ptrdiff_t>(segmentEnd), name.end(), '/', '_');
    return SafeFileName(Utf8FileName(name, Charset));
}

std::string FormerFileName(std::string_view Address, std::string_view Charset) {
    const std::size_t pathEnd = std::min(Address.find('?'), Address.find('#'));
    // Only a "/" after the path's end named the file otherwise.
    if (pathEnd == std::string_view::npos || Address.find('/', pathEnd) == std::string_view::npos)
        return {};
    std::string former = SafeFileName(Utf8FileName(UrlLastSegment(Address), Charset));
    return former == PictureFileName(Address, Charset) ? std::string() : former;
}

DownloadNames NamesIn(const DownloadSettings& Settings, std::string_view FileName) {
    DownloadNames names;
    names.Target =
        DownloadFolder(Settings.SavePath, Settings.FolderName).append("/").append(FileName);
    if (Settings.ForceJpg)
        names.Target += ".jpg";
    return names;
}

DownloadNames NamesFor(const DownloadSettings& Settings, std::string_view Address,
                       std::string_view Charset) {
    return NamesIn(Settings, PictureFileName(Address, Charset));
}

namespace {

// Something of Names on disk: its file, or the journal of a cut one.
bool AnythingOnDisk(const DownloadNames& Names) {
    return IsExistingFile(Names.Target) || IsExistingFile(Names.Journal());
}

} // namespace

std::vector<std::string> ListFileNames(const DownloadSettings& Settings,
                                       const std::vector<ListedPicture>& List) {
    std::vector<std::string> names;
    names.reserve(List.size());
    for (const ListedPicture& picture : List)
        names.push_back(PictureFileName(picture.Address, picture.Charset));
    // Most lists have no address whose query holds a "/": they cost nothing more.
    std::unordered_set<std::string> own; // made once a former name turns up
    struct Claim {
        std::string_view Address; // the first of the list with that former name
        bool Found = false;       // its picture lies there
    };
    std::unordered_map<std::string, Claim> claimed; // by former name
    for (std::size_t i = 0; i < List.size(); ++i) {
        std::string former = FormerFileName(List[i].Address, List[i].Charset);
        if (former.empty())
            continue;
        if (own.empty())
            own.insert(names.begin(), names.end());
        if (own.contains(former))
            continue;
        const auto [claim, first] = claimed.try_emplace(std::move(former), Claim{List[i].Address});
        if (first)
            claim->second.Found = !AnythingOnDisk(NamesIn(Settings, names[i])) &&
                                  AnythingOnDisk(NamesIn(Settings, claim->first));
        if (claim->second.Found && claim->second.Address == List[i].Address)
            names[i] = claim->first;
    }
    return names;
}

std::string DateStamp(const QDate& Day) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d%02d%02d", Day.year(), Day.month(), Day.day());
    return digits;
}

std::string TodayStamp() {
    // Reading the local date asks the system for its time zone every time, which costs as much
    // as the rest of starting a transfer (the window reads it for every entry of a press). The
    // stamp is kept for at most a second, and never past the local midnight.
    struct Kept {
        std::string Stamp;
        qint64 Until = 0; // milliseconds since the epoch
    };
    thread_local Kept kept;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now < kept.Until && now >= kept.Until - 1000)
        return kept.Stamp;
    const QDateTime local = QDateTime::currentDateTime();
    const qint64 toMidnight = local.time().msecsTo(QTime(23, 59, 59, 999)) + 1;
    kept.Stamp = DateStamp(local.date());
    kept.Until = local.toMSecsSinceEpoch() + std::min<qint64>(1000, toMidnight);
    return kept.Stamp;
}

std::string RequestAddress(std::string_view Address, std::string_view Stamp) {
    // A second "?" would become part of the last query value: "x=1?20261216" is another value,
    // and a signed address no longer matches its signature. An address with a query of its own
    // is asked for as it is.
    if (Address.find('?') != std::string_view::npos)
        return std::string(Address);
    std::string request;
    request.reserve(Address.size() + 1 + Stamp.size());
    request.append(Address).append("?").append(Stamp);
    return request;
}

bool CreateDownloadFolder(const std::string& Folder) {
    std::error_code error;
    fs::create_directory(fs::path(Folder), error);
    return IsExistingFolder(Folder);
}

bool IsExistingFile(const std::string& Path) {
    std::error_code error;
    const auto status = fs::status(fs::path(Path), error);
    return !error && fs::exists(status) && !fs::is_directory(status);
}

bool IsExistingFolder(const std::string& Path) {
    std::error_code error;
    return fs::is_directory(fs::path(Path), error);
}

void DeleteFileQuietly(const std::string& Path) {
    // Most journals never existed (a small file arrives whole without one): a look costs less
    // than a removal, which locks the folder against every other transfer writing into it.
    struct stat status {};
    if (::lstat(Path.c_str(), &status) != 0)
        return;
    // unlink, not remove: a journal name that happens to be an empty folder stays.
    ::unlink(Path.c_str());
}
