#include "Unit1.h"

// Placeholder until the clipboard sniffer, the shortcut and the web links are built.
void TForm1::WMDrawClipboard() {}
void TForm1::Button_AboutClick(QObject*) {}
void TForm1::Button3Click(QObject*) {}
void TForm1::Label5Click(QObject*) {}
void TForm1::Image1Click(QObject*) {}
void TForm1::Label8Click(QObject*) {}
void TForm1::Button17Click(QObject*) {}
void TForm1::CreateDesktopShortcut() {}
void TForm1::JoinClipboardWatch() {}
void TForm1::LeaveClipboardWatch() {}
