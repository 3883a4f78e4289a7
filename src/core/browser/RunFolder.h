#pragma once
// The temporary folder of one run of the browser (galvora-browser-XXXXXX in the system's
// temporary folder): the profiles, homes and temporary files of every browser the run starts.
// It holds a lock file, locked (flock) for as long as the object lives, so that the next run
// can tell a folder left by a killed program from one a running program still uses.
#include "text/Result.h"

#include <QTemporaryDir>
#include <memory>
#include <string>

class RunFolder {
public:
    // Makes the folder and takes its lock; the folders of killed programs go first
    // (RemoveStaleRunFolders).
    static Result<std::unique_ptr<RunFolder>> Make();
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    std::string Path() const;

private:
    RunFolder() = default;
    std::unique_ptr<QTemporaryDir> FFolder;
    int FLock = -1;
};

// The name of the lock file in a run's folder.
inline constexpr const char* RunFolderLockName = "lock";

// Removes every galvora-browser-* folder in Parent that no process holds: its lock file can be
// locked, or it has none (a folder of a program older than the lock, or one just made whose
// lock is still to come) and has not changed for a minute. Returns how many went.
std::size_t RemoveStaleRunFolders(const std::string& Parent);
