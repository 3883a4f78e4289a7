#pragma once
// A Shell that records what the window asked of the desktop instead of doing it.
#include "Shell.h"
#include "text/ByteString.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

class RecordingShell : public Shell {
public:
    std::vector<QString> messages;         // message dialogs, in order
    std::vector<QString> errors;           // stop-icon error boxes, in order
    std::vector<std::string> addresses;    // handed to the browser
    std::vector<std::string> folders;      // opened in the file manager
    std::optional<std::string> nextFolder; // what the folder dialog answers (nothing: cancel)
    int folderDialogs = 0;

    void ShowMessage(const QString& Text) override { messages.push_back(Text); }
    void ShowError(const QString& Text) override { errors.push_back(Text); }
    void OpenAddress(const std::string& Address) override { addresses.push_back(Address); }
    void OpenFolder(const std::string& Path) override { folders.push_back(Path); }
    std::optional<std::string> BrowseForFolder(QWidget*) override {
        ++folderDialogs;
        return nextFolder;
    }
    void clear() {
        messages.clear();
        errors.clear();
        addresses.clear();
        folders.clear();
    }
};

// Installs a RecordingShell for the life of the object.
class ScopedRecordingShell {
public:
    ScopedRecordingShell() { SetCurrentShell(&shell); }
    ~ScopedRecordingShell() { SetCurrentShell(nullptr); }
    RecordingShell shell;
};
