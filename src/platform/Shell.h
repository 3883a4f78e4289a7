#pragma once
// Everything the window asks of the desktop: its two kinds of message box, the browser, the
// file manager and the folder dialog. The window holds one Shell; tests put a recorder in
// its place so that no test blocks on a modal box or starts a program.
#include <QString>
#include <optional>
#include <string>

class QWidget;

class Shell {
public:
    virtual ~Shell() = default;
    // Message dialog: no icon, one OK button, centred on the screen, titled "Galvora".
    virtual void ShowMessage(const QString& Text) = 0;
    // Error box for an error that escaped a handler: stop icon, OK button, titled "Galvora".
    // Text is shown as given (the caller has applied the full-stop rule).
    virtual void ShowError(const QString& Text) = 0;
    // Hands an address to the default web browser; the result is not examined.
    virtual void OpenAddress(const std::string& Address) = 0;
    // Opens a folder in the desktop's file manager, the path passed as one argument.
    virtual void OpenFolder(const std::string& Path) = 0;
    // Modal folder dialog limited to folders; the chosen path, or nothing when cancelled.
    virtual std::optional<std::string> BrowseForFolder(QWidget* Owner) = 0;
};

// The real desktop: QMessageBox, QDesktopServices, QFileDialog, the file manager.
class DesktopShell : public Shell {
public:
    void ShowMessage(const QString& Text) override;
    void ShowError(const QString& Text) override;
    void OpenAddress(const std::string& Address) override;
    void OpenFolder(const std::string& Path) override;
    std::optional<std::string> BrowseForFolder(QWidget* Owner) override;
};

// The shell that new windows take. Starts as a DesktopShell; tests install a recorder before
// they create a window. The caller keeps ownership of what it installs.
Shell& CurrentShell();
void SetCurrentShell(Shell* Replacement);
