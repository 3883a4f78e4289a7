/*
 * Loading reads BlacklistPath and falls back to the legacy file only for an installed program,
 * while saving writes to BlacklistPath alone, also when a load takes the legacy entries over.
 */
#include "curation/AppBlacklist.h"

#include <stdexcept>

namespace {

// The folder part of a file path, with its final "/".
std::string FolderOf(const std::string& Path) {
    const auto slash = Path.rfind('/');
    // "/a/b/list.txt" gives "/a/b/"; a bare "list.txt" gives an empty string.
    return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

} // namespace

AppBlacklistLoad LoadAppBlacklist(const AppFolders& Folders) {
    AppBlacklistLoad load;
    load.Read = ReadBlacklistFile(Folders.BlacklistPath);
    // Only Missing leads on to the legacy file: an Unreadable one may hold entries that the save
    // below would replace.
    if (!Folders.Installed || load.Read.Status != BlacklistRead::State::Missing ||
        Folders.LegacyBlacklistPath.empty() || Folders.LegacyBlacklistPath == Folders.BlacklistPath)
        return load;
    BlacklistRead legacy = ReadBlacklistFile(Folders.LegacyBlacklistPath);
    if (legacy.Status == BlacklistRead::State::Missing)
        return load;
    load.Read = std::move(legacy);
    // A legacy file of 0 bytes counts as Loaded and is saved too, which ends the take-over.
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
        if (const Result<void> made = CreateFolderPath(FolderOf(Folders.BlacklistPath)); !made.Ok())
            throw std::runtime_error(BlacklistSaveError(Folders.BlacklistPath, made.FailReason));
    }
    WriteBlacklistFile(Folders.BlacklistPath, Entries);
}
