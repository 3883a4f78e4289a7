#pragma once
// The window's blacklist in the folders the program keeps its files in (see AppFolders.h): read
// from, and written to, the user's file of an installed program or the file beside a portable
// one, with the one-time take-over of an older file beside an installed program.
#include "curation/Blacklist.h"
#include "system/AppFolders.h"
#include "text/Result.h"

#include <string>
#include <vector>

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
