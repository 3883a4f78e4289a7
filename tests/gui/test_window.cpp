#include "AppPath.h"
#include "RecordingShell.h"
#include "Unit1.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Window, Smoke) {
    QTemporaryDir dir;
    OverrideExecutableFolder(dir.path().toStdString());
    ScopedRecordingShell recorder;
    TForm1 form;
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Galvora1.2.2010.10.24"));
    for (QWidget* w : form.findChildren<QWidget*>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_"))
            qInfo("%s %s %d,%d %dx%d parent=%s", qPrintable(w->objectName()), w->metaObject()->className(), w->x(), w->y(), w->width(), w->height(), w->parentWidget() ? qPrintable(w->parentWidget()->objectName()) : "");
}
