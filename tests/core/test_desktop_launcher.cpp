#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "TestEnvironment.h"
#include "system/DesktopLauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Paths are kept as bytes in these tests and decoded just for Qt calls; Entries goes the other way
// with encodeName.
QString QPath(const std::string& Bytes) {
    return QFile::decodeName(QByteArray::fromStdString(Bytes));
}

using galvora_test::ReadBytes;
using galvora_test::WriteBytes;

// lstat does not follow a symbolic link, so a dangling link counts as existing. Any failure of the
// call is taken as absence.
bool Exists(const std::string& Path) {
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0;
}

unsigned Mode(const std::string& Path) {
    // Zeroed first, so a path that cannot be read yields mode 0 and fails the comparison with
    // 0755.
    struct stat st {};
    ::stat(Path.c_str(), &st);
    // Drops the file type and keeps the permission bits along with setuid, setgid and sticky.
    return st.st_mode & 07777;
}

// A file at Path (folders made as needed), standing in for the program.
void MakeProgram(const std::string& Path) {
    // Path needs a slash: without one the whole name would be made a folder. Only the folder part
    // is decoded; the file name stays a byte string, which lets a test create a program whose name
    // is not UTF-8.
    QDir().mkpath(QPath(Path.substr(0, Path.rfind('/'))));
    // The literal is split because a hex escape takes in all hex digits that follow, and the E
    // would become part of it.
    WriteBytes(Path, "\x7f"
                     "ELF");
}

// Lists hidden entries too, so a leftover temporary file with a leading dot is noticed. The names
// come sorted and can be compared with a fixed list; a missing folder gives an empty one.
std::vector<std::string> Entries(const std::string& Folder) {
    std::vector<std::string> names;
    const auto list =
        QDir(QPath(Folder))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const auto& name : list)
        names.push_back(QFile::encodeName(name).toStdString());
    return names;
}

std::string Replace(std::string Text, const std::string& From, const std::string& To) {
    // The search resumes behind the inserted text, so To may contain From: R can be replaced by a
    // temporary path that has an R in it without looping for ever. From must not be empty.
    for (auto at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
        Text.replace(at, From.size(), To);
    return Text;
}

// Sets or removes one environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is copied before the change, because setenv may invalidate the pointer getenv
    // returned. Name is kept as a pointer and has to outlive the object.
    ScopedEnv(const char* Name, std::optional<std::string> Value) : FName(Name) {
        if (const char* old = std::getenv(Name))
            FOld = old;
        Value ? ::setenv(Name, Value->c_str(), 1) : ::unsetenv(Name);
    }
    // An empty FOld means the variable was not set, which differs from set but empty, so it is
    // removed again. Nested objects undo their changes in reverse order.
    ~ScopedEnv() { FOld ? ::setenv(FName, FOld->c_str(), 1) : ::unsetenv(FName); }

private:
    const char* FName;
    std::optional<std::string> FOld;
};

class Shortcut : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running; with no valid folder the paths
        // below would not lie in a private tree.
        ASSERT_TRUE(temp.isValid());
        root = QFile::encodeName(temp.path()).toStdString();
        links = root + "/links";
        desktop = root + "/desktop";
        QDir().mkpath(temp.path() + "/links");
        QDir().mkpath(temp.path() + "/desktop");
    }
    // Has to stay above desktopEnv, whose initializer asks for its path. Members are destroyed in
    // reverse, so the variable is restored before the folder is deleted.
    QTemporaryDir temp;
    std::string root, links, desktop;
    // Already set when SetUp runs, although the folder itself is made there.
    ScopedEnv desktopEnv{"XDG_DESKTOP_DIR",
                         QFile::encodeName(temp.path()).toStdString() + "/desktop"};
};

// The launcher's bytes for awkward program paths: each character that means something to the
// Exec line or to the key file has to come out escaped the way desktops undo it.
TEST_F(Shortcut, LauncherTextQuotesTheProgramPath) {
    struct Case {
        const char* program; // below the temporary folder R
        // R is swapped for the real folder before comparing, so a capital R may not appear in
        // these values for any other reason.
        const char* exec;    // the Exec value
        const char* path;    // the Path value
    };
    // The Exec value is escaped twice. Quoting the argument puts one backslash before a quote,
    // dollar sign, backtick or backslash, and the key file then doubles each backslash: a quote
    // ends up behind two, and a single backslash becomes four. A percent sign is doubled in Exec,
    // where it would start a field code. Path gets the key file's step alone, so there a backslash
    // becomes two and 100% stays as it is.
    const Case cases[] = {
        {"/bin/galvora", R"("R/bin/galvora")", "R/bin"},
        {"/my apps/gal vora", R"("R/my apps/gal vora")", "R/my apps"},
        {"/q\"uote/a$b`c", R"("R/q\\"uote/a\\$b\\`c")", "R/q\"uote"},
        {"/100%/x%f", R"("R/100%%/x%%f")", "R/100%"},
        {"/back\\slash/p", R"("R/back\\\\slash/p")", R"(R/back\\slash)"},
        {"/\xE5\x9B\xBE\xE7\x89\x87/\xE7\xA8\x8B\xE5\xBA\x8F", // UTF-8 folder and file names
         "\"R/\xE5\x9B\xBE\xE7\x89\x87/\xE7\xA8\x8B\xE5\xBA\x8F\"", "R/\xE5\x9B\xBE\xE7\x89\x87"},
        {"/line\nbreak\tx/p", R"("R/line\nbreak\tx/p")", R"(R/line\nbreak\tx)"},
    };
    for (const auto& c : cases) {
        const std::string program = root + "/prog" + c.program;
        MakeProgram(program);
        ASSERT_TRUE(CreateShortcut(program, "Galvora", links, -1)) << c.program;
        // The whole file is compared, so the order of the keys and the final line break are fixed
        // too.
        const std::string expected = "[Desktop Entry]\n"
                                     "Type=Application\n"
                                     "Name=Galvora\n"
                                     "Exec=" +
                                     Replace(c.exec, "R", root + "/prog") +
                                     "\nPath=" + Replace(c.path, "R", root + "/prog") + "\n";
        // The link name is the same for all rows, so each launcher replaces the one before it.
        const std::string link = links + "/Galvora.desktop";
        EXPECT_EQ(ReadBytes(link), expected) << c.program;
        EXPECT_EQ(Mode(link), 0755u) << c.program;
    }
}

TEST_F(Shortcut, LinkNameBecomesFileNameAndName) {
    struct Case {
        const char* program;
        const char* linkName;
        const char* file; // in the links folder
        const char* name; // the Name value
    };
    // An empty link name falls back to the program's file name without its last extension:
    // archive.tar.gz gives archive.tar. A leading blank stays in the file name but is written as
    // \s in the Name value, because readers of key files skip blanks after the equals sign.
    const Case cases[] = {
        {"prog.exe", "", "prog.desktop", "prog"},
        {"archive.tar.gz", "", "archive.tar.desktop", "archive.tar"},
        {"noext", "", "noext.desktop", "noext"},
        {"v1.2/tool", "", "tool.desktop", "tool"}, // the dot of a folder is no extension
        {"prog.exe", " lead", " lead.desktop", "\\slead"},
        {"prog.exe", "\xE5\x9B\xBE\xE7\x89\x87", "\xE5\x9B\xBE\xE7\x89\x87.desktop",
         "\xE5\x9B\xBE\xE7\x89\x87"},
    };
    for (const auto& c : cases) {
        const std::string program = root + "/prog/" + c.program;
        MakeProgram(program);
        ASSERT_TRUE(CreateShortcut(program, c.linkName, links, -1)) << c.program;
        const std::string text = ReadBytes(links + "/" + c.file);
        // The line breaks on both sides make this match a full line; otherwise a longer name
        // starting with the expected one would pass.
        EXPECT_NE(text.find(std::string("\nName=") + c.name + "\n"), std::string::npos)
            << c.program << " / " << c.linkName << ":\n"
            << text;
    }
}

TEST_F(Shortcut, ChoosesTheFolder) {
    const std::string program = root + "/prog/galvora";
    MakeProgram(program);
    struct Case {
        const char* what;
        std::string linkDir;
        int special;
        std::string folder; // where the launcher lands
    };
    // A number from 0 up decides the folder even when one is given, as the row with links and 0
    // shows. With -1 the given folder is used, and the desktop if it is empty.
    const Case cases[] = {
        {"folder as given", links, -1, links},
        {"one trailing slash dropped", links + "/", -1, links},
        {"no folder, no number: the desktop", "", -1, desktop},
        {"number 0 ignores the folder", links, 0, desktop},
        {"desktop folder number", "", 0x10, desktop},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(CreateShortcut(program, "Galvora", c.linkDir, c.special)) << c.what;
        EXPECT_EQ(Entries(c.folder), std::vector<std::string>{"Galvora.desktop"}) << c.what;
        // Two folders serve five rows, so a launcher left behind could make a later row pass
        // without having been written.
        QFile::remove(QPath(c.folder + "/Galvora.desktop"));
    }
}

// Every refusal leaves every folder involved as it was: no launcher, no temporary file.
TEST_F(Shortcut, RefusesAndWritesNothing) {
    const std::string program = root + "/prog/galvora";
    MakeProgram(program);
    QDir().mkpath(QPath(root + "/prog/folder"));
    struct Case {
        const char* what;
        std::string target;
        std::string linkName;
        std::string linkDir;
        int special;
    };
    // The row with 0x1a passes a usable folder and is still refused: the number takes precedence,
    // and it has no folder.
    const Case cases[] = {
        {"missing target", root + "/prog/missing", "Galvora", links, -1},
        {"missing target, desktop", root + "/prog/missing", "Galvora", "", -1},
        {"target is a folder", root + "/prog/folder", "Galvora", links, -1},
        {"empty target", "", "Galvora", links, -1},
        {"missing link folder", program, "Galvora", root + "/nowhere", -1},
        {"link folder is a file", program, "Galvora", program, -1},
        {"empty folder with a negative number", program, "Galvora", "", -2},
        {"number without a folder here", program, "Galvora", links, 0x1a},
        {"name with a slash", program, "../Galvora", links, -1},
        {"target name gives no name", root + "/prog/.hidden", "", links, -1},
        {"name not UTF-8", program, "Gal\xFFvora", links, -1},
        {"target not UTF-8", root + "/prog/\xC1\xFA.exe", "Galvora", links, -1},
    };
    // These two programs must exist, or their rows would be refused for a missing target instead
    // of for the name.
    MakeProgram(root + "/prog/.hidden");
    MakeProgram(root + "/prog/\xC1\xFA.exe");
    // Taken after the last program is made, as the listing has to match exactly after each
    // refusal.
    const auto progBefore = Entries(root + "/prog");
    for (const auto& c : cases) {
        EXPECT_FALSE(CreateShortcut(c.target, c.linkName, c.linkDir, c.special)) << c.what;
        EXPECT_TRUE(Entries(links).empty()) << c.what;
        EXPECT_TRUE(Entries(desktop).empty()) << c.what;
        EXPECT_EQ(Entries(root + "/prog"), progBefore) << c.what;
        // Shows a launcher that escaped through ../Galvora, and a nowhere folder made on the way.
        EXPECT_EQ(Entries(root), (std::vector<std::string>{"desktop", "links", "prog"})) << c.what;
    }
}

TEST_F(Shortcut, MissingDesktopFolderIsNotCreated) {
    const std::string program = root + "/prog/galvora";
    MakeProgram(program);
    // Overrides the fixture's setting until the end of this test, then puts it back.
    ScopedEnv env("XDG_DESKTOP_DIR", root + "/no-desktop");
    EXPECT_FALSE(CreateShortcut(program, "Galvora", "", -1));
    EXPECT_FALSE(Exists(root + "/no-desktop"));
}

TEST_F(Shortcut, FolderInTheLaunchersPlaceStays) {
    const std::string program = root + "/prog/galvora";
    MakeProgram(program);
    QDir().mkpath(QPath(links + "/Galvora.desktop"));
    // The target is fine and the folder writable; what stands in the way is a folder bearing the
    // launcher's name.
    EXPECT_FALSE(CreateShortcut(program, "Galvora", links, -1));
    EXPECT_EQ(Entries(links), std::vector<std::string>{"Galvora.desktop"});
    EXPECT_TRUE(QFileInfo(QPath(links + "/Galvora.desktop")).isDir());
}

// A write that fails half-way (a full disk; the superuser is stopped by it too) leaves the
// folder as it was: the old launcher whole, or none, and no temporary file.
TEST_F(Shortcut, FailedWriteKeepsTheFolderAsItWas) {
    const std::string program = root + "/prog/galvora";
    MakeProgram(program);
    const std::string link = links + "/Galvora.desktop";
    struct Case {
        const char* what;
        std::optional<std::string> before; // the launcher already there
    };
    const Case cases[] = {
        {"an old launcher stays whole", "old"},
        {"no launcher appears", std::nullopt},
    };
    for (const auto& c : cases) {
        // Clears the old launcher of the first row, so that the second one really starts without
        // any.
        QFile::remove(QPath(link));
        if (c.before)
            WriteBytes(link, *c.before);
        {
            // Far shorter than any launcher text.
            FileSizeLimit limit(8);
            EXPECT_FALSE(CreateShortcut(program, "Galvora", links, -1)) << c.what;
        }
        // An empty optional stands for no file at all, which is not the same as an empty file.
        EXPECT_EQ(galvora_test::FileContent(link), c.before) << c.what;
        EXPECT_EQ(Entries(links).size(), c.before ? 1u : 0u) << c.what;
    }
}

// Refused before anything is written; only for users whom folder permissions stop.
TEST_F(Shortcut, ReadOnlyFolderKeepsItsOldLauncher) {
    const std::string program = root + "/prog/galvora";
    MakeProgram(program);
    const std::string locked = root + "/locked";
    QDir().mkpath(QPath(locked));
    WriteBytes(locked + "/Galvora.desktop", "old");
    ::chmod(locked.c_str(), 0555);
    // Skipping is decided by trying the permission, not by user id. The mode is put back first
    // because GTEST_SKIP leaves the function.
    if (::access(locked.c_str(), W_OK) == 0) {
        ::chmod(locked.c_str(), 0755);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    // Not an ASSERT: the test must go on to restore the mode, or the temporary folder could not be
    // emptied afterwards.
    EXPECT_FALSE(CreateShortcut(program, "Galvora", locked, -1));
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(Entries(locked), std::vector<std::string>{"Galvora.desktop"});
    EXPECT_EQ(ReadBytes(locked + "/Galvora.desktop"), "old");
}

// What the program's start does each time: the launcher comes back when deleted, is reset when
// edited, follows the program when it moves, and leaves a copy the user renamed alone.
TEST_F(Shortcut, RewrittenAtEveryStart) {
    const std::string first = root + "/old place/galvora";
    const std::string moved = root + "/new place/galvora";
    MakeProgram(first);
    MakeProgram(moved);
    const std::string link = desktop + "/Galvora.desktop";

    ASSERT_TRUE(CreateShortcut(first, "Galvora", "", -1));
    const std::string original = ReadBytes(link);
    // To the program a renamed launcher is a deleted one, and the copy serves as the user's file
    // for the last checks.
    QFile::rename(QPath(link), QPath(desktop + "/Mine.desktop"));

    ASSERT_TRUE(CreateShortcut(first, "Galvora", "", -1)); // deleted: comes back
    EXPECT_EQ(ReadBytes(link), original);
    // Content and mode are both spoilt, so the next call has to reset the two of them.
    WriteBytes(link, "[Desktop Entry]\nName=Changed\n");
    ::chmod(link.c_str(), 0600);
    ASSERT_TRUE(CreateShortcut(first, "Galvora", "", -1)); // edited: reset
    EXPECT_EQ(ReadBytes(link), original);
    EXPECT_EQ(Mode(link), 0755u);

    ASSERT_TRUE(CreateShortcut(moved, "Galvora", "", -1)); // moved: follows
    // The program's folder stands in Exec and in Path, and Replace changes both.
    EXPECT_EQ(ReadBytes(link), Replace(original, "old place", "new place"));
    EXPECT_EQ(ReadBytes(desktop + "/Mine.desktop"), original);
    EXPECT_EQ(Entries(desktop), (std::vector<std::string>{"Galvora.desktop", "Mine.desktop"}));
}

TEST(SpecialFolder, DesktopIsFoundTheFreedesktopWay) {
    const std::string home = QFile::encodeName(galvora_test::TestHome()).toStdString();
    // With an empty home the paths below would start at the root of the file system.
    ASSERT_FALSE(home.empty());
    const std::string userDirs = home + "/config/user-dirs.dirs";
    struct Case {
        const char* what;
        std::optional<std::string> env;      // XDG_DESKTOP_DIR
        std::optional<std::string> userDirs; // the user-dirs file
        std::string expected;
    };
    // The order of precedence is the variable, then the user-dirs file, then Desktop in the home
    // folder. The first row sets both and expects the variable to win; the relative value desk is
    // passed over. $HOME in the file is replaced by the test home.
    const Case cases[] = {
        {"explicit setting", "/srv/desk", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "/srv/desk"},
        {"explicit setting, trailing slash", "/srv/desk/", std::nullopt, "/srv/desk"},
        {"user-dirs file", std::nullopt,
         "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n"
         "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         home + "/Schreibtisch"},
        {"user-dirs file, absolute", std::nullopt, "XDG_DESKTOP_DIR=\"/data/desk\"\n",
         "/data/desk"},
        {"relative setting is not a folder", "desk", std::nullopt, home + "/Desktop"},
        {"nothing set", std::nullopt, std::nullopt, home + "/Desktop"},
    };
    for (const auto& c : cases) {
        // A row without a value removes the variable, so a setting of the user who runs the tests
        // cannot leak in.
        ScopedEnv env("XDG_DESKTOP_DIR", c.env);
        QFile::remove(QPath(userDirs));
        if (c.userDirs)
            WriteBytes(userDirs, *c.userDirs);
        EXPECT_EQ(SpecialFolderPath(0), c.expected) << c.what;
        EXPECT_EQ(SpecialFolderPath(0x10), c.expected) << c.what;
    }
    // The test home outlives this test, so the last row's file must not remain for others.
    QFile::remove(QPath(userDirs));
}

TEST(SpecialFolder, OtherNumbers) {
    const std::string home = QFile::encodeName(galvora_test::TestHome()).toStdString();
    // An empty optional means the number has no folder. That includes -1, which CreateShortcut
    // accepts as a request to use the folder it was given.
    const std::pair<int, std::optional<std::string>> cases[] = {
        {0x02, home + "/data/applications"},
        {0x07, home + "/config/autostart"},
        {0x28, home},
        {0x05, home + "/Documents"},
        {0x01, std::nullopt},
        {0x1a, std::nullopt},
        {-1, std::nullopt},
    };
    // The number is printed in decimal, so a failure of 0x1a is reported as 26.
    for (const auto& [number, folder] : cases)
        EXPECT_EQ(SpecialFolderPath(number), folder) << number;
}

} // namespace
