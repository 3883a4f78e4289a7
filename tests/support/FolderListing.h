#pragma once
// What a folder holds, as byte names, for tests that check that nothing else was left behind.
#include <QDir>
#include <QFile>
#include <QString>
#include <string>
#include <vector>

namespace galvora_test {

// Every entry of the folder, hidden and system ones too, in QDir's default order.
inline std::vector<std::string> FolderListing(const QString& Folder) {
    std::vector<std::string> names;
    for (const auto& name : QDir(Folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                   QDir::Hidden | QDir::System))
        names.push_back(QFile::encodeName(name).toStdString());
    return names;
}

} // namespace galvora_test
