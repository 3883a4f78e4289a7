#pragma once
// Only one instance per user session: an exclusive lock on a file named after the guard in the
// user's runtime folder. The kernel drops the lock when the process ends, however it ends.
#include <string>

// Takes the guard named Name. True when this process now holds it for the rest of its life;
// false when another process holds it (or it cannot be taken at all).
bool AcquireSingleInstance(const std::string& Name);
