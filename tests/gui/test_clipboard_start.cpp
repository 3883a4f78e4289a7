// What opening the window does to the desktop: the clipboard is emptied and the launcher is
// written, both without a word to the user.
#include "RecordingShell.h"
#include "TestEnvironment.h"
#include "Unit1.h"
#include "system/AppPath.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Opens the main window on a throwaway program folder and a cleared desktop folder, then looks at
// what its constructor has left on the clipboard, on the desktop and in the recorded shell calls.
// The folder override and the clearing have to come before a TForm1 exists, so SetUp does both and
// each test builds the form itself. As a local of the test body, the form is gone before the
// recorder and the folder are.
class WindowStart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        OverrideExecutableFolder(QFile::encodeName(folder.path()).toStdString() + "/");
        desktop = QDir(galvora_test::TestHome() + QStringLiteral("/Desktop"));
        ASSERT_TRUE(desktop.exists());
        // A launcher left by an earlier window would spoil the exact listing checked below. Hidden
        // files go too, since that listing includes them.
        for (const QString& name : desktop.entryList(QDir::Files | QDir::Hidden))
            desktop.remove(name);
    }
    QTemporaryDir folder;
    ScopedRecordingShell shell;
    QDir desktop;
};

TEST_F(WindowStart, EmptiesTheClipboard) {
    QGuiApplication::clipboard()->setText(QStringLiteral("http://host/copied-before-start.jpg"));
    QCoreApplication::processEvents();

    TForm1 form;
    QCoreApplication::processEvents();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_EQ(form.ListBox_imglist->count(), 0);
    EXPECT_TRUE(shell.shell.errors.empty());
}

// The launcher bears the bare product name (the caption gets its version only afterwards) and
// starts the running program in its own folder.
TEST_F(WindowStart, WritesTheLauncherForTheRunningProgram) {
    TForm1 form;
    EXPECT_EQ(desktop.entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Galvora.desktop")});
    QFile launcher(desktop.filePath(QStringLiteral("Galvora.desktop")));
    ASSERT_TRUE(launcher.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(launcher.readAll());
    // The line breaks on both sides make this match a whole line, so a name with a version behind
    // it would fail.
    EXPECT_TRUE(text.contains(QStringLiteral("\nName=Galvora\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"") +
                              QCoreApplication::applicationFilePath() + QStringLiteral("\"\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nPath=") + QCoreApplication::applicationDirPath() +
                              QStringLiteral("\n")))
        << text.toStdString();
}

TEST_F(WindowStart, OpensQuietlyWithoutADesktopFolder) {
    const QByteArray old = qgetenv("XDG_DESKTOP_DIR");
    ::setenv("XDG_DESKTOP_DIR",
             QFile::encodeName(folder.path() + QStringLiteral("/missing")).constData(), 1);
    {
        // The inner block destroys the window while the variable still points at the missing
        // folder.
        TForm1 form;
        EXPECT_TRUE(shell.shell.errors.empty());
        EXPECT_TRUE(shell.shell.messages.empty());
        EXPECT_TRUE(form.windowTitle().startsWith(QStringLiteral("Galvora")));
    }
    ::setenv("XDG_DESKTOP_DIR", old.constData(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder.path() + QStringLiteral("/missing")));
}

} // namespace
