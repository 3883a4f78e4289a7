// Preloaded into the installed program by the install test (LD_PRELOAD), this drives its window
// the way a user would: it loads the page named in GALVORA_DRIVE_PAGE, blacklists the entry
// that ends in GALVORA_DRIVE_BLACKLIST, downloads the rest and closes the window once the
// download list is done. The program itself stays exactly as installed. Every message box is
// printed to standard output ("box: <text>") and answered.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

QMainWindow* MainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QMainWindow*>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

template <typename T> T* Control(QMainWindow* Window, const char* Name) {
    T* control = Window->findChild<T*>(QString::fromLatin1(Name));
    if (!control) {
        std::printf("driver: no control %s\n", Name);
        std::fflush(stdout);
        std::_Exit(3);
    }
    return control;
}

void Drive(QMainWindow* Window) {
    Control<QLineEdit>(Window, "Url")->setText(qEnvironmentVariable("GALVORA_DRIVE_PAGE"));
    Control<QAbstractButton>(Window, "ButtonGetPicUrlList")->click();
    auto* list = Control<QListWidget>(Window, "ListBox_imglist");
    const QString blacklisted = qEnvironmentVariable("GALVORA_DRIVE_BLACKLIST");
    for (int row = 0; row < list->count(); ++row) {
        std::printf("listed: %s\n", list->item(row)->text().toUtf8().constData());
        if (list->item(row)->text().endsWith(blacklisted))
            list->setCurrentRow(row);
    }
    std::fflush(stdout);
    Control<QAction>(Window, "N2")->trigger();
    Control<QAbstractButton>(Window, "Button6")->click();  // everything into the processed list
    Control<QAbstractButton>(Window, "Button5")->click();  // import it
    Control<QAbstractButton>(Window, "Button14")->click(); // start
}

void Tick() {
    static int ticks = 0;
    static bool driven = false;
    if (++ticks > 1200) { // a minute
        std::printf("driver: timed out\n");
        std::fflush(stdout);
        std::_Exit(4);
    }
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        const QString text = box->text();
        std::printf("box: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
        box->accept();
        if (text == QStringLiteral(u"下载任务完成"))
            QTimer::singleShot(0, [] {
                if (QMainWindow* window = MainWindow())
                    window->close();
            });
    }
    if (!driven) {
        if (QMainWindow* window = MainWindow()) {
            driven = true;
            // Nested event loops (message boxes) keep this timer running, so drive from a
            // separate call rather than inside the tick.
            QTimer::singleShot(0, [window] { Drive(window); });
        }
    }
}

void StartDriving() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, &Tick);
    timer->start(50);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDriving)
