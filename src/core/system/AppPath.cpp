/*
 * Gives the executable's folder as Qt reports it, unless a stored override takes its place.
 */
#include "system/AppPath.h"

#include "text/ByteString.h"

#include <QCoreApplication>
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
    return BytePath(QCoreApplication::applicationDirPath()) + "/";
}

void OverrideExecutableFolder(std::string Folder) {
    // An empty folder stays empty; a slash would turn it into the root.
    if (!Folder.empty() && Folder.back() != '/')
        Folder += '/';
    FolderOverride() = std::move(Folder);
}
