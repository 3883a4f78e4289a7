#pragma once
// Replacing a whole file without ever leaving a cut one behind: the bytes go to a temporary
// file in the same folder, which is flushed, synced to disk and then renamed over the target.
#include <QFileDevice>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

// Writes Bytes as the new content of Path (with Permissions when given). Returns nothing on
// success, else the system's reason; the file at Path is then as it was before.
std::optional<std::string> SaveWholeFile(const QString& Path, std::string_view Bytes,
                                         std::optional<QFileDevice::Permissions> Permissions = {});
