#include "Shell.h"

#include "text/ByteString.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

namespace {
// A box without owner, which Qt centres on the screen. The text is shown as it is: an address
// or a piece of a page must never be taken for markup.
void RunBox(QMessageBox::Icon Icon, const QString& Text) {
    QMessageBox box(Icon, QApplication::applicationDisplayName(), Text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
} // namespace

void DesktopShell::ShowMessage(const QString& Text) {
    RunBox(QMessageBox::NoIcon, Text);
}

void DesktopShell::ShowError(const QString& Text) {
    RunBox(QMessageBox::Critical, Text);
}

void DesktopShell::OpenAddress(const std::string& Address) {
    QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(Address)));
}

void DesktopShell::OpenFolder(const std::string& Path) {
    // One argument, no shell in between: the path cannot become a command.
    QProcess::startDetached(QStringLiteral("xdg-open"), {QStringFromBytes(Path)});
}

std::optional<std::string> DesktopShell::BrowseForFolder(QWidget* Owner) {
    const QString folder =
        QFileDialog::getExistingDirectory(Owner, QString(), QString(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return BytesFromQString(folder);
}

namespace {
DesktopShell& TheDesktop() {
    static DesktopShell desktop;
    return desktop;
}
Shell* installedShell = nullptr;
} // namespace

Shell& CurrentShell() {
    return installedShell ? *installedShell : TheDesktop();
}

void SetCurrentShell(Shell* Replacement) {
    installedShell = Replacement;
}
