#pragma once
// Where the program keeps its files. A program whose folder the user can write (a build folder,
// an unpacked archive) keeps them beside itself, as it always has. An installed one cannot: its
// blacklist then lives in the user's data folder and downloads start in the user's pictures.
#include "text/Result.h"

#include <string>
#include <string_view>

// Name of the blacklist file inside the folder the program keeps it in.
inline constexpr std::string_view BlacklistFileName = "黑名单.txt";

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

// Creates Folder with every missing level above it.
Result<void> CreateFolderPath(const std::string& Folder);

// Creates the start save folder of an installed program when it is missing, so that the first
// download finds its parent. Nothing for a portable one.
Result<void> PrepareSaveFolder(const AppFolders& Folders);
