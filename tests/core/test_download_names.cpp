/*
 * These tests pin down how a picture's address and the settings become a folder, a target file and
 * a journal beside it, and how a whole list of addresses gets distinct names. Most are tables of
 * cases whose first field is printed when a row fails. Addresses go through NamesFor for a single
 * picture, or through ListFileNames and ListNamer for a list, whose names NamesIn then turns into
 * paths. The naming tables use paths that are just text, while the tests that depend on what is on
 * disk work in temporary folders. The last two tests cover the date stamp on requests and the
 * small file system helpers.
 */
#include "download/DownloadNames.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

std::string Repeat(char c, std::size_t n) {
    return std::string(n, c);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path comes back. A path
// that ends in a slash gives an empty string, which callers can use to tell that no file is named.
std::string LastPathPart(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

} // namespace

TEST(DownloadNames, TargetAndJournalFollowTheSettings) {
    // The expected journal has no field of its own, because it is the target plus ".log" in each
    // row. Folder and target are written out separately so that a wrong join between them shows
    // up.
    struct Case {
        const char* why;
        DownloadSettings settings;
        std::string address;
        std::string folder;
        std::string target;
    };
    // The name is what follows the last "/" before any "?" or "#", and a "/" after that point
    // turns into "_": "x?/../../etc" gives "x?_.._.._etc". Save path and folder name are joined as
    // they stand, then "/" and the name follow, so "/p/" with an empty folder name yields
    // "/p//a.jpg". A name of just "." or ".." has its dots replaced, while "..." stays. The NUL
    // row passes its length, 12, because a plain literal would end at the NUL.
    const Case cases[] = {
        {"plain", {"/pics/", "cats", false}, "http://h/a/b.gif", "/pics/cats", "/pics/cats/b.gif"},
        {"forced jpg",
         {"/pics/", "cats", true},
         "http://h/a/pic",
         "/pics/cats",
         "/pics/cats/pic.jpg"},
        {"forced on a name with an extension",
         {"/pics/", "cats", true},
         "http://h/a.png",
         "/pics/cats",
         "/pics/cats/a.png.jpg"},
        {"query stays in the name",
         {"/pics/", "cats", false},
         "http://h/show.php?id=7&s=1",
         "/pics/cats",
         "/pics/cats/show.php?id=7&s=1"},
        // A query is no folder: its "/" never cuts the name, or every picture of an image
        // service asked for with "?t=image/jpeg" would be saved as "jpeg".
        {"a slash in the query",
         {"/pics/", "cats", false},
         "http://h/img/big1.jpg?t=image/jpeg",
         "/pics/cats",
         "/pics/cats/big1.jpg?t=image_jpeg"},
        {"a slash in the query, forced",
         {"/p/", "c", true},
         "http://h/big1.jpg?t=image/jpeg",
         "/p/c",
         "/p/c/big1.jpg?t=image_jpeg.jpg"},
        {"a slash in the fragment",
         {"/p/", "c", false},
         "http://h/a/b.jpg#x/y",
         "/p/c",
         "/p/c/b.jpg#x_y"},
        {"a query right after a folder",
         {"/p/", "c", false},
         "http://h/dir/?u=a/b.jpg",
         "/p/c",
         "/p/c/?u=a_b.jpg"},
        {"a query that looks like a path",
         {"/p/", "c", false},
         "http://h/x?/../../etc",
         "/p/c",
         "/p/c/x?_.._.._etc"},
        {"save path without a final slash runs into the folder name",
         {"/pics", "cats", false},
         "http://h/b.gif",
         "/picscats",
         "/picscats/b.gif"},
        {"trailing slash names the folder itself",
         {"/pics/", "cats", false},
         "http://h/dir/",
         "/pics/cats",
         "/pics/cats/"},
        {"trailing slash, forced", {"/p/", "c", true}, "http://h/dir/", "/p/c", "/p/c/.jpg"},
        {"no slash at all", {"/p/", "c", false}, "b.gif", "/p/c", "/p/c/b.gif"},
        {"dot", {"/p/", "c", false}, "http://h/.", "/p/c", "/p/c/_"},
        {"dot dot", {"/p/", "c", false}, "http://h/..", "/p/c", "/p/c/__"},
        {"dot dot, forced", {"/p/", "c", true}, "http://h/..", "/p/c", "/p/c/__.jpg"},
        {"dots inside a name are fine", {"/p/", "c", false}, "http://h/...", "/p/c", "/p/c/..."},
        {"backslash and colon are ordinary bytes here",
         {"/p/", "c", false},
         "http://h/..\\..\\x:y",
         "/p/c",
         "/p/c/..\\..\\x:y"},
        {"NUL byte", {"/p/", "c", false}, std::string("http://h/a\0b", 12), "/p/c", "/p/c/a_b"},
        {"GBK bytes kept",
         {"/p/", "c", false},
         "http://h/\xCD\xBC\xC6\xAC.jpg",
         "/p/c",
         "/p/c/\xCD\xBC\xC6\xAC.jpg"},
        {"empty folder name", {"/p/", "", false}, "http://h/a.jpg", "/p/", "/p//a.jpg"},
    };
    for (const auto& c : cases) {
        const DownloadNames names = NamesFor(c.settings, c.address);
        EXPECT_EQ(names.Folder(), c.folder) << c.why;
        EXPECT_EQ(names.Target, c.target) << c.why;
        EXPECT_EQ(names.Journal(), c.target + ".log") << c.why;
    }
}

namespace {

// The names a ListNamer gives the pictures of List one at a time.
std::vector<std::string> OneByOne(const DownloadSettings& Settings,
                                  const std::vector<ListedPicture>& List) {
    // One namer must serve the whole list: it has to know the names already given in order to
    // number a repeated one and to hand the same address its earlier name again.
    ListNamer namer(Settings);
    std::vector<std::string> names;
    for (const ListedPicture& picture : List)
        names.push_back(namer.Next(picture));
    return names;
}

} // namespace

// Before a query's "/" stopped cutting names, "big1.jpg?t=image/jpeg" was saved as "jpeg". A
// folder filled then is still continued: the picture is found under that name.
TEST(DownloadNames, AListFindsPicturesUnderTheNamesOlderVersionsGaveThem) {
    // Cut at the last slash of the whole address, query included, both big1 and big3 were "jpeg".
    // That shared former name is why the cases must settle which of the two may claim a file
    // called "jpeg".
    const std::string big1 = "http://h/big1.jpg?t=image/jpeg";
    const std::string big3 = "http://h/big3.jpg?t=image/jpeg";
    const std::string plain = "http://h/other/jpeg"; // whose own name is the former one
    // A row sets up the folder, then names the same list in two ways: with the whole list known at
    // once, and picture by picture. An empty oneByOne means that both ways must agree.
    struct Case {
        const char* why;
        std::vector<std::string> onDisk; // files in the folder, empty ones
        std::vector<std::string> list;
        std::vector<std::string> names;
        // Named one by one as the list grows, where that differs: a picture is named before
        // the later ones are known.
        std::vector<std::string> oneByOne = {};
    };
    // For a picture with a former name, today's name is taken if it or its journal is on disk;
    // otherwise the former name is taken if it or its journal is there. With "jpeg" and
    // "big1.jpg?t=image_jpeg" both present, big1 keeps today's name, and big3 still may not take
    // "jpeg", because big1 was the first address to have had it.
    const Case cases[] = {
        {"nothing on disk: today's names",
         {},
         {big1, big3},
         {"big1.jpg?t=image_jpeg", "big3.jpg?t=image_jpeg"}},
        {"a whole file under the former name is the first one's",
         {"jpeg"},
         {big1, big3},
         {"jpeg", "big3.jpg?t=image_jpeg"}},
        {"so is a cut one with its journal",
         {"jpeg", "jpeg.log"},
         {big1, big3},
         {"jpeg", "big3.jpg?t=image_jpeg"}},
        {"or its journal alone", {"jpeg.log"}, {big1}, {"jpeg"}},
        {"the same address again shares it",
         {"jpeg"},
         {big1, big3, big1},
         {"jpeg", "big3.jpg?t=image_jpeg", "jpeg"}},
        {"today's name on disk wins",
         {"jpeg", "big1.jpg?t=image_jpeg"},
         {big1, big3},
         {"big1.jpg?t=image_jpeg", "big3.jpg?t=image_jpeg"}},
        {"a journal of today's name wins too",
         {"jpeg", "big1.jpg?t=image_jpeg.log"},
         {big1},
         {"big1.jpg?t=image_jpeg"}},
        {"only the first address that had the name may take it",
         {"jpeg", "big1.jpg?t=image_jpeg"},
         {big1, big3},
         {"big1.jpg?t=image_jpeg", "big3.jpg?t=image_jpeg"}},
        {"never another picture's own name",
         {"jpeg"},
         {big1, plain},
         {"big1.jpg?t=image_jpeg", "jpeg"},
         {"jpeg", "jpeg (2)"}},
        {"an address without a slash in its query has no former name",
         {"a.jpg"},
         {"http://h/x/a.jpg?w=1"},
         {"a.jpg?w=1"}},
    };
    for (const Case& c : cases) {
        // A new folder for each row keeps the files of one case from being found by the next,
        // where a leftover "jpeg" would change the names.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        // The slash at the end of the save path is needed, because the folder name is appended to
        // it directly; without it the folder would become a sibling of the temporary one and
        // outlive its cleanup.
        const DownloadSettings settings{root.path().toStdString() + "/", "dl", false};
        ASSERT_TRUE(CreateDownloadFolder(settings.SavePath + "dl"));
        for (const std::string& file : c.onDisk)
            std::ofstream(settings.SavePath + "dl/" + file) << "";
        std::vector<ListedPicture> list;
        for (const std::string& address : c.list)
            list.push_back({address, {}});
        // Knowing the whole list lets a later picture's own name be respected. For big1 followed
        // by plain, "jpeg" is reserved for plain, so big1 gets today's name although "jpeg" is on
        // disk.
        EXPECT_EQ(ListFileNames(settings, list), c.names) << c.why;
        // The namer cannot look ahead: in that same list big1 has already taken "jpeg" when plain
        // arrives, so plain becomes "jpeg (2)".
        EXPECT_EQ(OneByOne(settings, list), c.oneByOne.empty() ? c.names : c.oneByOne)
            << c.why << " (named as the list grows)";
    }

    // With ".jpg" forced, the former name is looked for with it.
    QTemporaryDir root;
    const DownloadSettings forced{root.path().toStdString() + "/", "dl", true};
    ASSERT_TRUE(CreateDownloadFolder(forced.SavePath + "dl"));
    std::ofstream(forced.SavePath + "dl/jpeg.jpg") << "";
    const std::vector<ListedPicture> list = {{big1, {}}};
    // The list name comes back without the forced ".jpg", even though "jpeg.jpg" is the file that
    // was found. NamesIn appends the ending; a name that already had it would end up as
    // "jpeg.jpg.jpg".
    EXPECT_EQ(ListFileNames(forced, list), std::vector<std::string>{"jpeg"});
    EXPECT_EQ(NamesIn(forced, "jpeg").Target, forced.SavePath + "dl/jpeg.jpg");
}

// Albums name their pictures "1.jpg", "2.jpg" on every page: no two addresses may end up as one
// file, nor the later be left out. Names are given in list order, as a browser names repeated
// downloads, and compared without letter case, as the addresses are.
TEST(DownloadNames, AListGivesEveryAddressAFileOfItsOwn) {
    const std::string longName = Repeat('n', 400) + ".jpg";
    struct Case {
        const char* why;
        std::vector<std::string> list;
        std::vector<std::string> names;
    };
    // The number goes before the extension, which is looked for ahead of the query, and a leading
    // dot starts no extension. Addresses are not percent-decoded, so "1%20(2).jpg" and "1 (2).jpg"
    // are different names. In that row the second picture has already become "1 (2).jpg", so the
    // fourth, whose own name that is, gets a number of its own: "1 (2) (2).jpg".
    const Case cases[] = {
        {"an album's pages",
         {"http://h/p1/1.jpg", "http://h/p1/2.jpg", "http://h/p2/1.jpg", "http://h/p2/2.jpg",
          "http://h/p3/1.jpg"},
         {"1.jpg", "2.jpg", "1 (2).jpg", "2 (2).jpg", "1 (3).jpg"}},
        {"the same address listed again is the same picture",
         {"http://h/a/1.jpg", "http://h/b/1.jpg", "http://h/a/1.jpg"},
         {"1.jpg", "1 (2).jpg", "1.jpg"}},
        {"so is one that differs only in letter case, under the first one's name",
         {"http://h/a/1.jpg", "http://h/b/1.jpg", "HTTP://H/A/1.JPG"},
         {"1.jpg", "1 (2).jpg", "1.jpg"}},
        {"names that differ only in letter case are one name",
         {"http://h/a/Photo.JPG", "http://h/b/photo.jpg"},
         {"Photo.JPG", "photo (2).jpg"}},
        {"a numbered name of the list's own is taken as it comes",
         {"http://h/a/1.jpg", "http://h/b/1.jpg", "http://h/c/1%20(2).jpg", "http://h/d/1 (2).jpg"},
         {"1.jpg", "1 (2).jpg", "1%20(2).jpg", "1 (2) (2).jpg"}},
        {"no extension", {"http://h/a/pic", "http://h/b/pic"}, {"pic", "pic (2)"}},
        {"the query stays behind the extension",
         {"http://h/a/show.php?id=1", "http://h/b/show.php?id=1"},
         {"show.php?id=1", "show (2).php?id=1"}},
        {"a dot in the query is no extension",
         {"http://h/a/pic?v=1.2", "http://h/b/pic?v=1.2"},
         {"pic?v=1.2", "pic (2)?v=1.2"}},
        {"a name that is all extension",
         {"http://h/a/.jpg", "http://h/b/.jpg"},
         {".jpg", ".jpg (2)"}},
        {"addresses that name no file stay so", {"http://h/a/", "http://h/b/"}, {"", ""}},
    };
    // The save path is meant not to exist, so no file on disk can influence the names and the rows
    // test numbering alone.
    const DownloadSettings settings{"/nowhere/", "dl", false};
    for (const Case& c : cases) {
        std::vector<ListedPicture> list;
        for (const std::string& address : c.list)
            list.push_back({address, {}});
        EXPECT_EQ(ListFileNames(settings, list), c.names) << c.why;
        // Two calls with the same list must agree, so no count of used names may carry over from
        // one call to the next.
        EXPECT_EQ(ListFileNames(settings, list), ListFileNames(settings, list)) << c.why;
        EXPECT_EQ(OneByOne(settings, list), c.names) << c.why << " (named as the list grows)";
    }

    // Eleven pages, and names too long to take a number as they are.
    std::vector<std::string> addresses;
    // Each page adds a short name and then a long one, so even indexes hold the "1.jpg" names and
    // odd ones the long names. Page 11's short name is at index 2 * 10 = 20.
    for (int page = 1; page <= 11; ++page) {
        addresses.push_back("http://h/p" + std::to_string(page) + "/1.jpg");
        addresses.push_back("http://h/p" + std::to_string(page) + "/" + longName);
    }
    std::vector<ListedPicture> list;
    for (const std::string& address : addresses)
        list.push_back({address, {}});
    const std::vector<std::string> names = ListFileNames(settings, list);
    EXPECT_EQ(names[20], "1 (11).jpg");
    std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    // Starting at 1 in steps of 2 visits just the long names. The first is shortened without a
    // number and still ends in "n.jpg"; the later ones end in ").jpg". The length limit holds with
    // the number included, so room for it must come out of the name.
    for (std::size_t i = 1; i < names.size(); i += 2) {
        EXPECT_LE(names[i].size(), MaxSafeNameLength) << names[i];
        EXPECT_TRUE(names[i].ends_with(i == 1 ? "n.jpg" : ").jpg")) << names[i];
    }

    // ".jpg" forced goes behind the number.
    const std::vector<ListedPicture> two = {{"http://h/a/pic", {}}, {"http://h/b/pic", {}}};
    // ListFileNames returns "pic (2)" for the second address, and NamesIn adds the forced ending
    // afterwards. Were the ending added before numbering and again here, it would appear twice.
    EXPECT_EQ(NamesIn({"/p/", "c", true}, ListFileNames({"/p/", "c", true}, two)[1]).Target,
              "/p/c/pic (2).jpg");
}

TEST(DownloadNames, LongNamesAreShortenedKeepingTheEnd) {
    // Exactly at the limit: the four bytes of ".jpg" complete MaxSafeNameLength. Such a name must
    // come back unchanged, while the next one, four bytes longer, is shortened.
    const std::string atLimit = Repeat('a', MaxSafeNameLength - 4) + ".jpg";
    const std::string over = Repeat('a', MaxSafeNameLength) + ".jpg";
    // Keeping just the end would map this name and the one above to the same file, so the
    // shortened form has to depend on the part that is dropped as well.
    std::string otherOver = over; // same end, other start
    otherOver[0] = 'b';
    const std::string huge = Repeat('x', 5000) + "-end.png";
    // Three-byte UTF-8 characters: a cut at a fixed byte count would split one.
    std::string chinese;
    for (int i = 0; i < 120; ++i)
        chinese += "\xE5\x9B\xBE";
    chinese += ".gif";

    EXPECT_EQ(SafeFileName(atLimit), atLimit);

    std::set<std::string> distinct;
    for (const std::string& segment : {over, otherOver, huge, chinese}) {
        const std::string name = SafeFileName(segment);
        EXPECT_LE(name.size(), MaxSafeNameLength);
        // The lower bound keeps the shortening from cutting more than needed. Three bytes of slack
        // allow for the character boundary: a UTF-8 character has at most four bytes, so up to
        // three continuation bytes may have to be skipped.
        EXPECT_GE(name.size(), MaxSafeNameLength - 3);
        EXPECT_EQ(name, SafeFileName(segment)) << "the rule must be deterministic";
        EXPECT_EQ(name.find('/'), std::string::npos);
        // The end of the name (its extension) survives.
        const std::string tail = segment.substr(segment.size() - 8);
        EXPECT_EQ(name.substr(name.size() - 8), tail);
        distinct.insert(name);
    }
    EXPECT_EQ(distinct.size(), 4u) << "shortened names of different segments must differ";

    const std::string chineseName = SafeFileName(chinese);
    // The "~" marks where the kept end begins, so the byte after it must be the first of a
    // character, here 0xE5; 0x9B or 0xBE would mean a character was split. The cast below is
    // needed because char may be signed, which would make 0xE5 negative.
    const std::size_t kept = chineseName.find('~') + 1;
    EXPECT_EQ(static_cast<unsigned char>(chineseName[kept]), 0xE5u)
        << "the kept end starts on a character boundary";

    // With ".jpg" forced, the target and its journal still fit a file name.
    const DownloadNames names = NamesFor({"/p/", "c", true}, "http://h/" + huge);
    // File systems commonly allow 255 bytes for one name. The endings ".jpg" and ".log" take 8 of
    // them, which leaves 247 for the shortened name.
    EXPECT_LE(LastPathPart(names.Journal()).size(), 255u);
}

TEST(DownloadNames, TheTargetOfAnyAddressLiesDirectlyInTheFolder) {
    // The two strings with a NUL carry explicit lengths so that the byte is part of the address.
    // The three extra slashes leave an empty name, which the loop skips.
    const std::string addresses[] = {
        "http://h/.",
        "http://h/..",
        "http://h/a/..",
        "..",
        ".",
        "http://h/" + Repeat('.', 300),
        "http://h/" + Repeat('/', 3),
        std::string("http://h/\0", 10),
        std::string("..\0", 3),
        "http://h/" + Repeat('z', 300),
    };
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string save = root.path().toStdString() + "/";
    const DownloadSettings settings{save, "dl", false};
    ASSERT_TRUE(CreateDownloadFolder(save + "dl"));
    // The temporary folder may be reached through a symbolic link. Both sides of the later
    // comparison are made canonical, so the test compares real locations and not spellings.
    const auto folder = std::filesystem::canonical(save + "dl");
    for (const auto& address : addresses) {
        const DownloadNames names = NamesFor(settings, address);
        const std::string name = LastPathPart(names.Target);
        if (name.empty())
            continue; // the folder itself: never a file
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        EXPECT_EQ(name.find('\0'), std::string::npos);
        // Really create it: it must appear inside the folder, nowhere else.
        std::ofstream(names.Target) << "x";
        // A stream that fails to open reports nothing by itself, so this check comes first;
        // canonical would throw on a missing file.
        ASSERT_TRUE(IsExistingFile(names.Target)) << names.Target;
        EXPECT_EQ(std::filesystem::canonical(names.Target).parent_path(), folder) << address;
        std::ofstream(names.Journal()) << "x";
        EXPECT_TRUE(IsExistingFile(names.Journal())) << "journal name too long: " << address;
    }
}

TEST(DownloadNames, ALastSegmentThatIsNotUtf8IsNamedInUtf8) {
    // "风景照片01.jpg" in GBK, and the same in UTF-8.
    const std::string gbk = "\xB7\xE7\xBE\xB0\xD5\xD5\xC6\xAC"
                            "01.jpg";
    // The literals are split before "01.jpg" because a \x escape takes in all hex digits that
    // follow it, and "01" would become part of the last byte's escape.
    const std::string utf8 = "\xE9\xA3\x8E\xE6\x99\xAF\xE7\x85\xA7\xE7\x89\x87"
                             "01.jpg";
    struct Case {
        const char* why;
        std::string address;
        std::string charset;
        bool force;
        std::string name;
    };
    // The charset matters just when the last segment is not valid UTF-8, as the "Big5" row shows.
    // In the EBCDIC row it is \xC1 that makes the segment invalid and so brings on the decoding to
    // "//A". Slashes must be replaced after that step, giving "__A"; done before it, they would
    // not yet be visible.
    const Case cases[] = {
        {"declared GBK", "http://h/" + gbk, "GBK", false, utf8},
        {"nothing declared: GB18030", "http://h/" + gbk, "", false, utf8},
        {"forced jpg goes behind the converted name", "http://h/" + gbk, "GBK", true,
         utf8 + ".jpg"},
        {"a query stays", "http://h/" + gbk + "?w=1", "GBK", false, utf8 + "?w=1"},
        {"valid UTF-8 stays byte for byte", "http://h/" + utf8, "Big5", false, utf8},
        // "图" in GBK happens to be valid UTF-8 ("ͼ"): it is taken as that.
        {"GBK bytes that are valid UTF-8 stay", "http://h/\xCD\xBC", "GBK", false, "\xCD\xBC"},
        {"only the last segment counts", "http://h/\xB7\xE7/a.jpg", "GBK", false, "a.jpg"},
        // In EBCDIC 0x61 is "/": the decoded name must still not leave the folder.
        {"a separator decoded out of the bytes", "http://h/\x61\x61\xC1", "IBM037", false, "__A"},
    };
    for (const Case& c : cases) {
        const DownloadNames names = NamesFor({"/p/", "c", c.force}, c.address, c.charset);
        EXPECT_EQ(names.Target, "/p/c/" + c.name) << c.why;
        EXPECT_EQ(names.Journal(), names.Target + ".log") << c.why;
    }

    // A long GBK name grows by half in UTF-8 and is then shortened as any long name is,
    // starting on a character boundary.
    std::string longGbk;
    // 200 characters of two bytes are 400 bytes in GBK and 600 in UTF-8. No charset is passed
    // below, so the GB18030 default applies.
    for (int i = 0; i < 200; ++i)
        longGbk += "\xB7\xE7"; // 风
    const std::string name = LastPathPart(NamesFor({"/p/", "c", false}, "h/" + longGbk).Target);
    EXPECT_LE(name.size(), MaxSafeNameLength);
    // The last three bytes form one whole character, and the byte after "~" is a lead byte. Both
    // hold if the name is converted first and cut afterwards.
    EXPECT_EQ(name.substr(name.size() - 3), "\xE9\xA3\x8E");
    EXPECT_EQ(static_cast<unsigned char>(name[name.find('~') + 1]), 0xE9u);
}

TEST(DownloadNames, DateStampAndRequestAddress) {
    EXPECT_EQ(DateStamp(QDate(2010, 10, 24)), "20101024");
    // The year is padded to four digits, and month and day to two, so a stamp has eight digits:
    // 987 becomes "0987".
    EXPECT_EQ(DateStamp(QDate(987, 1, 2)), "09870102");
    EXPECT_EQ(DateStamp(QDate::currentDate()), TodayStamp());

    // A "?" anywhere counts as a query, even with nothing behind it, so "empty-query.jpg?" gets no
    // stamp. Without one, "?" and the stamp are appended, even to an empty address.
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/a.jpg", "http://h/a.jpg?20101024"},
        // A query of its own is sent untouched: a stamp would change its last value and break
        // a signed address.
        {"http://h/a.php?id=1", "http://h/a.php?id=1"},
        {"http://h/p/pic1.png?size=big&x=1", "http://h/p/pic1.png?size=big&x=1"},
        {"http://h/sig.jpg?X-Amz-Signature=ab%2Fcd", "http://h/sig.jpg?X-Amz-Signature=ab%2Fcd"},
        {"http://h/empty-query.jpg?", "http://h/empty-query.jpg?"},
        {"", "?20101024"},
    };
    for (const auto& [address, request] : cases)
        EXPECT_EQ(RequestAddress(address, "20101024"), request);
}

TEST(DownloadNames, FileSystemStepsOnBytePaths) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string base = root.path().toStdString();
    // Not valid UTF-8: the bytes must reach the file system unchanged.
    const std::string folder = base + "/\xCD\xBC\xC6\xAC";

    EXPECT_FALSE(IsExistingFolder(folder));
    EXPECT_TRUE(CreateDownloadFolder(folder));
    EXPECT_TRUE(CreateDownloadFolder(folder)) << "an existing folder is fine";
    EXPECT_TRUE(IsExistingFolder(folder));
    EXPECT_FALSE(IsExistingFile(folder)) << "a folder never counts as a file";
    // A target can end in a slash when the address names no file, and that form must not pass for
    // an existing file either.
    EXPECT_FALSE(IsExistingFile(folder + "/"));
    EXPECT_FALSE(CreateDownloadFolder(base + "/no/such/levels")) << "only the last level";
    // The failed call must not leave the upper level behind.
    EXPECT_FALSE(IsExistingFolder(base + "/no"));

    const std::string file = folder + "/\xB9\xB7.jpg";
    EXPECT_FALSE(IsExistingFile(file));
    std::ofstream(file) << "data";
    EXPECT_TRUE(IsExistingFile(file));
    EXPECT_FALSE(IsExistingFolder(file));

    DeleteFileQuietly(file);
    EXPECT_FALSE(IsExistingFile(file));
    DeleteFileQuietly(file); // missing: ignored
    // The folder is empty again at this point, so a plain remove call would succeed in deleting
    // it. That it survives shows that the helper checks for a folder and does not merely fail on a
    // full one.
    DeleteFileQuietly(folder);
    EXPECT_TRUE(IsExistingFolder(folder)) << "a journal name that is a folder is left alone";
}
