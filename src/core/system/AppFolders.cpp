#include "system/AppFolders.h"

#include "text/ByteString.h"

#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <unistd.h>

namespace {

std::string WithSlash(std::string Folder) {
    if (Folder.empty() || Folder.back() != '/')
        Folder += '/';
    return Folder;
}

} // namespace

Result<void> CreateFolderPath(const std::string& Folder) {
    if (QDir().mkpath(QtPath(Folder)))
        return Result<void>::Success();
    return Result<void>::Failure("Cannot create the folder \"" + Folder + "\"");
}

bool IsWritableFolder(const std::string& Folder) {
    // access() asks with the real user, which is the one who runs the program, and reports a
    // read-only mount as well as missing permission bits.
    return !Folder.empty() && ::access(Folder.c_str(), W_OK | X_OK) == 0;
}

AppFolders PortableFolders(const std::string& ProgramFolder) {
    AppFolders folders;
    folders.SavePath = WithSlash(ProgramFolder);
    folders.BlacklistPath = folders.SavePath + std::string(BlacklistFileName);
    return folders;
}

AppFolders InstalledFolders(const std::string& ProgramFolder) {
    AppFolders folders;
    folders.Installed = true;
    folders.LegacyBlacklistPath = WithSlash(ProgramFolder) + std::string(BlacklistFileName);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without any home there is no better place than the old one; saving there fails and says so.
    folders.BlacklistPath = data.isEmpty()
                                ? folders.LegacyBlacklistPath
                                : BytePath(data) + "/Galvora/" + std::string(BlacklistFileName);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    folders.SavePath =
        WithSlash(pictures.isEmpty() ? BytePath(QDir::homePath()) : BytePath(pictures));
    return folders;
}

AppFolders ResolveAppFolders(const std::string& ProgramFolder) {
    return IsWritableFolder(ProgramFolder) ? PortableFolders(ProgramFolder)
                                           : InstalledFolders(ProgramFolder);
}

Result<void> PrepareSaveFolder(const AppFolders& Folders) {
    if (!Folders.Installed)
        return Result<void>::Success();
    return CreateFolderPath(Folders.SavePath);
}
