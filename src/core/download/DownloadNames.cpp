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

// Name with " (Number)" before its extension, as a browser names a repeated download: the
// extension is the last "." and what follows it in the part before a query ("show (2).php?id=1");
// a name without one takes the number at that part's end. A name that would grow past
// MaxSafeNameLength gives up bytes just before the number.
std::string NumberedFileName(std::string_view Name, int Number) {
    const std::string number = " (" + std::to_string(Number) + ")";
    const std::size_t queryStart = std::min(Name.find('?'), Name.find('#'));
    const std::string_view stem = Name.substr(0, queryStart);
    const std::size_t dot = stem.rfind('.');
    std::size_t at = dot == std::string_view::npos || dot == 0 ? stem.size() : dot;
    std::string numbered(Name);
    if (numbered.size() + number.size() > MaxSafeNameLength) {
        std::size_t from = at - std::min(at, numbered.size() + number.size() - MaxSafeNameLength);
        while (from > 0 && IsUtf8Continuation(numbered[from]))
            --from;
        numbered.erase(from, at - from);
        at = from;
        if (numbered.size() + number.size() > MaxSafeNameLength)
            numbered.resize(MaxSafeNameLength - number.size());
        at = std::min(at, numbered.size());
    }
    return numbered.insert(at, number);
}

} // namespace

ListNamer::ListNamer(DownloadSettings Settings) : FSettings(std::move(Settings)) {}

void ListNamer::Foresee(const std::vector<ListedPicture>& List) {
    for (const ListedPicture& picture : List)
        FOwnKeys.insert(CaseFreeKey(PictureFileName(picture.Address, picture.Charset)));
}

std::string ListNamer::Next(const ListedPicture& Picture) {
    const auto [first, added] = FNameOf.try_emplace(CaseFreeKey(Picture.Address));
    if (!added)
        return first->second;
    std::string name = PictureFileName(Picture.Address, Picture.Charset);
    FOwnKeys.insert(CaseFreeKey(name));
    // Most lists have no address whose query holds a "/": they cost nothing more.
    if (std::string former = FormerFileName(Picture.Address, Picture.Charset); !former.empty()) {
        std::string key = CaseFreeKey(former);
        // Only the first address that had the name may be the picture saved under it.
        if (!FOwnKeys.contains(key) && FClaimed.insert(std::move(key)).second &&
            !AnythingOnDisk(NamesIn(FSettings, name)) && AnythingOnDisk(NamesIn(FSettings, former)))
            name = std::move(former);
    }
    // No name is no file: such an entry fails however it is numbered.
    std::string key = CaseFreeKey(name);
    if (!name.empty() && !FTaken.insert(key).second) {
        int& number = FLastNumber.try_emplace(std::move(key), 1).first->second;
        for (;;) {
            std::string numbered = NumberedFileName(name, ++number);
            if (FTaken.insert(CaseFreeKey(numbered)).second) {
                name = std::move(numbered);
                break;
            }
        }
    }
    first->second = name;
    return name;
}

std::vector<std::string> ListFileNames(const DownloadSettings& Settings,
                                       const std::vector<ListedPicture>& List) {
    ListNamer namer(Settings);
    namer.Foresee(List);
    std::vector<std::string> names;
    names.reserve(List.size());
    for (const ListedPicture& picture : List)
        names.push_back(namer.Next(picture));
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
