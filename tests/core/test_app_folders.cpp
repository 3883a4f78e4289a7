/*
 * Checks which folders the program works with and how its blacklist is loaded and saved in them.
 * The program's own folder decides: if it can be written, the paths lie beside the program,
 * otherwise they lie in the user's data and picture folders and the file beside the program is
 * kept as the legacy one. The resulting AppFolders value is then handed to the load, save and
 * prepare calls, which take their paths from it. Tests on the installed layout share a fixture
 * that builds such a value inside a temporary folder, so a load can be followed by a look at both
 * files on disk.
 */
#include "FileBytes.h"
#include "FolderListing.h"
#include "TestEnvironment.h"
#include "curation/AppBlacklist.h"
#include "system/AppFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Entries = std::vector<std::string>;
using galvora_test::FileContent;
using galvora_test::WriteBytes;

// Goes through encodeName so that the result holds the bytes the file system sees, which is the
// form the std::string paths under test are compared in.
std::string Bytes(const QString& Path) {
    return QFile::encodeName(Path).toStdString();
}

const std::string FileName(BlacklistFileName);

// An installed program in prog/ whose user keeps data in data/Galvora/.
class InstalledBlacklist : public ::testing::Test {
protected:
    // The members are initialised in this order, and the lambda for folders reads both dir and
    // root, so folders has to stay last.
    QTemporaryDir dir;
    std::string root = Bytes(dir.path()) + "/";
    AppFolders folders = [this] {
        // Only prog is made here. data/Galvora does not exist yet, so a load that copies the old
        // file has to create the folders on the way.
        QDir(dir.path()).mkpath("prog");
        AppFolders f;
        f.Installed = true;
        f.LegacyBlacklistPath = root + "prog/" + FileName;
        f.BlacklistPath = root + "data/Galvora/" + FileName;
        f.SavePath = root + "Pictures/";
        return f;
    }();

    // Gives std::nullopt when the user's file is not there, which keeps a missing file apart from
    // an empty one.
    std::optional<std::string> UserFile() const { return FileContent(folders.BlacklistPath); }
};

} // namespace

TEST(AppFolders, PortableKeepsEverythingBesideTheProgram) {
    // With or without a final slash the folder must give the same paths; a plain join of the
    // second spelling would yield "/opt/x" run together with the file name.
    for (const std::string folder : {"/opt/x/", "/opt/x"}) {
        const AppFolders f = PortableFolders(folder);
        EXPECT_FALSE(f.Installed);
        EXPECT_EQ(f.SavePath, "/opt/x/");
        EXPECT_EQ(f.BlacklistPath, "/opt/x/" + FileName);
        EXPECT_EQ(f.LegacyBlacklistPath, "");
    }
}

TEST(AppFolders, InstalledUsesTheUsersDataAndPicturesFolders) {
    // The test's main points HOME and XDG_DATA_HOME at a private folder.
    const QString home = galvora_test::TestHome();
    const AppFolders f = InstalledFolders("/usr/bin");
    EXPECT_TRUE(f.Installed);
    EXPECT_EQ(f.BlacklistPath, Bytes(home) + "/data/Galvora/" + FileName);
    EXPECT_EQ(f.LegacyBlacklistPath, "/usr/bin/" + FileName);
    EXPECT_EQ(f.SavePath, Bytes(home) + "/Pictures/");
}

TEST(AppFolders, TheProgramFolderDecidesByWhetherItCanBeWritten) {
    QTemporaryDir dir;
    const std::string writable = Bytes(dir.path());
    EXPECT_TRUE(IsWritableFolder(writable));
    EXPECT_FALSE(ResolveAppFolders(writable).Installed);
    // A folder that does not exist counts as one that cannot be written, so the next line expects
    // the installed layout for it.
    EXPECT_FALSE(IsWritableFolder(writable + "/missing"));
    EXPECT_TRUE(ResolveAppFolders(writable + "/missing").Installed);
    EXPECT_FALSE(IsWritableFolder(""));
    if (::geteuid() != 0) { // root writes through permission bits; the install test covers it
        ::chmod(dir.path().toLocal8Bit().constData(), 0555);
        // The very folder that gave the portable layout above now gives the installed one, because
        // mode 0555 takes the write permission from its owner too.
        EXPECT_TRUE(ResolveAppFolders(writable).Installed);
        ::chmod(dir.path().toLocal8Bit().constData(), 0755);
    }
}

TEST(AppFolders, PreparingMakesOnlyAnInstalledProgramsSaveFolder) {
    QTemporaryDir dir;
    const std::string root = Bytes(dir.path()) + "/";
    AppFolders f = PortableFolders(root + "portable");
    EXPECT_TRUE(PrepareSaveFolder(f).Ok());
    // Success here means there was nothing to do: a portable program's folder is not created, even
    // when it is missing.
    EXPECT_FALSE(QDir(dir.path() + "/portable").exists());
    // Neither a nor a/Pictures exists, so the whole chain of folders has to be made.
    f = AppFolders{true, root + "d/b.txt", "", root + "a/Pictures/"};
    EXPECT_TRUE(PrepareSaveFolder(f).Ok());
    EXPECT_TRUE(QDir(dir.path() + "/a/Pictures").exists());
    // A plain file standing where a parent folder is needed makes the creation fail for root as
    // well, so this check needs no test of the user.
    WriteBytes(root + "file", "");
    f.SavePath = root + "file/Pictures/";
    EXPECT_FALSE(PrepareSaveFolder(f).Ok());
}

TEST_F(InstalledBlacklist, TheFileBesideTheProgramIsTakenOverOnce) {
    // Mixes LF and CR LF and ends with an empty line, so the copy can be told from a byte for byte
    // one: the empty line survives as a third entry and the lone LF becomes CR LF.
    WriteBytes(folders.LegacyBlacklistPath, "http://a/1.jpg\nHTTP://B/2.GIF\r\n\r\n");
    AppBlacklistLoad load = LoadAppBlacklist(folders);
    EXPECT_EQ(load.Read.Status, BlacklistRead::State::Loaded);
    EXPECT_EQ(load.Read.Entries, (Entries{"http://a/1.jpg", "HTTP://B/2.GIF", ""}));
    EXPECT_TRUE(load.Copy.Ok());
    // Copied in the file's own format, and the old file is left as it was.
    EXPECT_EQ(UserFile(), "http://a/1.jpg\r\nHTTP://B/2.GIF\r\n\r\n");
    EXPECT_EQ(FileContent(folders.LegacyBlacklistPath), "http://a/1.jpg\nHTTP://B/2.GIF\r\n\r\n");

    // From now on the user's file rules: a change to it stays, the old one is not read again.
    SaveAppBlacklist(folders, {"http://c/3.png"});
    load = LoadAppBlacklist(folders);
    EXPECT_EQ(load.Read.Entries, (Entries{"http://c/3.png"}));
    // Saving no entries must leave a file of 0 bytes. Were the file removed instead, the next load
    // would find none and take the old entries over again.
    SaveAppBlacklist(folders, {});
    load = LoadAppBlacklist(folders);
    EXPECT_EQ(load.Read.Status, BlacklistRead::State::Loaded);
    EXPECT_EQ(load.Read.Entries, Entries{});
    EXPECT_EQ(UserFile(), "");
}

TEST_F(InstalledBlacklist, LoadingInEveryStateOfTheTwoFiles) {
    enum Kind { None, File, Unreadable };
    struct Case {
        Kind user, legacy;
        BlacklistRead::State state;
        Entries entries;
        std::optional<std::string> userAfter;
    };
    using S = BlacklistRead::State;
    const Case cases[] = {
        {None, None, S::Missing, {}, std::nullopt}, // nothing is created on a start
        {None, File, S::Loaded, {"old"}, "old\r\n"},
        {File, None, S::Loaded, {"new"}, "new\r\n"},
        {File, File, S::Loaded, {"new"}, "new\r\n"},
        // Entries that could not be read yet must not be buried under a new user's file.
        {None, Unreadable, S::Unreadable, {}, std::nullopt},
        {Unreadable, File, S::Unreadable, {}, std::nullopt},
    };
    // Makes the parent folder for every kind, None included, so a row without a file still has the
    // folder the file would be in.
    const auto lay = [](const std::string& path, Kind kind, const std::string& bytes) {
        QDir().mkpath(
            QFile::decodeName(QByteArray::fromStdString(path.substr(0, path.rfind('/')))));
        if (kind == File)
            WriteBytes(path, bytes);
        else if (kind == Unreadable) // a folder in the file's place cannot be read as one
            QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(path)));
    };
    for (const auto& c : cases) {
        // The row before may have left a file, a copy or a folder under either name, so both trees
        // are cleared before the next state is laid out.
        QDir(dir.path() + "/data").removeRecursively();
        QDir(dir.path() + "/prog").removeRecursively();
        QDir(dir.path()).mkpath("prog");
        lay(folders.BlacklistPath, c.user, "new\r\n");
        lay(folders.LegacyBlacklistPath, c.legacy, "old\r\n");
        const AppBlacklistLoad load = LoadAppBlacklist(folders);
        SCOPED_TRACE(testing::Message() << "user " << c.user << ", legacy " << c.legacy);
        EXPECT_EQ(load.Read.Status, c.state);
        EXPECT_EQ(load.Read.Entries, c.entries);
        // With a folder in the file's place there is no content to compare, so that row's
        // userAfter is not looked at.
        if (c.user != Unreadable) {
            EXPECT_EQ(UserFile(), c.userAfter);
        }
    }
}

TEST_F(InstalledBlacklist, ACopyThatCannotBeWrittenStillLoadsTheEntries) {
    WriteBytes(folders.LegacyBlacklistPath, "a\r\n");
    // Not there, so it is missing when read; and no one, root included, makes folders in /proc.
    folders.BlacklistPath = "/proc/galvora-test-missing/Galvora/" + FileName;
    // The result keeps reading and copying apart: Read reports the entries as loaded while Copy
    // carries the failure and the path it concerns.
    const AppBlacklistLoad load = LoadAppBlacklist(folders);
    EXPECT_EQ(load.Read.Status, BlacklistRead::State::Loaded);
    EXPECT_EQ(load.Read.Entries, Entries{"a"});
    ASSERT_FALSE(load.Copy.Ok());
    EXPECT_NE(load.Copy.FailReason.find(folders.BlacklistPath), std::string::npos);
    // Saving fails the same way, naming the file.
    try {
        SaveAppBlacklist(folders, {"a"});
        ADD_FAILURE() << "the save did not fail";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(folders.BlacklistPath), std::string::npos);
    }
}

TEST(AppFolders, APortableProgramReadsAndWritesOnlyItsOwnFile) {
    QTemporaryDir dir;
    const AppFolders f = PortableFolders(Bytes(dir.path()));
    EXPECT_EQ(LoadAppBlacklist(f).Read.Status, BlacklistRead::State::Missing);
    SaveAppBlacklist(f, {"x"});
    // The listing must be exactly this one name, so a leftover temporary file or an additional
    // folder would fail the test.
    EXPECT_EQ(galvora_test::FolderListing(dir.path()), Entries{FileName});
    EXPECT_EQ(FileContent(f.BlacklistPath), "x\r\n");
    EXPECT_EQ(LoadAppBlacklist(f).Read.Entries, Entries{"x"});
}
