#pragma once
// Replacing a whole file without ever leaving a cut one behind: the bytes go to a temporary
// file in the same folder, which is flushed, synced to disk and then renamed over the target.
#include "text/Result.h"

#include <QFileDevice>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

// Owns a file descriptor and closes it on every way out. Close closes it sooner and tells
// whether that worked: a write's failure may show only there (a full disk over NFS).
class FileDescriptor {
public:
    explicit FileDescriptor(int Fd) : FFd(Fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    // The descriptor; negative when the open failed, or once it is closed.
    int Get() const { return FFd; }
    // As close() answers: 0, or -1 with errno set. The descriptor is given up either way.
    int Close();

private:
    int FFd;
};

// Writes Bytes as the new content of Path (with Permissions when given). A failure carries the
// system's reason; the file at Path is then as it was before.
Result<void> SaveWholeFile(const QString& Path, std::string_view Bytes,
                           std::optional<QFileDevice::Permissions> Permissions = {});

// True when the folder of Path takes no new files (no write permission, or a read-only file
// system), so that SaveWholeFile cannot make its temporary file there.
bool FolderRefusesNewFiles(const QString& Path);

// Writes Bytes over the existing regular file at Path in place: truncated, written, flushed and
// synced. Never creates the file. Not atomic: a failure part-way leaves a cut file, so this is
// only for a file whose folder refuses the temporary file of SaveWholeFile. A failure carries
// the system's reason.
Result<void> OverwriteInPlace(const QString& Path, std::string_view Bytes);

// Creates the file Path holding Bytes such that no other program ever sees it cut: the bytes
// are written to an unnamed file in Path's folder, which is then given its name. Never replaces
// a file. true: created; false, and nothing written: the folder's file system makes no unnamed
// files, or Path exists by now, so the caller writes it the ordinary way. A failure (a full
// disk) carries the system's reason and error number, and leaves nothing behind. The file is
// not synced to disk.
Result<bool> CreateWholeFile(const std::string& Path, std::string_view Bytes);
