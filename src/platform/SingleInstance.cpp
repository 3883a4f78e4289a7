#include "SingleInstance.h"

#include "text/TextParts.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder only this user can change: a planted folder or link could otherwise hand the lock
// file to someone else.
bool IsPrivateFolder(const std::string& Path) {
    struct stat st {};
    if (Path.empty() || Path.front() != '/' || ::lstat(Path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

std::string InstanceLockFolder() {
    return ChooseInstanceLockFolder(std::getenv("XDG_RUNTIME_DIR"), "/tmp");
}

std::string ChooseInstanceLockFolder(const char* RuntimeDir, const std::string& TempBase) {
    if (RuntimeDir) {
        std::string folder = WithoutTrailingSlashes(RuntimeDir);
        if (IsPrivateFolder(folder))
            return folder;
    }
    const std::string folder = TempBase + "/galvora-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsPrivateFolder(folder) ? folder : std::string();
}

int TakeInstanceLock(const std::string& Folder, const std::string& Name) {
    if (Folder.empty())
        return -1;
    const std::string path = Folder + "/" + Name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool AcquireSingleInstance(const std::string& Name) {
    // The descriptor stays open until the process ends: that is what holds the guard.
    return TakeInstanceLock(InstanceLockFolder(), Name) >= 0;
}
