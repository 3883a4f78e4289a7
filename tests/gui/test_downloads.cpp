// The download page without transfers: import, the shared progress display, the one-second
// check, opening an entry and the save folder.
#include "DownloadWindowKit.h"
#include "RunUntil.h"
#include "WidgetText.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Exercises the download page by calling the window's handlers directly, with files written by
// hand in the place of finished downloads. The save path and the folder name are joined as plain
// text to give the folder that the check and the view button look in. A test sets these texts, the
// list and the files first, calls one handler, then reads the widgets and what shell() recorded.
// Calling the timer's handler by hand gives one check at a known moment instead of waiting a
// second for it.
class DownloadPage : public DownloadWindow {
protected:
    // Points the download folder at base + Folder and creates it.
    std::string UseFolder(const std::string& Folder) {
        // The two texts are joined with nothing between them, so base has to end with "/"; the
        // path returned ends with one too, ready for a file name.
        SetText(form->SavePath, base);
        SetText(form->FileName, Folder);
        std::filesystem::create_directory(base + Folder);
        return base + Folder + "/";
    }

    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the next line runs. A missing folder raises no error: no file appears.
    static void Touch(const std::string& Path) { std::ofstream(Path) << "data"; }
    static bool Exists(const std::string& Path) { return std::filesystem::exists(Path); }
};

using Lines = std::vector<std::string>;

TEST_F(DownloadPage, ImportCopiesTheProcessedListLineByLine) {
    struct Case {
        const char* memo;
        Lines entries;
    };
    // A newline ends a line rather than starting another: "a.jpg\n" gives one entry and "\n\n"
    // gives two empty ones. Empty lines in the middle stay as entries, so positions match the
    // memo.
    const Case cases[] = {
        {"http://h/a.jpg\nhttp://h/b.jpg", {"http://h/a.jpg", "http://h/b.jpg"}},
        {"http://h/a.jpg\n", {"http://h/a.jpg"}},
        {"\n\n", {"", ""}},
        {"a\n\nb", {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        // The old entry must be gone afterwards: an import replaces the list and does not add to
        // it.
        SetItems(form->ListBox_Download, {"old entry"});
        SetItems(form->ListBox_imglist, {"http://h/pre.jpg"});
        // Set again for each case, because an import ends on TabSheet5 and the next round would
        // otherwise prove nothing about the change of page.
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        form->Memo2->setPlainText(QString::fromUtf8(c.memo));
        form->Timer_CheckDownFile->start(); // a running check goes on with the new entries

        form->Button5Click(form->Button5);

        EXPECT_EQ(ItemsOf(form->ListBox_Download), c.entries) << c.memo;
        EXPECT_EQ(form->ListBox_imglist->count(), 0) << c.memo;
        EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet5) << c.memo;
        EXPECT_EQ(form->Memo2->toPlainText(), QString::fromUtf8(c.memo)) << "left unchanged";
        EXPECT_TRUE(form->Timer_CheckDownFile->isActive());
    }
    EXPECT_TRUE(shell().messages.empty());
}

TEST_F(DownloadPage, ImportOfAnEmptyProcessedListChangesNothing) {
    SetItems(form->ListBox_Download, {"http://h/kept.jpg"});
    SetItems(form->ListBox_imglist, {"http://h/pre.jpg"});
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    form->Memo2->clear();

    form->Button5Click(form->Button5);

    // The refusal comes before anything is touched: the download list, the preview list and the
    // page shown all stay as they were.
    EXPECT_EQ(shell().messages, std::vector<QString>{QStringLiteral("已处理图片列表不能为空.")});
    EXPECT_EQ(ItemsOf(form->ListBox_Download), Lines{"http://h/kept.jpg"});
    EXPECT_EQ(form->ListBox_imglist->count(), 1);
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet2);
}

TEST_F(DownloadPage, ShowDownloadListButton) {
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    form->Button15Click(form->Button15);
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet5);
}

TEST_F(DownloadPage, ProgressShowsTheLastReport) {
    struct Case {
        int total, readed;
        const char* kbTotal;
        const char* kbRead;
        int barMaximum, barValue;
    };
    // Sizes are whole units of 1024 bytes, rounded down: 5000 gives 4, 3000 gives 2 and 1023 gives
    // 0. Small negative numbers also end as 0, since integer division drops the fraction.
    const Case cases[] = {
        {5000, 3000, "4", "2", 5000, 3000},
        {1023, 1023, "0", "0", 1023, 1023},
        {2048, 1025, "2", "1", 2048, 1025},
        {300000, 1, "292", "0", 300000, 1}, // a report of another, larger transfer jumps the bar
        // No announced length: the bar stands still and empty, never a busy indicator.
        {0, 4096, "0", "4", 1, 0},
        {-5, 10, "0", "0", 1, 0},
        // Beyond the announced length (or below 0) the bar is clamped.
        {100, 250, "0", "0", 100, 100},
        {100, -1, "0", "0", 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.readed));
        // The sender is null here, so the display must depend on the two numbers alone.
        form->DownloadProgress(nullptr, c.total, c.readed);
        // Qt turns a bar whose minimum and maximum are both 0 into a busy indicator, which is why
        // an unknown length uses the range 0 to 1.
        EXPECT_LT(form->DownLoadProgressBar->minimum(), form->DownLoadProgressBar->maximum());
        EXPECT_EQ(form->DownLoadProgressBar->maximum(), c.barMaximum);
        EXPECT_EQ(form->DownLoadProgressBar->value(), c.barValue);
        // The status text carries the count exactly as reported, even where the bar clamps it: 250
        // of 100 shows 250 here and 100 on the bar.
        EXPECT_EQ(form->StatusText(),
                  QStringLiteral("正在下载数据请稍候...") + QString::number(c.readed));
        EXPECT_EQ(form->Edit_DownLoadSize_B->text(), c.kbTotal);
        EXPECT_EQ(form->Edit_DownLoadSize_A->text(), c.kbRead);
    }
    form->DownloadDone(nullptr, "x", 1); // does nothing
    EXPECT_EQ(form->Edit_DownLoadSize_A->text(), "0");
}

TEST_F(DownloadPage, ABurstOfReportsEndsPaintedAsTheLastOneLeftIt) {
    // Painting is paced while reports come faster than a screen shows them; what the last
    // report changed is painted all the same, and the widgets take their painting up again.
    form->PageControl1->setCurrentWidget(form->TabSheet5);
    form->show();
    // Counts paint events from the moment it is armed. Returning false lets every event go on to
    // the widget, so watching does not alter the painting.
    struct PaintsAfter : QObject {
        bool Armed = false;
        int Paints = 0;
        bool eventFilter(QObject*, QEvent* Event) override {
            if (Armed && Event->type() == QEvent::Paint)
                ++Paints;
            return false;
        }
    };
    // What every report changes: the bar, the size received and the status text.
    const std::vector<QWidget*> widgets = {
        form->DownLoadProgressBar, form->Edit_DownLoadSize_A,
        form->StatusBar1->findChild<QWidget*>("StatusBar1Panel")};
    // Held by pointer because a QObject cannot be copied and the widget keeps the filter's
    // address, which must not move as the vector grows.
    std::vector<std::unique_ptr<PaintsAfter>> watchers;
    for (QWidget* widget : widgets) {
        watchers.push_back(std::make_unique<PaintsAfter>());
        widget->installEventFilter(watchers.back().get());
    }
    constexpr int Reports = 300;
    for (int i = 1; i <= Reports; ++i) {
        // Armed only before the last report, so that paints caused by the first 299 cannot satisfy
        // the wait below.
        if (i == Reports)
            for (auto& watcher : watchers)
                watcher->Armed = true;
        // Steps of 1025 bytes change the size text with every report: 1025 shows 1, 2050 shows 2,
        // and the last, 307500, shows 300. Each report therefore gives all three widgets something
        // to paint.
        form->DownloadProgress(nullptr, Reports * 1025, i * 1025);
        // Lets paints and timers run between the reports, as they would between reports of a real
        // transfer.
        QCoreApplication::processEvents();
    }
    // Both conditions are needed: a widget may have painted and still be left with its updates
    // off, which would freeze it for whatever comes next.
    ASSERT_TRUE(galvora_test::RunUntil(
        [&] {
            return std::all_of(widgets.begin(), widgets.end(),
                               [](QWidget* widget) { return widget->updatesEnabled(); }) &&
                   std::all_of(watchers.begin(), watchers.end(),
                               [](const auto& watcher) { return watcher->Paints > 0; });
        },
        5000))
        << "the last report's state is painted";
    EXPECT_EQ(form->DownLoadProgressBar->value(), Reports * 1025);
    EXPECT_EQ(form->Edit_DownLoadSize_A->text(), QString::number(Reports * 1025 / 1024));
}

TEST_F(DownloadPage, CheckStrikesOffFilesThatLieThereWithoutTheirJournal) {
    // No transfer ran in this run: a file alone was finished by an earlier one; a file with its
    // journal beside it was cut short and waits to be resumed.
    const std::string folder = UseFolder("dl");
    Touch(folder + "a.jpg");
    Touch(folder + "cut.jpg");
    Touch(folder + "cut.jpg.log");
    Touch(folder + "b.gif.log"); // journal of an entry whose file is not there yet
    // The query belongs to the file name, so this file answers the entry "show.php?id=2" and that
    // entry is struck off.
    Touch(folder + "show.php?id=2");
    std::filesystem::create_directory(folder + "sub"); // a folder never counts as a file
    SetItems(form->ListBox_Download,
             {"http://h/1/b.gif", "http://h/a.jpg", "http://h/cut.jpg", "http://h/dir/",
              "http://h/sub", "http://h/show.php?id=2", "http://h/c.png"});
    form->ListBox_Download->setCurrentRow(4);
    form->Timer_CheckDownFile->start();

    form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);

    // Only a.jpg and show.php?id=2 go. The others lack a file, have a journal beside it, or name a
    // folder.
    EXPECT_EQ(ItemsOf(form->ListBox_Download),
              (Lines{"http://h/1/b.gif", "http://h/cut.jpg", "http://h/dir/", "http://h/sub",
                     "http://h/c.png"}));
    EXPECT_TRUE(Exists(folder + "cut.jpg.log")) << "a cut file keeps its journal";
    EXPECT_TRUE(Exists(folder + "a.jpg")) << "the target itself stays";
    EXPECT_TRUE(Exists(folder + "b.gif.log"));
    EXPECT_EQ(ItemText(form->ListBox_Download, form->ListBox_Download->currentRow()),
              "http://h/sub")
        << "the selection stays on its entry";
    // With entries left the check must keep running, and the message that all is done must not
    // come yet.
    EXPECT_TRUE(form->Timer_CheckDownFile->isActive());
    EXPECT_TRUE(shell().messages.empty());

    // The check looks at the current settings: ".jpg" forced finds c.png.jpg, not c.png.
    Touch(folder + "c.png");
    form->CheckBox_QiangZhiXiaZai->setChecked(true);
    form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);
    // Still five entries: c.png is on disk, but with the box on the check looks for c.png.jpg.
    // Once the box is off, the same file strikes the entry off and four remain.
    EXPECT_EQ(ItemsOf(form->ListBox_Download).size(), 5u);
    form->CheckBox_QiangZhiXiaZai->setChecked(false);
    form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);
    EXPECT_EQ(ItemsOf(form->ListBox_Download),
              (Lines{"http://h/1/b.gif", "http://h/cut.jpg", "http://h/dir/", "http://h/sub"}));
}

TEST_F(DownloadPage, CheckAnnouncesCompletionWhenTheListIsEmpty) {
    struct Case {
        const char* why;
        Lines entries;
        bool force;
        std::string savePath; // below base; without a final "/" it runs into the folder name
    };
    // Every case has to end with an empty list after one check. The forced case needs pic.jpg and
    // a.png.jpg; the last one joins "pre" and "done" into the folder "predone".
    const Case cases[] = {
        {"nothing was imported", {}, false, ""},
        {"every file is there", {"http://h/x.gif", "http://h/y/x.gif", "http://h/pic"}, false, ""},
        {"forced names", {"http://h/pic", "http://h/a.png"}, true, ""},
        {"save path without a final slash", {"http://h/x.gif"}, false, "pre"},
    };
    for (const auto& c : cases) {
        // Messages add up in shell(), so without this the second case would see the first one's
        // announcement as well as its own.
        shell().clear();
        const std::string folder = base + c.savePath + "done/";
        std::filesystem::create_directory(folder);
        SetText(form->SavePath, base + c.savePath);
        SetText(form->FileName, "done");
        Touch(folder + "x.gif");
        Touch(folder + "pic");
        Touch(folder + "pic.jpg");
        Touch(folder + "a.png.jpg");
        form->CheckBox_QiangZhiXiaZai->setChecked(c.force);
        SetItems(form->ListBox_Download, c.entries);
        // Status, page and timer start in states other than the expected ones, so each check below
        // proves that the handler changed them.
        form->SetStatusText(QStringLiteral("busy"));
        form->PageControl1->setCurrentWidget(form->TabSheet5);
        form->Timer_CheckDownFile->start();

        form->Timer_CheckDownFileTimer(form->Timer_CheckDownFile);

        EXPECT_EQ(form->ListBox_Download->count(), 0) << c.why;
        EXPECT_FALSE(form->Timer_CheckDownFile->isActive()) << c.why;
        // Comparing the whole vector also proves that the end is announced once and with no other
        // message.
        EXPECT_EQ(shell().messages, std::vector<QString>{QStringLiteral("下载任务完成")}) << c.why;
        EXPECT_EQ(form->StatusText(), QStringLiteral("...")) << c.why;
        EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet2) << c.why;
    }
}

TEST_F(DownloadPage, ClickOpensOnlyWebAddressesWithoutTheStamp) {
    struct Case {
        std::string entry;
        bool opened;
    };
    const Case cases[] = {
        {"http://h/a.jpg", true},
        {"HTTPS://h/b.png", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"", false},
        {"javascript:alert(1)", false},
        {"  http://h/c", false},
    };
    for (const auto& c : cases) {
        shell().clear();
        // The entry under test is second, behind one that would open, so a handler that took the
        // first row instead of the current one would be noticed.
        SetItems(form->ListBox_Download, {"http://h/other.jpg", c.entry});
        form->ListBox_Download->setCurrentRow(1);
        form->ListBox_DownloadClick(form->ListBox_Download);
        EXPECT_EQ(shell().addresses, c.opened ? Lines{c.entry} : Lines{}) << c.entry;
    }
    shell().clear();
    SetItems(form->ListBox_Download, {"http://h/a.jpg"});
    // A click can come while no row is current; nothing may be opened then, although the list
    // holds a valid address.
    form->ListBox_Download->setCurrentRow(-1); // no current entry
    form->ListBox_DownloadClick(form->ListBox_Download);
    EXPECT_TRUE(shell().addresses.empty());
}

TEST_F(DownloadPage, BrowseSetsTheSavePathWithOneFinalSlash) {
    struct Case {
        std::optional<std::string> chosen;
        std::string savePath;
    };
    // A slash is added only where none ends the path, so "/" does not become "//". The two bytes
    // above 0x7F must pass through unchanged, and no choice at all leaves the field as it was.
    const Case cases[] = {
        {"/data/pics", "/data/pics/"},
        {"/", "/"},
        {"/data/with slash/", "/data/with slash/"},
        {"/data/\xCD\xBC", "/data/\xCD\xBC/"},
        {std::nullopt, "unchanged"},
    };
    for (const auto& c : cases) {
        SetText(form->SavePath, "unchanged");
        shell().nextFolder = c.chosen;
        // The counter runs on through all cases, so only its growth is compared: one dialog for
        // each press.
        const int dialogs = shell().folderDialogs;
        form->Button13Click(form->Button13);
        EXPECT_EQ(shell().folderDialogs, dialogs + 1);
        EXPECT_EQ(TextOf(form->SavePath), c.savePath);
    }
}

TEST_F(DownloadPage, DoubleClickSelectsTheWholeFolderName) {
    form->FileName->setText(QStringLiteral("文件夹名称"));
    // The cursor is put inside the text with nothing selected, so the selection found afterwards
    // comes from the handler and spans both sides of it.
    form->FileName->setCursorPosition(2);
    form->FileNameDblClick(form->FileName);
    EXPECT_EQ(form->FileName->selectedText(), QStringLiteral("文件夹名称"));
}

TEST_F(DownloadPage, ViewOpensTheDownloadFolderOnlyWhenItExists) {
    struct Case {
        std::string savePath, folderName;
        bool create;
        std::string opened; // empty: the message instead
    };
    // The folder opened is the joined text without a final slash: "run" and "on" give "runon"
    // under base.
    const Case cases[] = {
        {base, "new", false, ""},
        {base, "made", true, base + "made"},
        // Without a final "/" the two texts run together, as for the downloads.
        {base + "run", "on", true, base + "runon"},
        {base, "file", false, ""},
    };
    // Existing is not enough: the last case finds something of that name on disk and must still
    // get the message.
    Touch(base + "file"); // a file of that name is not a folder
    for (const auto& c : cases) {
        shell().clear();
        if (c.create)
            std::filesystem::create_directory(c.savePath + c.folderName);
        SetText(form->SavePath, c.savePath);
        SetText(form->FileName, c.folderName);
        form->Button2Click(form->Button2);
        if (c.opened.empty()) {
            EXPECT_TRUE(shell().folders.empty()) << c.folderName;
            // A refusal gives one message and opens nothing; the other branch demands the reverse,
            // so no press may do both.
            EXPECT_EQ(shell().messages, std::vector<QString>{QStringLiteral("该目录还不存在")});
        } else {
            EXPECT_EQ(shell().folders, Lines{c.opened});
            EXPECT_TRUE(shell().messages.empty());
        }
    }
}

} // namespace
