#include "SafeSave.h"

#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

std::optional<std::string> SaveWholeFile(const QString& Path, std::string_view Bytes,
                                         std::optional<QFileDevice::Permissions> Permissions) {
    QSaveFile file(Path);
    const auto reason = [&file] { return file.errorString().toStdString(); };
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
        return std::string(std::strerror(errno));
    if (Permissions && !file.setPermissions(*Permissions))
        return reason();
    if (!file.commit())
        return reason();
    return std::nullopt;
}
