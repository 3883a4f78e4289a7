// The single-instance guard: who gets it, when it is refused, and that it dies with its holder.
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// encodeName gives the bytes that the file system calls expect, which may differ from UTF-8 under
// some locales.
std::string PathOf(const QTemporaryDir& dir) {
    return QFile::encodeName(dir.path()).toStdString();
}

// Owns the descriptor returned by TakeInstanceLock, negative when the guard was refused. The guard
// lasts as long as the descriptor is open, so leaving the scope gives it up.
class Lock {
public:
    Lock(const std::string& Folder, const std::string& Name) : fd(TakeInstanceLock(Folder, Name)) {}
    ~Lock() { release(); }
    bool held() const { return fd >= 0; }
    void release() {
        if (fd >= 0)
            ::close(fd);
        // Marks the descriptor as gone, so that the destructor after an explicit release does not
        // close a number that may by then belong to another file.
        fd = -1;
    }

private:
    int fd;
};

// Whether process Pid holds a whole-file lock on Path, as the kernel lists it.
bool HoldsLock(qint64 Pid, const std::string& Path) {
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0)
        return false;
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // The kernel writes the file as major:minor:inode. The leading colon keeps inode 12 from
    // matching a line that ends in 112.
    const QByteArray inode = ":" + QByteArray::number(qulonglong(st.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        // The columns are padded with spaces, so runs are collapsed before splitting. In "1: FLOCK
        // ADVISORY WRITE 1234 08:01:5678 0 EOF", field 1 is the kind, 4 the process and 5 the
        // file. A process still waiting for a lock has "->" as field 1 and does not match.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 5 && f[1] == "FLOCK" && f[4] == QByteArray::number(Pid) &&
            f[5].endsWith(inode))
            return true;
    }
    return false;
}

TEST(SingleInstance, FirstHolderWinsUntilItLetsGo) {
    QTemporaryDir dir;
    const std::string folder = PathOf(dir);
    Lock first(folder, "title");
    ASSERT_TRUE(first.held());

    struct Attempt {
        const char* name;
        bool taken;
    };
    // The same name is tried twice to show that a refused attempt does not loosen the first
    // holder's guard when it ends.
    const Attempt attempts[] = {
        {"title", false}, // the same guard, even from the same process
        {"title", false},
        {"other", true}, // another name is another guard
    };
    for (const Attempt& a : attempts) {
        Lock again(folder, a.name);
        EXPECT_EQ(again.held(), a.taken) << a.name;
    }

    first.release();
    Lock next(folder, "title");
    EXPECT_TRUE(next.held()) << "released with its descriptor";
}

TEST(SingleInstance, RefusesWhatItCannotOwn) {
    QTemporaryDir dir;
    const std::string folder = PathOf(dir);
    const std::string target = folder + "/elsewhere";
    // The link points at a file that does not exist. Opening through it with creation allowed
    // would make that file, which the check on the target below would notice.
    ASSERT_EQ(::symlink(target.c_str(), (folder + "/title").c_str()), 0);
    EXPECT_FALSE(Lock(folder, "title").held()) << "a planted link is not followed";
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(target)));
    EXPECT_FALSE(Lock("", "title").held()) << "no folder";
    EXPECT_FALSE(Lock(folder + "/missing", "title").held());
}

TEST(SingleInstance, ChoosesAPrivateFolder) {
    QTemporaryDir base;
    const std::string tmp = PathOf(base);
    const std::string own = tmp + "/runtime";
    const std::string open = tmp + "/shared";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // A separate chmod is needed because the mode given to mkdir is reduced by the umask.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(::symlink(own.c_str(), (tmp + "/link").c_str()), 0);
    const std::string fallback = tmp + "/galvora-" + std::to_string(::getuid());

    struct Case {
        const char* label;
        const char* runtime;
        std::string chosen;
    };
    // The cases hold bare pointers, so these strings need names that outlive the table.
    const std::string ownSlash = own + "/";
    const std::string link = tmp + "/link";
    const Case cases[] = {
        {"own runtime folder", own.c_str(), own},
        {"trailing slash", ownSlash.c_str(), own},
        {"unset", nullptr, fallback},
        {"empty", "", fallback},
        {"relative", "runtime", fallback},
        {"writable by others", open.c_str(), fallback},
        {"a link", link.c_str(), fallback},
        {"missing", "/nonexistent/runtime", fallback},
    };
    // The test never makes the fallback folder itself. The "unset" case is the first to need it,
    // and the later ones find it already there.
    for (const Case& c : cases)
        EXPECT_EQ(ChooseInstanceLockFolder(c.runtime, tmp), c.chosen) << c.label;

    struct stat st {};
    // lstat does not follow links, so a link to a folder would not pass for the folder itself.
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A fallback folder that someone made open to all is not used.
    ASSERT_EQ(::chmod(fallback.c_str(), 0777), 0);
    // With no acceptable folder left the answer is empty, and taking the guard with an empty
    // folder is refused.
    EXPECT_EQ(ChooseInstanceLockFolder(nullptr, tmp), "");
    EXPECT_FALSE(Lock(ChooseInstanceLockFolder(nullptr, tmp), "title").held());
}

TEST(SingleInstance, DiesWithAHolderThatCrashes) {
    QTemporaryDir dir;
    const std::string folder = PathOf(dir);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The child reports only after its attempt, so the parent cannot look before the guard is
        // taken.
        const char held = TakeInstanceLock(folder, "title") >= 0 ? '1' : '0';
        (void)!::write(ready[1], &held, 1);
        // The child must neither return into the test framework nor close its descriptor. It
        // sleeps until it is killed.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    // Blocks until the child has reported. The parent's own write end is closed by now, so a child
    // that died early gives 0 bytes and a failed assertion rather than an endless wait.
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(held, '1');
    EXPECT_FALSE(Lock(folder, "title").held()) << "held by the other process";

    ::kill(child, SIGKILL);
    int status = 0;
    // The kill only sends the signal. Once the child has been waited for, its descriptors are
    // closed and the lock is gone, so the next check cannot come too early.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(Lock(folder, "title").held()) << "no stale lock after a crash";
}

// The program itself: a second start while the first runs ends at once with exit code 0.
TEST(SingleInstance, SecondProgramEndsAtOnce) {
    const QString program = QCoreApplication::applicationDirPath() + "/../src/app/galvora";
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "program not built: " << program.toStdString();

    // Both programs run in a private runtime folder and home (set up by the test main).
    const std::string folder = InstanceLockFolder();
    ASSERT_FALSE(folder.empty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    env.insert("HOME", home.path());
    env.insert("XDG_DESKTOP_DIR", home.path() + "/Desktop");

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted());
    // Wait until the first program holds the guard, looking on without touching it.
    bool running = false;
    // Up to 3000 looks with 10 ms between them give the program about 30 s to start. The loop ends
    // sooner if it exits.
    for (int i = 0; i < 3000 && !running && first.state() == QProcess::Running; ++i) {
        // Trying to take the guard here instead could make the first program find it held and
        // quit.
        running = HoldsLock(first.processId(), folder + "/title");
        if (!running)
            QThread::msleep(10);
    }
    ASSERT_TRUE(running) << "the first program never took the guard";

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {});
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second program did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardOutput(), QByteArray());
    EXPECT_EQ(first.state(), QProcess::Running) << "the first one is not affected";

    // kill gives the program no chance to tidy up, so the guard being free afterwards shows that
    // its release does not depend on an orderly exit.
    first.kill();
    first.waitForFinished();
    EXPECT_TRUE(Lock(folder, "title").held());
}

} // namespace
