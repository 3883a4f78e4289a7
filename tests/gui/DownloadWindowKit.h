#pragma once
// The window as the download page tests need it: made in a temporary program folder, with a
// recorder in place of the desktop's dialogs.
#include "RecordingShell.h"
#include "RunUntil.h"
#include "TransfersEnded.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "system/AppPath.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>

class DownloadWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        base = dir.path().toStdString() + "/";
        OverrideExecutableFolder(base);
        form = std::make_unique<TForm1>();
        shell().clear();
    }

    RecordingShell& shell() { return recorder.shell; }

    // True when no download component of the window has a running worker.
    bool AllTransfersEnded() const { return galvora_test::NoTransferRuns(*form); }

    // Downloads go to the folder Name below the program's folder; returns it with its "/".
    std::string SaveBelowBase(const std::string& Name) {
        SetText(form->SavePath, base);
        SetText(form->FileName, Name);
        return base + Name + "/";
    }

    QTemporaryDir dir;
    std::string base;              // the program's folder, with its trailing "/"
    ScopedRecordingShell recorder; // installed before the window takes its shell
    std::unique_ptr<TForm1> form;
};

// The window downloading into "dl" below the program's folder. Every transfer has ended before
// the window goes: declared after it, a test's server goes after both.
class DownloadFolderWindow : public DownloadWindow {
protected:
    void SetUp() override {
        DownloadWindow::SetUp();
        if (HasFatalFailure())
            return;
        folder = SaveBelowBase("dl");
    }
    void TearDown() override {
        EXPECT_TRUE(galvora_test::RunUntil([this] { return AllTransfersEnded(); }));
        form.reset();
    }

    std::string folder; // the download folder, with its trailing "/"
};
