/*
 * Carries out desktop requests through Qt and picks the Shell that callers get: the installed
 * replacement if there is one, else a built-in DesktopShell.
 */
#include "shell.h"

#include "ByteString.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

void DesktopShell::ShowMessage(const QString& Text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), Text,
                    QMessageBox::Ok);
    // Runs a nested event loop, so the caller resumes only once the box is closed.
    box.exec();
}

void DesktopShell::ShowError(const QString& Text) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), Text,
                    QMessageBox::Ok);
    box.exec();
}

void DesktopShell::OpenAddress(const std::string& Address) {
    // The address is parsed as already percent-encoded, so "%20" is not escaped a second time.
    QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(Address)));
}

void DesktopShell::OpenFolder(const std::string& Path) {
    // One argument, no shell in between: the path cannot become a command.
    QProcess::startDetached(QStringLiteral("xdg-open"), {QStringFromBytes(Path)});
}

std::optional<std::string> DesktopShell::BrowseForFolder(QWidget* Owner) {
    const QString folder =
        QFileDialog::getExistingDirectory(Owner, QString(), QString(), QFileDialog::ShowDirsOnly);
    // Qt returns an empty string when the dialog is cancelled.
    if (folder.isEmpty())
        return std::nullopt;
    return BytesFromQString(folder);
}

namespace {
DesktopShell& TheDesktop() {
    static DesktopShell desktop;
    return desktop;
}
// Null selects the built-in desktop, so SetCurrentShell(nullptr) restores it. The pointer is
// borrowed: its object must outlive its use here.
Shell* installedShell = nullptr;
} // namespace

Shell& CurrentShell() {
    return installedShell ? *installedShell : TheDesktop();
}

void SetCurrentShell(Shell* Replacement) {
    installedShell = Replacement;
}
