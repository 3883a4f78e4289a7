/*
 * Tests the blacklist's text format and how its file is read and replaced on disk. The format
 * tests work on byte strings alone: parsing accepts several kinds of line break, formatting writes
 * one. The file tests use a fresh temporary folder and put a file, a folder, a link or a pipe at
 * the blacklist's path, then compare the status, the bytes and the folder's listing afterwards.
 * Failed saves are provoked with a file size limit, a missing folder and a read-only mount, and
 * must report the path or leave the earlier content whole.
 */
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "FolderListing.h"
#include "curation/Blacklist.h"
#include "system/AppFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Entries = std::vector<std::string>;

using galvora_test::ReadBytes;
using galvora_test::WriteBytes;

// Starts with an empty folder; path is only a name in it until a test puts something there. The
// initialisers build on each other, so dir, folder and path must keep this order.
class BlacklistFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string folder = QFile::encodeName(dir.path()).toStdString() + "/";
    std::string path = folder + std::string(BlacklistFileName);

    std::vector<std::string> FolderListing() const {
        return galvora_test::FolderListing(dir.path());
    }
};

// Runs Body on a thread of its own, in a private mount namespace where Folder is read-only
// apart from the files in Writable (bind-mounted over themselves first). The tests run as root,
// whom permissions do not stop; a read-only mount does. Returns the reason when this machine
// cannot set that up.
std::optional<std::string> InReadOnlyFolder(const std::string& Folder,
                                            const std::vector<std::string>& Writable,
                                            const std::function<void()>& Body) {
    // Written on the other thread and read after join, so it needs no lock. It stays empty exactly
    // when the setup succeeded and Body ran.
    std::optional<std::string> impossible;
    std::thread([&] {
        // Returns void, so that "return fail(...)" both records the reason and leaves the thread's
        // function before Body can run in a half-made setup.
        const auto fail = [&](const char* What) {
            impossible = std::string(What) + ": " + std::strerror(errno);
        };
        // A mount namespace belongs to the thread that unshares it and goes with it.
        if (::unshare(CLONE_NEWNS) != 0)
            return fail("unshare");
        // Where the root mount is shared, the mounts made below would also spread to the namespace
        // the rest of the process uses. Making the tree private first keeps them in this thread's
        // view.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return fail("private mounts");
        // Binding a file over itself gives it a mount of its own. The recursive bind of the folder
        // below takes that mount along, and since the remount changes only the folder's own mount,
        // the file stays writable.
        for (const std::string& file : Writable)
            if (::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return fail("bind the file");
        // Two calls are needed because a bind mount ignores the read-only flag when it is made;
        // the flag takes effect with the remount.
        if (::mount(Folder.c_str(), Folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            ::mount(nullptr, Folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                0)
            return fail("read-only folder");
        // An exception that got out of Body would leave the thread's function and end the whole
        // process, so Body has to catch what it expects to be thrown.
        Body();
    }).join();
    return impossible;
}

} // namespace

TEST(BlacklistFormat, ReadingSplitsAtEveryKindOfLineBreakAndStopsAtNul) {
    struct Case {
        std::string bytes;
        Entries entries;
    };
    // The strings with a NUL carry an explicit length, because a std::string made from the bare
    // literal would end at that NUL. In the 11-byte one, "b" stands before the NUL without a break
    // and still counts as a line, while "c" and "d" after it are dropped.
    const Case cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},                               // last line without a break
        {"a\n\rb", {"a", "", "b"}},                           // LF CR is two breaks, CR LF is one
        {"a\r\r\nb", {"a", "", "b"}},                         // CR, then CR LF
        {"a\rb\nc\r\nd\n\re", {"a", "b", "c", "d", "", "e"}}, // every kind in one file
        {"\r\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {std::string("a\r\nb\0c\r\nd\r\n", 11), {"a", "b"}},
        {std::string("\0a\r\n", 4), {}},
        {std::string("a\r\n\0", 4), {"a"}},
        {" a \t\r\n", {" a \t"}}, // nothing is trimmed
        {"http://h/\xCD\xBC\xC6\xAC.jpg\r\n\xFF\xFE\r\n",
         {"http://h/\xCD\xBC\xC6\xAC.jpg", "\xFF\xFE"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseBlacklist(c.bytes), c.entries) << testing::PrintToString(c.bytes);
}

TEST(BlacklistFormat, WritingEndsEveryLineWithCrLf) {
    // No entries and one empty entry must give different bytes, "" and CR LF; otherwise a list
    // holding just an empty line would come back as an empty list.
    const std::pair<Entries, std::string> cases[] = {
        {{}, ""},
        {{""}, "\r\n"},
        {{"a", "", "b"}, "a\r\n\r\nb\r\n"},
        {{"http://h/\xCD\xBC.jpg", "http://h/x.png"},
         "http://h/\xCD\xBC.jpg\r\nhttp://h/x.png\r\n"},
    };
    for (const auto& [entries, bytes] : cases)
        EXPECT_EQ(FormatBlacklist(entries), bytes);
}

TEST_F(BlacklistFile, ReadThenWrittenBackGivesCanonicalBytes) {
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    // The NUL row has 6 bytes, so it ends after the CR that follows "b". Reading stops at the NUL,
    // and writing back leaves only the first line. In the row with empty lines, "a", two empty
    // entries and "b" become four lines.
    const Case cases[] = {
        {"canonical", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"no final break", "a\r\nb", "a\r\nb\r\n"},
        {"LF only", "a\nb\n", "a\r\nb\r\n"},
        {"empty lines", "a\n\n\nb", "a\r\n\r\n\r\nb\r\n"},
        {"GBK bytes", "http://h/\xCD\xBC\xC6\xAC.jpg\r\n", "http://h/\xCD\xBC\xC6\xAC.jpg\r\n"},
        {"NUL", std::string("a\r\n\0b\r\n", 6), "a\r\n"},
        {"0 bytes", "", ""},
    };
    for (const auto& c : cases) {
        WriteBytes(path, c.before);
        const BlacklistRead read = ReadBlacklistFile(path);
        ASSERT_EQ(read.Status, BlacklistRead::State::Loaded) << c.what;
        WriteBlacklistFile(path, read.Entries);
        EXPECT_EQ(ReadBytes(path), c.after) << c.what;
    }
    // The temporary file of each save is gone.
    EXPECT_EQ(FolderListing(), std::vector<std::string>{std::string(BlacklistFileName)});
}

TEST_F(BlacklistFile, MissingFileIsNotAnErrorButUnreadableOnesAre) {
    // Missing is a status of its own, so a caller can tell a first start from entries that exist
    // but cannot be read.
    EXPECT_EQ(ReadBlacklistFile(path).Status, BlacklistRead::State::Missing);
    EXPECT_TRUE(FolderListing().empty()) << "reading must not create the file";

    // A folder of that name.
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(path))));
    EXPECT_EQ(ReadBlacklistFile(path).Status, BlacklistRead::State::Unreadable);
    // Each obstacle is removed again because the next one is put under the same name.
    ASSERT_TRUE(QDir().rmdir(QFile::decodeName(QByteArray::fromStdString(path))));

    // A link that leads nowhere but to itself.
    ASSERT_EQ(::symlink(path.c_str(), path.c_str()), 0);
    // The link itself exists, and following it fails with a loop error, not with "no such file",
    // so it must not pass for a missing file.
    EXPECT_EQ(ReadBlacklistFile(path).Status, BlacklistRead::State::Unreadable);
    ASSERT_EQ(::unlink(path.c_str()), 0);

    // A named pipe would block a plain open until a writer comes.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadBlacklistFile(path).Status, BlacklistRead::State::Unreadable);
    ASSERT_EQ(::unlink(path.c_str()), 0);

    // A folder that may not be entered hides whether the file is there. (Not for the
    // superuser, whom permissions do not stop.)
    if (::geteuid() != 0) {
        const std::string locked = folder + "locked";
        ASSERT_EQ(::mkdir(locked.c_str(), 0700), 0);
        // The file has to be written before the folder's permissions are taken away. The mode is
        // put back at the end so that the temporary folder can be deleted with its content.
        WriteBytes(locked + "/" + std::string(BlacklistFileName), "a\r\n");
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        EXPECT_EQ(ReadBlacklistFile(locked + "/" + std::string(BlacklistFileName)).Status,
                  BlacklistRead::State::Unreadable);
        ::chmod(locked.c_str(), 0700);
    }
}

TEST_F(BlacklistFile, FailedWriteKeepsThePreviousFileWhole) {
    const std::string before = "http://h/old.jpg\r\n";
    // A few bytes that wait in a buffer until the end, and far more than a buffer holds.
    const Entries cases[] = {
        {"http://h/new.jpg", "http://h/another-new.jpg"},
        Entries(1000, "http://h/a-fairly-long-address-of-some-picture.jpg"),
    };
    for (const auto& entries : cases) {
        WriteBytes(path, before);
        {
            // The old file has 18 bytes, so the limit is 20. The short case needs 18 + 26 = 44
            // bytes and the long one 1000 * 52 = 52000, so both go past it after a beginning that
            // would fit. The block ends the limit before the results are read.
            FileSizeLimit limit(before.size() + 2);
            EXPECT_THROW(WriteBlacklistFile(path, entries), std::runtime_error) << entries.size();
        }
        EXPECT_EQ(ReadBytes(path), before) << entries.size();
        // The failed save must also clear up after itself: a partly written temporary file would
        // show as a second name.
        EXPECT_EQ(FolderListing(), std::vector<std::string>{std::string(BlacklistFileName)});
    }
}

TEST_F(BlacklistFile, ErrorNamesTheFullPathAndTheReason) {
    // The folder "gone" is never made, so the save cannot create any file there.
    const std::string missingFolder = folder + "gone/" + std::string(BlacklistFileName);
    try {
        WriteBlacklistFile(missingFolder, {"a"});
        FAIL() << "writing into a missing folder succeeded";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find(missingFolder), std::string::npos) << text;
        // Something after the path: the system's reason.
        EXPECT_GT(text.size(), text.find(missingFolder) + missingFolder.size() + 3) << text;
    }
}

TEST_F(BlacklistFile, FolderThatRefusesNewFilesIsWrittenInPlaceOrReportsWhy) {
    const std::string before = "http://h/old.jpg\r\n";
    const Entries entries = {"http://h/new.jpg", ""};
    struct Case {
        const char* why;
        bool fileThere;
        bool fileWritable;
        bool saved;
    };
    // With the folder read-only no temporary file can be made beside the old one, which leaves
    // writing into the existing file. That works only if the file has its own writable mount, as
    // in the first row.
    const Case cases[] = {
        {"a writable file is written in place", true, true, true},
        {"a read-only file cannot be written", true, false, false},
        {"no file, and none may be made", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ::unlink(path.c_str());
        if (c.fileThere)
            WriteBytes(path, before);
        // Filled inside the body, which has ended by the time InReadOnlyFolder returns, so it can
        // be read below without a lock.
        std::optional<std::string> error;
        const auto impossible = InReadOnlyFolder(
            dir.path().toStdString(),
            c.fileWritable ? std::vector<std::string>{path} : std::vector<std::string>{}, [&] {
                try {
                    WriteBlacklistFile(path, entries);
                } catch (const std::runtime_error& failure) {
                    error = failure.what();
                }
            });
        // A reason here means the body did not run, so there is no result to judge and the test is
        // skipped, not failed.
        if (impossible)
            GTEST_SKIP() << "no private read-only mount here (" << *impossible << ")";
        if (c.saved) {
            EXPECT_FALSE(error) << *error;
            EXPECT_EQ(ReadBytes(path), FormatBlacklist(entries));
        } else {
            ASSERT_TRUE(error);
            EXPECT_NE(error->find(path), std::string::npos) << *error;
            // A refused save must not have shortened or emptied the old file on the way to its
            // error.
            if (c.fileThere) {
                EXPECT_EQ(ReadBytes(path), before);
            }
        }
        // Looks at the folder outside the read-only mount. Where there was no file, the list must
        // be empty: the failed save left neither the file nor a temporary one.
        EXPECT_EQ(FolderListing(), c.fileThere
                                       ? std::vector<std::string>{std::string(BlacklistFileName)}
                                       : std::vector<std::string>{});
    }
}
