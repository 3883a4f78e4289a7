// Installs the build into a temporary root (DESTDIR) and runs the installed program the way a
// user runs a packaged one: from a folder that the user cannot write. Under root that folder
// is a read-only bind mount in a private mount namespace; for anyone else its write bits are
// taken away. A preloaded driver works the window: it loads a page from a loopback server,
// blacklists one entry, downloads the rest and closes the window.
#include "FileBytes.h"
#include "FolderListing.h"
#include "PageServer.h"
#include "curation/Blacklist.h"
#include "system/AppFolders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using galvora_test::FileContent;
using galvora_test::FolderListing;
using Names = std::vector<std::string>;

std::string Bytes(const QString& Path) {
    return QFile::encodeName(Path).toStdString();
}

const std::string BlacklistName(BlacklistFileName);
const QString BlacklistQName =
    QString::fromUtf8(BlacklistFileName.data(), static_cast<qsizetype>(BlacklistFileName.size()));

struct ProgramRun {
    int exitCode = -1;
    QString output;
};

} // namespace

class InstalledProgram : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root = dir.path() + "/root";
    QString bin = root + "/usr/bin";
    QString home = dir.path() + "/home";
    galvora_test::PageServer server;

    void SetUp() override {
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DESTDIR", root);
        install.setProcessEnvironment(env);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(GALVORA_CMAKE_COMMAND, {"--install", GALVORA_BUILD_DIR, "--prefix", "/usr"});
        ASSERT_TRUE(install.waitForFinished(120000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
        ASSERT_TRUE(QFile::exists(bin + "/galvora"));
        for (const char* sub : {"config", "data", "cache", "runtime", "Desktop"})
            QDir(home).mkpath(sub);
        QFile::setPermissions(home + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Runs the installed program with the driver until it closes its window.
    ProgramRun RunInstalled(const std::string& Page, const std::string& Blacklisted) {
        QProcessEnvironment env;
        env.insert("PATH", "/usr/bin:/bin");
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("XDG_DATA_HOME", home + "/data");
        env.insert("XDG_CACHE_HOME", home + "/cache");
        env.insert("XDG_RUNTIME_DIR", home + "/runtime");
        env.insert("XDG_DESKTOP_DIR", home + "/Desktop");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("GALVORA_DRIVE_PAGE", QString::fromStdString(Page));
        env.insert("GALVORA_DRIVE_BLACKLIST", QString::fromStdString(Blacklisted));
        env.insert("GALVORA_DRIVER", GALVORA_DRIVER);
        // Under the sanitizers the program must run with them as the tests do; the driver is
        // preloaded ahead of their runtime, which is harmless here but which they refuse by
        // default.
        const QProcessEnvironment outer = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (outer.contains(name))
                env.insert(name, outer.value(name));
#if defined(__SANITIZE_ADDRESS__)
        env.insert("ASAN_OPTIONS", outer.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
#endif
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        const QString start =
            QStringLiteral(R"(exec env LD_PRELOAD="$GALVORA_DRIVER" "$1/galvora")");
        if (::geteuid() == 0) {
            // The whole installed tree read-only, as a system folder is for a user.
            program.start("unshare",
                          {"--mount", "--propagation", "private", "sh", "-c",
                           R"(mount -o bind,ro "$2" "$2" && )" + start, "sh", bin, root});
        } else {
            QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
            program.start("sh", {"-c", start, "sh", bin});
        }
        ProgramRun run;
        if (!program.waitForFinished(90000))
            program.kill();
        program.waitForFinished();
        run.exitCode = program.exitCode();
        run.output = QString::fromUtf8(program.readAll());
        QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                       QFile::ExeOther);
        return run;
    }
};

TEST_F(InstalledProgram, KeepsItsFilesInTheUsersFoldersAndNothingBesideItself) {
    server.Serve("/page.html",
                 "<img src=\"/pics/a.jpg\"><img src=\"/pics/old.jpg\"><img src=\"/pics/c.jpg\">");
    server.Serve("/pics/a.jpg", "picture a", 200, "image/jpeg");
    server.Serve("/pics/old.jpg", "never fetched", 200, "image/jpeg");
    server.Serve("/pics/c.jpg", "never fetched", 200, "image/jpeg");
    // A blacklist that an older version kept beside the program.
    const std::string oldEntry = server.Url("/pics/old.jpg");
    const std::string legacy = Bytes(bin) + "/" + BlacklistName;
    galvora_test::WriteBytes(legacy, oldEntry + "\r\n");
    const Names besideBefore = FolderListing(bin);

    const ProgramRun run = RunInstalled(server.Url("/page.html"), "/c.jpg");
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral(u"box: 下载任务完成")))
        << run.output.toStdString();
    // The old entry was in force: the page's old.jpg never reached the list.
    EXPECT_FALSE(run.output.contains("old.jpg")) << run.output.toStdString();

    // The blacklist: the old entries taken over, the new one added, in the user's data folder.
    EXPECT_EQ(FileContent(Bytes(home) + "/data/Galvora/" + BlacklistName),
              oldEntry + "\r\n" + server.Url("/pics/c.jpg") + "\r\n");
    // Downloads below the user's pictures folder, with the default folder name.
    const std::string downloads = Bytes(home) + "/Pictures/" + "文件夹名称";
    EXPECT_EQ(FolderListing(QFile::decodeName(QByteArray::fromStdString(downloads))),
              Names{"a.jpg"});
    EXPECT_EQ(FileContent(downloads + "/a.jpg"), "picture a");
    // Nothing written beside the program, and the old file left as it was.
    EXPECT_EQ(FolderListing(bin), besideBefore);
    EXPECT_EQ(FileContent(legacy), oldEntry + "\r\n");

    // The desktop launcher starts the installed program in its folder.
    const auto launcher = FileContent(Bytes(home) + "/Desktop/Galvora.desktop");
    ASSERT_TRUE(launcher.has_value());
    EXPECT_NE(launcher->find("\nExec=\"" + Bytes(bin) + "/galvora\"\n"), std::string::npos)
        << *launcher;
    EXPECT_NE(launcher->find("\nPath=" + Bytes(bin) + "\n"), std::string::npos) << *launcher;
}
