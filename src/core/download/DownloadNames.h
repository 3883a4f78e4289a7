#pragma once
// How a picture address becomes names on disk and a request address. The window's start pass
// and one-second check and galvora-get all name a list through ListFileNames, so they always
// agree on which file belongs to which entry.
//
// Paths are byte strings and reach the file system unchanged (no text conversion), so a
// name that is not valid UTF-8 is still the same file for the writer and for the check.
#include <QDate>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The three texts of the download page that decide where an entry lands.
struct DownloadSettings {
    std::string SavePath;   // as typed or chosen; a missing final "/" is not added
    std::string FolderName; // the folder below the save path
    bool ForceJpg = false;  // every target name gets ".jpg"
};

// A long list keeps one of these per entry, so the names that follow from the target are
// made when asked for.
struct DownloadNames {
    std::string Target; // Folder() + "/" + the file name (+ ".jpg")
    // SavePath immediately followed by FolderName (the safe name holds no "/").
    std::string Folder() const { return Target.substr(0, Target.rfind('/')); }
    // Target + ".log": the resume journal beside the target.
    std::string Journal() const { return Target + ".log"; }
};

// The longest safe name: room is left for ".jpg" and ".log" within the 255 bytes a file
// name may have.
inline constexpr std::size_t MaxSafeNameLength = 255 - 4 - 4;

// SavePath + FolderName, nothing inserted between them.
std::string DownloadFolder(std::string_view SavePath, std::string_view FolderName);

// The last segment of an address turned into a name that lies directly in the download
// folder: "." and ".." become "_" and "__", NUL bytes become "_", and a name longer than
// MaxSafeNameLength keeps its end (where the extension is) behind a short hash of the whole
// segment. Anything else is kept byte for byte. An empty segment stays empty: the target is
// then the folder itself, which never counts as a file.
std::string SafeFileName(std::string_view Segment);

// The last segment of an address as a file name in the locale's encoding (UTF-8): one that is
// valid UTF-8 stays byte for byte; other bytes become the text the window shows for them (see
// ShownText, with the encoding their page declared), a "/" in that text becoming "_". So a
// GBK picture name lands under the Chinese name every file manager shows.
std::string Utf8FileName(std::string_view Segment, std::string_view Charset);

// The file name of a picture address, without the ".jpg" that ForceJpg adds: the last segment
// of its path followed by its query and fragment as written, a "/" in them becoming "_"
// ("big1.jpg?t=image/jpeg" is saved as "big1.jpg?t=image_jpeg"), made safe by Utf8FileName and
// SafeFileName. Charset: the encoding declared by the page the address came from (empty: none).
std::string PictureFileName(std::string_view Address, std::string_view Charset = {});

// The file name that versions before the one above gave Address: the part after the last "/"
// of the whole address, so that a "/" in the query cut it ("jpeg"). Empty when it is the same
// as PictureFileName's; files left under such names are still found (ListFileNames).
std::string FormerFileName(std::string_view Address, std::string_view Charset = {});

// The names of the picture saved as FileName (ForceJpg's ".jpg" added here).
DownloadNames NamesIn(const DownloadSettings& Settings, std::string_view FileName);

// NamesIn for PictureFileName.
DownloadNames NamesFor(const DownloadSettings& Settings, std::string_view Address,
                       std::string_view Charset = {});

// One picture of a download list, as naming sees it.
struct ListedPicture {
    std::string_view Address;
    std::string_view Charset; // of the page it came from; empty: none
};

// The file names (for NamesIn) of a whole download list, given in list order before any of it
// is transferred, so that the window and galvora-get find the same files for the same list and
// a second run resumes and skips as the first left off:
// - an address listed before, letter case aside (the duplicate rule of the lists), is the
//   same picture and gets the same name;
// - every other picture gets its PictureFileName, or, when another picture earlier in the list
//   already has that name (letter case aside: the folder may lie on a file system that ignores
//   it), that name with " (2)", " (3)" ... before its extension, the lowest number still free
//   ("1 (2).jpg", "show (2).php?id=1"), as a browser names repeated downloads;
// - a picture whose file an older version saved under FormerFileName keeps that name when
//   neither the file nor the journal of its own name lies in the folder while the file or the
//   journal of its former name does; it is then resumed or skipped as any other. A former name
//   serves only the first address of the list that had it (the one an older version
//   downloaded; later ones were left out), and never one that is another picture's own name.
// An address that names no file keeps its empty name.
std::vector<std::string> ListFileNames(const DownloadSettings& Settings,
                                       const std::vector<ListedPicture>& List);

// ListFileNames one picture at a time, for a list that grows at its end while its first
// pictures already download (an album whose later pages still load). The names are those of
// ListFileNames for the whole list, but where a later picture's own name is an earlier one's
// former name: the earlier one was named before the later one was known.
class ListNamer {
public:
    explicit ListNamer(DownloadSettings Settings);
    // The whole list, when it is known before the first name is asked for.
    void Foresee(const std::vector<ListedPicture>& List);
    // The name of the next picture of the list.
    std::string Next(const ListedPicture& Picture);

private:
    DownloadSettings FSettings;
    std::unordered_map<std::string, std::string> FNameOf; // by address, letter case aside
    std::unordered_set<std::string> FOwnKeys;             // own names, letter case aside
    std::unordered_set<std::string> FClaimed;             // former names given out
    std::unordered_set<std::string> FTaken;               // names given, letter case aside
    // The last number given to a name: an album of thousands of pages of "1.jpg" would
    // otherwise try every lower number again for each page.
    std::unordered_map<std::string, int> FLastNumber;
};

// What every picture request says about its client, in the window and in the terminal alike.
inline constexpr const char* PictureAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; Maxthon; .NET CLR 1.1.4322)";
inline constexpr const char* PictureAcceptTypes =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, */*";

// Eight digits yyyymmdd of the given day.
std::string DateStamp(const QDate& Day);
// The stamp of today's local date.
std::string TodayStamp();
// Address + "?" + stamp, so that no cache between us and the server hands out yesterday's
// answer; an address that already holds a "?" (a query of its own) is returned unchanged.
std::string RequestAddress(std::string_view Address, std::string_view Stamp);

// File-system steps of the start pass and the check, on byte paths; none of them raises.
// Creates only the last level of Folder; true when it exists as a folder afterwards.
bool CreateDownloadFolder(const std::string& Folder);
// True for an existing file that is not a folder (a link to a file counts as the file).
bool IsExistingFile(const std::string& Path);
bool IsExistingFolder(const std::string& Path);
// Deletes a file; a missing file or a failed deletion is ignored.
void DeleteFileQuietly(const std::string& Path);
