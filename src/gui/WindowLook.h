#pragma once
// The program's look: the interface font, the colours, and the flat frames of edits, memos
// and lists. Given to the application (for dialogs and menus) and to the main window.
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

// A CJK font at 12 pixels; SimSun where installed, else WenQuanYi Micro Hei.
QFont WindowFont();
QPalette WindowPalette();
// Flat one-pixel frames for edits, memos and lists, the yellow input fields, button-like tabs.
QString WindowStyleSheet();
// Fusion with the palette and font above, for every window of the application.
void ApplyWindowLook(QApplication& App);
