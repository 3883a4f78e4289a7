/*
 * Picks the places for the blacklist and the downloads by one test, whether the program's folder
 * can be written to. The resulting AppFolders is then handed to the calls that create the save
 * folder and load or save the blacklist. Loading falls back from the user's blacklist to the one
 * beside an installed program and saves what it finds there, so the fallback ends once that save
 * succeeds.
 */
#include "AppFolders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <stdexcept>
#include <unistd.h>

namespace {

std::string WithSlash(std::string Folder) {
    if (Folder.empty() || Folder.back() != '/')
        Folder += '/';
    return Folder;
}

std::string BytePath(const QString& Path) {
    return QFile::encodeName(Path).toStdString();
}

QString QtPath(const std::string& Bytes) {
    return QFile::decodeName(QByteArray::fromStdString(Bytes));
}

// The folder part of a file path, with its final "/".
std::string FolderOf(const std::string& Path) {
    // "/a/b/list" gives "/a/b/"; a bare "list" gives an empty text.
    const auto slash = Path.rfind('/');
    return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

// mkpath makes missing parents too and succeeds when the folder is already there.
Result<void> MakeFolder(const std::string& Folder) {
    if (QDir().mkpath(QtPath(Folder)))
        return Result<void>::Success();
    return Result<void>::Failure("Cannot create the folder \"" + Folder + "\"");
}

} // namespace

// Creating a file takes both write and search permission on the folder, hence the two flags.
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
    // An empty location makes both blacklist paths equal; LoadAppBlacklist tests for that, so as
    // not to read one file twice.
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
    // A portable folder has passed the write test, so it is there already.
    if (!Folders.Installed)
        return Result<void>::Success();
    return MakeFolder(Folders.SavePath);
}

AppBlacklistLoad LoadAppBlacklist(const AppFolders& Folders) {
    AppBlacklistLoad load;
    load.Read = ReadBlacklistFile(Folders.BlacklistPath);
    // Only a Missing user's file leads to the old one. An Unreadable one is returned as it is, or
    // the save below could write over its entries.
    if (!Folders.Installed || load.Read.Status != BlacklistRead::State::Missing ||
        Folders.LegacyBlacklistPath.empty() || Folders.LegacyBlacklistPath == Folders.BlacklistPath)
        return load;
    BlacklistRead legacy = ReadBlacklistFile(Folders.LegacyBlacklistPath);
    if (legacy.Status == BlacklistRead::State::Missing)
        return load;
    // Taken over before the status test, so that the caller sees an Unreadable old file as such
    // and not as Missing.
    load.Read = std::move(legacy);
    if (load.Read.Status != BlacklistRead::State::Loaded)
        return load;
    try {
        SaveAppBlacklist(Folders, load.Read.Entries);
    } catch (const std::exception& error) {
        // The entries are shown all the same; the next save writes the user's file.
        load.Copy = Result<void>::Failure(error.what());
    }
    return load;
}

void SaveAppBlacklist(const AppFolders& Folders, const std::vector<std::string>& Entries) {
    if (Folders.Installed) {
        // The folder must exist before the file is written. A failure becomes an exception here,
        // which LoadAppBlacklist turns back into the reason in Copy.
        if (const Result<void> made = MakeFolder(FolderOf(Folders.BlacklistPath)); !made.Ok())
            throw std::runtime_error(BlacklistSaveError(Folders.BlacklistPath, made.FailReason));
    }
    WriteBlacklistFile(Folders.BlacklistPath, Entries);
}
