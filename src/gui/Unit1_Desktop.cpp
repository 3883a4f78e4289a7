// The window's ties to the desktop: the launcher written at start, the clipboard sniffer of
// manual mode, and the buttons and labels that open the maker's pages.
#include "Shell.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "system/DesktopLauncher.h"
#include "system/WebLinks.h"
#include "text/ByteString.h"
#include "text/TextParts.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

void TForm1::CreateDesktopShortcut() {
    // The caption still reads the bare product name here; the version is added afterwards.
    // A launcher that cannot be written is no reason to keep the program from starting.
    CreateShortcut(BytesFromQString(QCoreApplication::applicationFilePath()),
                   BytesFromQString(windowTitle()), std::string(), -1);
}

void TForm1::JoinClipboardWatch() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Qt reports every change of the clipboard to each application on the main thread, so the
    // window only has to listen.
    connect(clipboard, &QClipboard::dataChanged, this,
            [this] { Guarded([this] { WMDrawClipboard(); }); });
    // Whatever was copied before the start must not be collected later. The change this makes
    // is looked at like any other and collects nothing, batch mode being selected.
    clipboard->clear(QClipboard::Clipboard);
}

void TForm1::LeaveClipboardWatch() {
    disconnect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, nullptr);
}

void TForm1::WMDrawClipboard() {
    // Read without loss: bytes that are not UTF-8 come back as they were.
    const QString copied = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    if (copied.isEmpty())
        return;
    // Kept as copied: most servers tell "A.JPG" from "a.jpg", and a letter byte may be the
    // second half of a double-byte character. Only the scheme is looked at without case.
    const std::string text = BytesFromQString(copied);
    if (!RadioButton2->isChecked())
        return;
    if (LowerAscii(LeftPart(text, 7)) != "http://")
        return;
    // The whole text goes in as one entry, line breaks and all, and the blacklist is not
    // asked: what the user copied by hand is wanted.
    const int count = ListBox_imglist->count();
    for (int i = 0; i < count; ++i)
        if (SameText(ItemText(ListBox_imglist, i), text))
            return;
    AddItem(ListBox_imglist, text);
    // Copied by hand: asked for without a referring page, even if a page listed it before.
    FPictureReferer.erase(text);
    FPictureAgent.erase(text);
    FPictureCookies.erase(text);
}

// The version is read at every click, so the address carries what Edit_Ver shows now.
void TForm1::Button_AboutClick(QObject*) {
    Shell().OpenAddress(AboutAddress(TextOf(Edit_Ver)));
}

void TForm1::Label8Click(QObject*) {
    Shell().OpenAddress(FeedbackAddress(TextOf(Edit_Ver)));
}

void TForm1::Button17Click(QObject*) {
    Shell().OpenAddress(OnlineEditionAddress(TextOf(Edit_Ver)));
}

// The update button, the site label and the banner all lead to the about page.
void TForm1::Button3Click(QObject*) {
    Button_About->click();
}

void TForm1::Label5Click(QObject*) {
    Button_About->click();
}

void TForm1::Image1Click(QObject*) {
    Button_About->click();
}
