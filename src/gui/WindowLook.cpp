/*
 * Builds the font, palette and style sheet of the program's look from fixed values, keeping no
 * state between calls. ApplyWindowLook installs the Fusion style, the palette and the font on the
 * application. It leaves the style sheet out, so whoever wants the frames and tabs takes the
 * string from WindowStyleSheet and sets it.
 */
#include "WindowLook.h"

#include <QApplication>
#include <QStyleFactory>

QFont WindowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    // Pixels rather than points, so the text keeps its height next to the pixel sizes of the style
    // sheet, such as the 19px tabs.
    font.setPixelSize(12);
    return font;
}

QPalette WindowPalette() {
    const QColor face(0xE6, 0xEC, 0xF3);
    // Roles not set below keep what this constructor derives from face.
    QPalette pal(face);
    pal.setColor(QPalette::Window, face);
    pal.setColor(QPalette::Button, QColor(0xDC, 0xE5, 0xF0));
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::AlternateBase, QColor(0xF3, 0xF6, 0xFA));
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::ButtonText, Qt::black);
    pal.setColor(QPalette::Highlight, QColor(0x31, 0x6A, 0xC5));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::Light, Qt::white);
    pal.setColor(QPalette::Midlight, QColor(0xF0, 0xF4, 0xF8));
    pal.setColor(QPalette::Mid, QColor(0xA8, 0xB8, 0xCC));
    pal.setColor(QPalette::Dark, QColor(0x7A, 0x8C, 0xA4));
    pal.setColor(QPalette::Shadow, QColor(0x40, 0x48, 0x58));
    pal.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    pal.setColor(QPalette::ToolTipText, Qt::black);
    // Every colour above went to all groups, the disabled one too: a control that cannot be
    // used (the rendering box without a browser) read as one that can. Its text is greyed.
    const QColor greyed(0x8C, 0x96, 0xA4);
    // Has to follow the calls above: setColor without a group writes the disabled group too and
    // would put black back over the grey.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, greyed);
    return pal;
}

QString WindowStyleSheet() {
    // A name after # matches a widget's objectName, so renaming SavePath in the window would lose
    // its yellow background.
    return QStringLiteral(
        "QLineEdit, QPlainTextEdit, QListWidget { border: 1px solid #8a9db5; }"
        "QLineEdit { padding: 0px 1px; }"
        "QGroupBox { border: 1px solid #a4b4c8; border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 7px; top: 0px; padding: 0px 1px; }"
        "QLineEdit#Edit_Ver { border: none; }"
        "QLineEdit#SavePath, QLineEdit#FileName { background: #ffff00; }"
        "QTabBar::tab { border: 1px solid #8a9db5; border-radius: 2px; padding: 0px 10px;"
        " height: 19px;"
        " margin: 2px 1px 1px 2px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #ffffff, stop:1 #d4deea); }"
        "QTabBar::tab:selected { background: #c2d2e6; border-color: #5a6f8a; }"
        "QTabBar::tab:hover:!selected { background: #eaf1f9; }");
}

void ApplyWindowLook(QApplication& App) {
    // The application takes ownership of the style object.
    App.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    App.setPalette(WindowPalette());
    App.setFont(WindowFont());
}
