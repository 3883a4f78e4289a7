#pragma once
// Where the program keeps its files. A program whose folder the user can write (a build folder,
// an unpacked archive) keeps them beside itself, as it always has. An installed one cannot: its
// blacklist then lives in the user's data folder and downloads start in the user's pictures.
#include "Blacklist.h"
#include "Result.h"

#include <string>
#include <vector>

struct AppFolders {
    bool Installed = false;
    // The blacklist file that the window reads and writes.
    std::string BlacklistPath;
    // Installed only: the blacklist file beside the program, kept there by an older version or
    // a portable run. Empty for a portable program, whose own file it is.
    std::string LegacyBlacklistPath;
    // Start value of the save path, with a final "/".
    std::string SavePath;
};

// True when the user of this process may create files in Folder (a read-only mount counts as
// not writable).
bool IsWritableFolder(const std::string& Folder);

// The folders for a program in ProgramFolder (with or without a final "/"): portable when that
// folder is writable, installed otherwise. Looks only; writes nothing.
AppFolders ResolveAppFolders(const std::string& ProgramFolder);
AppFolders PortableFolders(const std::string& ProgramFolder);
// The user's folders from the XDG settings: $XDG_DATA_HOME/Galvora/ and the pictures folder.
AppFolders InstalledFolders(const std::string& ProgramFolder);

// Creates the start save folder of an installed program when it is missing, so that the first
// download finds its parent. Nothing for a portable one.
Result<void> PrepareSaveFolder(const AppFolders& Folders);

struct AppBlacklistLoad {
    BlacklistRead Read;
    // Fails when a blacklist beside an installed program was read but could not be copied into
    // the user's data folder; its entries are in Read all the same.
    Result<void> Copy;
};

// Reads the blacklist. An installed program that has no file of the user's yet reads the one
// beside it, once: its entries are copied into the user's file straight away, and from then on
// the user's file is the one read. A file beside the program that exists but cannot be read
// gives Unreadable, so that the user's file is not created over entries not yet taken over.
AppBlacklistLoad LoadAppBlacklist(const AppFolders& Folders);

// Writes the blacklist to its file, creating the user's data folder when installed. Throws
// std::runtime_error naming the path and the reason, as WriteBlacklistFile does.
void SaveAppBlacklist(const AppFolders& Folders, const std::vector<std::string>& Entries);
