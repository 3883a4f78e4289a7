// Program entry: the single-instance guard before anything else, then the application and its
// one window. The program reads no arguments and always ends with exit code 0.
#include "SingleInstance.h"
#include "Translations.h"
#include "Unit1.h"
#include "WindowLook.h"
#include "system/OpenFileLimit.h"
#include "transfer/HTTPGet.h"

#include <QApplication>
#include <cstdlib>

int main(int, char** argv) {
    // A second instance ends here, silently: no window, no shortcut, the clipboard untouched.
    if (!AcquireSingleInstance("title"))
        return 0;

    // One transfer per address, each with its own connection and target file.
    RaiseOpenFileLimit();

    // Not even Qt's own options are read from the command line.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // The application name alone: a display name would be appended to every window title.
    QApplication::setApplicationName(QStringLiteral("Galvora"));
    // Ties the window to the installed menu entry (and its icon) on the desktop's task bar.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.norvale.Galvora"));
    ApplyWindowLook(app);
    // The desktop's language, before any text of the window is made.
    InstallTranslations();

    {
        TForm1 form;
        form.show();
        app.exec();
    }
    // The window has cancelled its transfers; let their workers wind down (briefly) before
    // the application object they report to goes away. One that is still running then (stuck
    // in a write to a slow disk, say) must not call into a program that is being torn down:
    // the process ends on the spot instead.
    if (!THTTPGetThread::WaitForAllToEnd(2000))
        std::_Exit(0);
    return 0;
}
