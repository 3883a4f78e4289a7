#include "Unit1.h"

#include "shell.h"

#include <QCloseEvent>

// Placeholder: the control tree, creation and the error guard come next.
TForm1::TForm1(QWidget* parent) : QMainWindow(parent), FShell(&CurrentShell()) {}
TForm1::~TForm1() = default;

void TForm1::SetStatusText(const QString&) {}
QString TForm1::StatusText() const {
    return {};
}
void TForm1::FormCreate(QObject*) {}
void TForm1::FormDestroy(QObject*) {}
void TForm1::Button4Click(QObject*) {
    close();
}
bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
    return QMainWindow::eventFilter(Watched, Event);
}
void TForm1::closeEvent(QCloseEvent* Event) {
    QMainWindow::closeEvent(Event);
}
void TForm1::CreateControls() {}
void TForm1::BindHandlers() {}
void TForm1::ShowEscapedError(const std::exception*) {}
