#include "browser/RunFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr const char* FolderPattern = "galvora-browser-";
// A folder without its lock is only taken for a killed program's when it is this old: the lock
// follows the folder's making at once.
constexpr qint64 UnlockedAge = 60;

int OpenLock(const QString& Folder, int Flags) {
    const QByteArray path =
        (Folder + QLatin1Char('/') + QLatin1String(RunFolderLockName)).toLocal8Bit();
    return ::open(path.constData(), Flags | O_RDWR | O_CLOEXEC, 0600);
}

// Whether nobody holds Folder; when so, it stays locked by Lock (the caller removes it, then
// closes Lock) so that a second sweep at the same time leaves it alone.
bool Unheld(const QString& Folder, int& Lock) {
    Lock = OpenLock(Folder, 0);
    if (Lock >= 0)
        return ::flock(Lock, LOCK_EX | LOCK_NB) == 0;
    const QFileInfo info(Folder);
    return errno == ENOENT &&
           info.lastModified().secsTo(QDateTime::currentDateTime()) >= UnlockedAge;
}

} // namespace

Result<std::unique_ptr<RunFolder>> RunFolder::Make() {
    using Out = Result<std::unique_ptr<RunFolder>>;
    // What a killed run left (a profile of megabytes) goes before a new one is made.
    (void)RemoveStaleRunFolders(QDir::tempPath().toStdString()); // a folder still held stays
    std::unique_ptr<RunFolder> made(new RunFolder);
    made->FFolder =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') +
                                        QLatin1String(FolderPattern) + QStringLiteral("XXXXXX"));
    if (!made->FFolder->isValid())
        return Out::Failure("cannot make a profile folder: " +
                            made->FFolder->errorString().toStdString());
    made->FLock = OpenLock(made->FFolder->path(), O_CREAT);
    if (made->FLock < 0 || ::flock(made->FLock, LOCK_EX | LOCK_NB) != 0)
        return Out::Failure("cannot lock the profile folder " + made->Path() + ": " +
                            std::strerror(errno));
    return Out::Success(std::move(made));
}

RunFolder::~RunFolder() {
    // The folder goes first, then its lock: no sweep takes a folder that is being removed.
    FFolder.reset();
    if (FLock >= 0)
        ::close(FLock);
}

std::string RunFolder::Path() const {
    return FFolder->path().toStdString();
}

std::size_t RemoveStaleRunFolders(const std::string& Parent) {
    const QDir parent(QString::fromStdString(Parent));
    std::size_t removed = 0;
    for (const QString& name :
         parent.entryList({QLatin1String(FolderPattern) + QLatin1Char('*')},
                          QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QString folder = parent.filePath(name);
        int lock = -1;
        if (Unheld(folder, lock) && QDir(folder).removeRecursively())
            ++removed;
        if (lock >= 0)
            ::close(lock);
    }
    return removed;
}
