#pragma once
// Only one instance per user session: an exclusive lock on a file named after the guard in the
// user's runtime folder. The kernel drops the lock when the process ends, however it ends, so
// a crashed instance leaves nothing stale behind.
#include <string>

// Takes the guard named Name in InstanceLockFolder(). True when this process now holds it for
// the rest of its life; false when another process holds it or it cannot be taken at all.
bool AcquireSingleInstance(const std::string& Name);

// The folder of the guard files: $XDG_RUNTIME_DIR when it is an absolute path to a folder of
// this user that nobody else may write to; else /tmp/galvora-<uid>, created private (0700) and
// refused when it is not a real folder of this user. Empty when neither can be had.
std::string InstanceLockFolder();
// The same choice from given values: RuntimeDir as $XDG_RUNTIME_DIR (null: unset), TempBase in
// place of /tmp.
std::string ChooseInstanceLockFolder(const char* RuntimeDir, const std::string& TempBase);

// Locks Folder/Name (created 0600 when missing; a symbolic link is refused) without waiting.
// Returns the open descriptor that holds the lock, or -1 when the lock is held elsewhere or the
// file cannot be opened. Closing the descriptor releases the lock.
int TakeInstanceLock(const std::string& Folder, const std::string& Name);
