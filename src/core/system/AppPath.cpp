#include "system/AppPath.h"

#include <QCoreApplication>
#include <QFile>
#include <optional>

std::string AppPath;

namespace {
std::optional<std::string>& FolderOverride() {
    static std::optional<std::string> folder;
    return folder;
}
} // namespace

std::string ExecutableFolder() {
    if (FolderOverride())
        return *FolderOverride();
    return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString() + "/";
}

void OverrideExecutableFolder(std::string Folder) {
    if (!Folder.empty() && Folder.back() != '/')
        Folder += '/';
    FolderOverride() = std::move(Folder);
}
