#include "system/SafeSave.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileDescriptor::~FileDescriptor() {
    Close();
}

int FileDescriptor::Close() {
    if (FFd < 0)
        return 0;
    const int fd = FFd;
    FFd = -1;
    return ::close(fd);
}

Result<void> SaveWholeFile(const QString& Path, std::string_view Bytes,
                           std::optional<QFileDevice::Permissions> Permissions) {
    QSaveFile file(Path);
    const auto reason = [&file] { return Result<void>::Failure(file.errorString().toStdString()); };
    if (!file.open(QIODevice::WriteOnly))
        return reason();
    if (file.write(Bytes.data(), static_cast<qint64>(Bytes.size())) !=
        static_cast<qint64>(Bytes.size()))
        return reason();
    // Qt's commit drops an error of its own final flush and of the sync (a short write on a
    // full disk would then replace the old file by a cut one), so both are done and checked
    // here first.
    if (!file.flush())
        return reason();
    if (::fsync(file.handle()) != 0)
        return Result<void>::Failure(std::strerror(errno));
    if (Permissions && !file.setPermissions(*Permissions))
        return reason();
    if (!file.commit())
        return reason();
    return Result<void>::Success();
}

bool FolderRefusesNewFiles(const QString& Path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(Path).absolutePath());
    // access() also reports a read-only file system, which stops even the superuser.
    return ::access(folder.constData(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
}

Result<void> OverwriteInPlace(const QString& Path, std::string_view Bytes) {
    const auto failure = [] { return Result<void>::Failure(std::strerror(errno)); };
    const QByteArray name = QFile::encodeName(Path);
    // Not blocking, so that a named pipe of that name cannot hold the window; only a regular
    // file is written, and it is truncated only once that is known.
    FileDescriptor file(::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0)
        return failure();
    Result<void> result = Result<void>::Success();
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        result = failure();
    } else if (!S_ISREG(info.st_mode)) {
        result = Result<void>::Failure(std::strerror(EINVAL));
    } else if (::ftruncate(file.Get(), 0) != 0) {
        result = failure();
    } else {
        std::size_t written = 0;
        while (result.Ok() && written < Bytes.size()) {
            const ssize_t n = ::write(file.Get(), Bytes.data() + written, Bytes.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                result = n < 0 ? failure() : Result<void>::Failure(std::strerror(EIO));
            else
                written += static_cast<std::size_t>(n);
        }
        if (result.Ok() && ::fsync(file.Get()) != 0)
            result = failure();
    }
    if (file.Close() != 0 && result.Ok())
        result = failure();
    return result;
}

Result<bool> CreateWholeFile(const std::string& Path, std::string_view Bytes) {
    using R = Result<bool>;
    const auto failure = [] {
        const int error = errno;
        R failed = R::Failure(std::strerror(error));
        failed.ErrorNumber = error;
        return failed;
    };
    const std::size_t slash = Path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : Path.substr(0, slash);
    FileDescriptor file(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file.Get() < 0) {
        // EOPNOTSUPP and EISDIR: the file system (or kernel) has no unnamed files; the rest the
        // ordinary open reports in its own words.
        return R::Success(false);
    }
    std::size_t written = 0;
    while (written < Bytes.size()) {
        const ssize_t n = ::write(file.Get(), Bytes.data() + written, Bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return failure(); // the unnamed file goes with its descriptor
        }
        written += static_cast<std::size_t>(n);
    }
    // Naming a descriptor needs no privilege through its /proc link.
    const std::string link = "/proc/self/fd/" + std::to_string(file.Get());
    if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, Path.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return errno == ENOSPC || errno == EDQUOT ? failure() : R::Success(false);
    if (file.Close() != 0) {
        const R failed = failure();
        ::unlink(Path.c_str()); // the write may not have reached the file after all
        return failed;
    }
    return R::Success(true);
}
