// The type filter, the processed list, the commands of the pre-processed list and the blacklist,
// driven through the window's own buttons and menu items.
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "FolderListing.h"
#include "PageServer.h"
#include "RecordingShell.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "curation/Blacklist.h"
#include "system/AppFolders.h"
#include "system/AppPath.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Lines = std::vector<std::string>;

using galvora_test::ReadBytes;
using galvora_test::WriteBytes;

// Works the window through its buttons and menu actions and compares the pre-processed list, the
// processed text with its count caption, and the blacklist both in memory and on disk. The fixture
// gives each test a folder of its own for the blacklist file. A test that needs such a file writes
// it first, because the window loads it while opening. After a command the test reads the widgets,
// the file's bytes and often the recorded shell calls, so that an unexpected message or error is
// noticed as well.
bool Exists(const std::string& path) {
    return QFileInfo::exists(QFile::decodeName(QByteArray::fromStdString(path)));
}

QString CountCaption(int n) {
    // The title has to match to the character. The number counts lines, so duplicates and empty
    // lines are part of it.
    return QStringLiteral(u"[已处理]图片列表 共") + QString::number(n) + QStringLiteral(u"张图片");
}

// Adds to whatever is selected already. Each row must exist, because item() gives null outside the
// list and the result is used unchecked.
void Select(QListWidget* list, std::initializer_list<int> rows) {
    for (const int row : rows)
        list->item(row)->setSelected(true);
}

// Moves the keyboard focus of a list to a row without touching the selection, as the arrow keys
// with Ctrl held do.
void Focus(QListWidget* list, int row) {
    // NoUpdate is what leaves the selection alone; setCurrentRow() would select the row as well.
    list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                            QItemSelectionModel::NoUpdate);
}

// The order of the members matters: folder is made from dir, blacklistPath from folder, and shell
// refers into recorder. Destruction runs the other way round, so the window goes first, while the
// recorder and the folder still exist.
class Curation : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string folder = QFile::encodeName(dir.path()).toStdString() + "/";
    std::string blacklistPath = folder + std::string(BlacklistFileName);
    ScopedRecordingShell recorder;
    RecordingShell& shell = recorder.shell;
    std::unique_ptr<TForm1> form;

    // Opens the window on the test's folder (after any blacklist file has been put there).
    TForm1& Open() {
        OverrideExecutableFolder(folder);
        // On a second call the new window is built before the assignment destroys the old one.
        // References to the old window or its widgets dangle from then on, which is why the loops
        // over cases take a new reference each time.
        form = std::make_unique<TForm1>();
        return *form;
    }
    TForm1& OpenWithList(const Lines& entries) {
        Open();
        // The entries go straight into the widget, past any blacklist check, so a test can list an
        // address that is blacklisted already.
        SetItems(form->ListBox_imglist, entries);
        return *form;
    }
    std::vector<std::string> FolderListing() const {
        // The member hides the free function of the same name, so the call needs its namespace.
        return galvora_test::FolderListing(dir.path());
    }
};

// Near misses for the type filter: jpg beside jpeg, mixed case, a query behind the extension, a
// dot with nothing after it, and bytes outside ASCII. Tests select by row number (0, 2, 4 and 8)
// and expect results in this order, so a new entry belongs at the end, and the expected lists must
// be checked with it.
const Lines Mixed = {
    "http://h/Photo.JPG",  "http://h/photo.jpeg", "http://h/photo.jpg?w=1",
    "http://h/anim.gif",   "http://h/x.PNG",      "http://h/old.bmp",
    "http://h/scan.tiff",  "http://h/dir.",       "http://h/\xCD\xBC\xC6\xAC.jpg",
    "http://h/other.Jpeg",
};

} // namespace

TEST_F(Curation, TypeButtonsReplaceTheProcessedListWithTheirType) {
    struct Case {
        QPushButton* TForm1::*button;
        Lines expected;
    };
    // The jpg and jpeg buttons do not take each other's entries, and case is ignored.
    // "photo.jpg?w=1", "scan.tiff" and "dir." match none of the single types and turn up only
    // under Button6, which copies the whole list.
    const Case cases[] = {
        {&TForm1::Button7, {"http://h/anim.gif"}},
        {&TForm1::Button8, {"http://h/Photo.JPG", "http://h/\xCD\xBC\xC6\xAC.jpg"}},
        {&TForm1::Button9, {"http://h/photo.jpeg", "http://h/other.Jpeg"}},
        {&TForm1::Button10, {"http://h/x.PNG"}},
        {&TForm1::Button11, {"http://h/old.bmp"}},
        {&TForm1::Button6, Mixed},
    };
    TForm1& f = OpenWithList(Mixed);
    for (const auto& c : cases) {
        const QString name = (f.*c.button)->objectName();
        // The typed gif line would survive if a button appended to the old text or filtered the
        // processed list instead of the pre-processed one.
        f.Memo2->setPlainText("typed by hand\nhttp://h/typed.gif\n");
        (f.*c.button)->click();
        EXPECT_EQ(MemoLines(f.Memo2), c.expected) << name.toStdString();
        EXPECT_EQ(f.GroupBox4->title(), CountCaption(static_cast<int>(c.expected.size())))
            << name.toStdString();
        EXPECT_EQ(ItemsOf(f.ListBox_imglist), Mixed) << "the pre-processed list is only read";
    }
    EXPECT_TRUE(shell.messages.empty());
    EXPECT_TRUE(shell.errors.empty());
}

TEST_F(Curation, OtherTakesTheTypedExtension) {
    struct Case {
        const char* typed;
        Lines expected;
    };
    // Dots are dropped wherever they stand, so "j.pg" works as jpg, and ".." becomes an empty
    // extension, which just "dir." has. A blank is not trimmed: " gif" finds nothing.
    const Case cases[] = {
        {"GIF", {"http://h/anim.gif"}},
        {".jpeg", {"http://h/photo.jpeg", "http://h/other.Jpeg"}},
        {"j.pg", {"http://h/Photo.JPG", "http://h/\xCD\xBC\xC6\xAC.jpg"}},
        {"tiff", {"http://h/scan.tiff"}},
        {"..", {"http://h/dir."}},
        {" gif", {}},
        {"webp", {}},
    };
    TForm1& f = OpenWithList(Mixed);
    for (const auto& c : cases) {
        f.ComboBox_imgtype->setEditText(QString::fromUtf8(c.typed));
        f.Button12->click();
        EXPECT_EQ(MemoLines(f.Memo2), c.expected) << c.typed;
        EXPECT_EQ(f.GroupBox4->title(), CountCaption(static_cast<int>(c.expected.size())));
    }
    EXPECT_TRUE(shell.messages.empty());

    // Typed and confirmed with Enter, the extension stays text: the box never holds items.
    f.ComboBox_imgtype->clearEditText();
    QTest::keyClicks(f.ComboBox_imgtype, "png");
    // An editable QComboBox by default adds the confirmed text to its items, so the count of 0
    // shows that this is turned off.
    QTest::keyClick(f.ComboBox_imgtype, Qt::Key_Return);
    EXPECT_EQ(f.ComboBox_imgtype->count(), 0);
    EXPECT_EQ(f.ComboBox_imgtype->currentText(), "png");
}

TEST_F(Curation, OtherWithAnEmptyBoxOnlyAsksForAnExtension) {
    TForm1& f = OpenWithList(Mixed);
    f.Button11->click();
    // The extra line makes the text differ from what Button11 produced, so a filter run that
    // merely repeats the last result would be noticed too.
    f.Memo2->appendPlainText("http://h/typed.png");
    const QString text = f.Memo2->toPlainText();
    const QString caption = f.GroupBox4->title();
    f.ComboBox_imgtype->setEditText(QString());
    f.Button12->click();
    EXPECT_EQ(shell.messages, std::vector<QString>{QStringLiteral(u"请填写其他图片扩展名,如:gif")});
    EXPECT_EQ(f.Memo2->toPlainText(), text);
    EXPECT_EQ(f.GroupBox4->title(), caption);
}

TEST_F(Curation, EmptyPreProcessedListGivesAnEmptySelectionCountedAsZero) {
    TForm1& f = OpenWithList({});
    // Button12 needs an extension here; with an empty box it would just ask for one and leave the
    // old text and caption standing.
    f.ComboBox_imgtype->setEditText("gif");
    for (QPushButton* button :
         {f.Button6, f.Button7, f.Button8, f.Button9, f.Button10, f.Button11, f.Button12}) {
        f.Memo2->setPlainText("left over");
        f.GroupBox4->setTitle("stale");
        button->click();
        EXPECT_TRUE(MemoLines(f.Memo2).empty()) << button->objectName().toStdString();
        EXPECT_EQ(f.GroupBox4->title(), CountCaption(0)) << button->objectName().toStdString();
    }
}

TEST_F(Curation, AddSelectedAppendsToWhatTheProcessedListHolds) {
    // Lines typed by hand stay and count; a final line break is not a line.
    struct Case {
        const char* before;
        Lines after;
    };
    // "typed\n" holds one line, but "typed\n\n" holds two, the second of them empty, so adding two
    // entries gives a caption of 4. In the same way "\n" alone is one empty line and leads to 3.
    const Case cases[] = {
        {"", {"http://h/Photo.JPG", "http://h/x.PNG"}},
        {"typed", {"typed", "http://h/Photo.JPG", "http://h/x.PNG"}},
        {"typed\n", {"typed", "http://h/Photo.JPG", "http://h/x.PNG"}},
        {"typed\n\n", {"typed", "", "http://h/Photo.JPG", "http://h/x.PNG"}},
        {"\n", {"", "http://h/Photo.JPG", "http://h/x.PNG"}},
    };
    TForm1& f = OpenWithList(Mixed);
    // Selected as 4, then 0, yet expected as 0, then 4: entries are added in list order, not in
    // the order of selection. One selection serves all cases, because the command leaves it in
    // place.
    Select(f.ListBox_imglist, {4, 0});
    for (const auto& c : cases) {
        f.Memo2->setPlainText(c.before);
        f.N8->trigger();
        EXPECT_EQ(MemoLines(f.Memo2), c.after) << c.before;
        EXPECT_EQ(f.GroupBox4->title(), CountCaption(static_cast<int>(c.after.size()))) << c.before;
    }
    EXPECT_EQ(ItemsOf(f.ListBox_imglist), Mixed);
}

TEST_F(Curation, AddSelectedTwiceCountsBothAndClearKeepsTheCount) {
    TForm1& f = OpenWithList(Mixed);
    Select(f.ListBox_imglist, {8, 2});
    f.N8->trigger();
    f.N8->trigger(); // no duplicate check
    const Lines twice = {"http://h/photo.jpg?w=1", "http://h/\xCD\xBC\xC6\xAC.jpg",
                         "http://h/photo.jpg?w=1", "http://h/\xCD\xBC\xC6\xAC.jpg"};
    EXPECT_EQ(MemoLines(f.Memo2), twice);
    EXPECT_EQ(f.GroupBox4->title(), CountCaption(4));

    // "清空" empties the list but leaves the last count standing.
    f.Button18->click();
    EXPECT_TRUE(MemoLines(f.Memo2).empty());
    EXPECT_EQ(f.GroupBox4->title(), CountCaption(4));

    // With nothing selected the command adds no line but still counts afresh, which finally takes
    // the caption from 4 to 0.
    f.ListBox_imglist->clearSelection();
    f.N8->trigger();
    EXPECT_EQ(f.GroupBox4->title(), CountCaption(0));
}

// The last entry is empty, so the text must end in a break of its own after it; otherwise five
// entries would read back as four. The first literal is split in two because a hex escape would
// swallow the "b" that follows it.
TEST_F(Curation, ProcessedListHoldsEveryEntryAsOneLine) {
    // Characters a text view likes to change, and an empty entry; the processed list must
    // read back as exactly these lines, and the caption must count them so.
    const Lines entries = {"http://h/a\xE2\x80\xA8"
                           "b.jpg",                 // line separator
                           "http://h/\xC2\xA0.jpg", // no-break space
                           "", "http://h/\xCD\xBC.jpg", ""};
    struct Case {
        const char* what;
        std::function<void(TForm1&)> command;
    };
    const Case cases[] = {
        {"all", [](TForm1& f) { f.Button6->click(); }},
        {"add selected",
         [](TForm1& f) {
             f.ListBox_imglist->selectAll();
             f.N8->trigger();
         }},
    };
    for (const auto& c : cases) {
        TForm1& f = OpenWithList(entries);
        c.command(f);
        EXPECT_EQ(MemoLines(f.Memo2), entries) << c.what;
        EXPECT_EQ(f.GroupBox4->title(), CountCaption(static_cast<int>(entries.size()))) << c.what;
    }
}

TEST_F(Curation, DeleteSelectedRemovesExactlyTheSelection) {
    // Enough entries for a scattered selection to take the rebuilding path as well.
    Lines many;
    for (int i = 0; i < 200; ++i)
        many.push_back("http://h/" + std::to_string(i) + ".jpg");
    struct Case {
        const char* what;
        std::vector<int> rows;
    };
    // Rows 1, 4, 7 and so on up to 199: 67 rows with no two adjacent, hence 67 separate runs,
    // against three in the case before it.
    std::vector<int> everyThird;
    for (int i = 1; i < 200; i += 3)
        everyThird.push_back(i);
    std::vector<int> all;
    for (int i = 0; i < 200; ++i)
        all.push_back(i);
    const Case cases[] = {
        {"nothing", {}},           {"one", {57}}, {"a few runs", {0, 1, 2, 50, 51, 199}},
        {"scattered", everyThird}, {"all", all},
    };
    for (const auto& c : cases) {
        TForm1& f = OpenWithList(many);
        f.Memo2->setPlainText("kept");
        for (const int row : c.rows)
            f.ListBox_imglist->item(row)->setSelected(true);
        f.N1->trigger();
        Lines expected;
        // The expectation is worked out from the original row numbers, so a deletion that loses
        // its place as the rows move up would leave the wrong entries.
        for (int i = 0; i < 200; ++i)
            if (std::find(c.rows.begin(), c.rows.end(), i) == c.rows.end())
                expected.push_back(many[static_cast<std::size_t>(i)]);
        EXPECT_EQ(ItemsOf(f.ListBox_imglist), expected) << c.what;
        EXPECT_TRUE(f.ListBox_imglist->selectedItems().isEmpty()) << c.what;
        EXPECT_EQ(f.Memo2->toPlainText(), "kept") << c.what;
    }
}

TEST_F(Curation, ClearEmptiesOnlyThePreProcessedList) {
    TForm1& f = OpenWithList(Mixed);
    f.Memo2->setPlainText("kept");
    f.N5->trigger();
    EXPECT_EQ(f.ListBox_imglist->count(), 0);
    EXPECT_EQ(f.Memo2->toPlainText(), "kept");
}

TEST_F(Curation, OpenLinkHandsTheFocusedWebAddressToTheBrowser) {
    // The focused row decides and the selection has no say; without a focused row the first entry
    // is taken. An address goes out just as it is written, and only if its scheme is http or https
    // in any case, so a file path or a file: address opens nothing.
    struct Case {
        const char* what;
        Lines entries;
        int focus; // -1: never focused
        std::vector<int> selected;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"focused, not selected", {"http://h/a.jpg", "http://h/b.jpg"}, 1, {0}, {"http://h/b.jpg"}},
        {"never focused: the first",
         {"https://h/a.jpg", "http://h/b.jpg"},
         -1,
         {},
         {"https://h/a.jpg"}},
        {"empty list", {}, -1, {}, {}},
        {"a file path", {"/usr/bin/xterm"}, 0, {}, {}},
        {"another scheme", {"file:///etc/passwd"}, 0, {}, {}},
        {"upper-case scheme", {"HTTP://h/A.JPG"}, 0, {}, {"HTTP://h/A.JPG"}},
    };
    for (const auto& c : cases) {
        TForm1& f = OpenWithList(c.entries);
        if (c.focus >= 0)
            Focus(f.ListBox_imglist, c.focus);
        for (const int row : c.selected)
            f.ListBox_imglist->item(row)->setSelected(true);
        // The recorder lives through all cases while the window is rebuilt, so the addresses of
        // the previous case have to go.
        shell.clear();
        f.N4->trigger();
        EXPECT_EQ(shell.addresses, c.opened) << c.what;
        EXPECT_TRUE(shell.messages.empty() && shell.errors.empty()) << c.what;
        EXPECT_EQ(ItemsOf(f.ListBox_imglist), c.entries) << c.what;
    }
}

TEST_F(Curation, SingleAddMovesTheFocusedEntryToTheBlacklistFile) {
    TForm1& f = OpenWithList({"http://h/a.jpg", "http://h/b.jpg", "http://h/c.jpg"});
    // Row 0 is selected and row 2 focused, so that the result tells which of the two the command
    // follows: it moves the focused one.
    Select(f.ListBox_imglist, {0});
    Focus(f.ListBox_imglist, 2);
    f.N2->trigger();
    EXPECT_EQ(ItemsOf(f.ListBox_imgheimingdan), Lines{"http://h/c.jpg"});
    EXPECT_EQ(ItemsOf(f.ListBox_imglist), (Lines{"http://h/a.jpg", "http://h/b.jpg"}));
    EXPECT_EQ(ReadBytes(blacklistPath), "http://h/c.jpg\r\n");

    // The same address in another spelling is refused and nothing changes.
    AddItem(f.ListBox_imglist, "HTTP://H/C.JPG");
    // The first add left two entries, so the one just appended sits at row 2 again.
    Focus(f.ListBox_imglist, 2);
    f.N2->trigger();
    EXPECT_EQ(shell.messages, std::vector<QString>{QStringLiteral(u"该黑名单已存在")});
    EXPECT_EQ(ItemsOf(f.ListBox_imgheimingdan), Lines{"http://h/c.jpg"});
    EXPECT_EQ(f.ListBox_imglist->count(), 3);
    EXPECT_EQ(ReadBytes(blacklistPath), "http://h/c.jpg\r\n");
    EXPECT_TRUE(shell.errors.empty());
}

TEST_F(Curation, SingleAddWithAnEmptyListDoesNothing) {
    TForm1& f = OpenWithList({});
    f.N2->trigger();
    EXPECT_TRUE(shell.messages.empty() && shell.errors.empty());
    EXPECT_EQ(f.ListBox_imgheimingdan->count(), 0);
    // Without an entry to add, the single add does not even save, unlike the batch add, which
    // writes the file with nothing selected.
    EXPECT_FALSE(Exists(blacklistPath));
}

TEST_F(Curation, BatchAddKeepsDuplicatesAndAlwaysSaves) {
    WriteBytes(blacklistPath, "http://h/a.jpg\r\n");
    // The first entry differs from the one in the file by case alone. The single add would refuse
    // it as present; the batch add compares nothing and appends it.
    TForm1& f = OpenWithList({"http://h/A.jpg", "http://h/b.jpg", "http://h/c.jpg"});
    Select(f.ListBox_imglist, {2, 0});
    f.N6->trigger();
    const Lines expected = {"http://h/a.jpg", "http://h/A.jpg", "http://h/c.jpg"};
    EXPECT_EQ(ItemsOf(f.ListBox_imgheimingdan), expected);
    EXPECT_EQ(ReadBytes(blacklistPath), "http://h/a.jpg\r\nhttp://h/A.jpg\r\nhttp://h/c.jpg\r\n");
    EXPECT_TRUE(shell.errors.empty());
}

TEST_F(Curation, CommandsThatChangeNothingStillWriteTheFile) {
    struct Case {
        const char* what;
        // Each case sets one of the two pointers and leaves the other null; the loop uses the one
        // that is set.
        QAction* TForm1::*action;
        QPushButton* TForm1::*button;
    };
    const Case cases[] = {
        {"batch add, nothing selected", &TForm1::N6, nullptr},
        {"delete, nothing selected", &TForm1::N3, nullptr},
        {"clear an empty list", nullptr, &TForm1::Button1},
    };
    for (const auto& c : cases) {
        // The previous case has written the file. It must go before the window opens, so that a
        // file found afterwards can come only from the command.
        QFile::remove(QFile::decodeName(QByteArray::fromStdString(blacklistPath)));
        TForm1& f = OpenWithList({"http://h/a.jpg"});
        if (c.action)
            (f.*c.action)->trigger();
        else
            (f.*c.button)->click();
        // An empty list is saved as a file of 0 bytes, so the content alone might not tell a
        // written file from a missing one.
        EXPECT_TRUE(Exists(blacklistPath)) << c.what;
        EXPECT_EQ(ReadBytes(blacklistPath), "") << c.what;
        EXPECT_TRUE(shell.errors.empty()) << c.what;
    }
}

TEST_F(Curation, DeleteAndClearRewriteTheBlacklistFile) {
    WriteBytes(blacklistPath, "a\r\nb\r\nc\r\nd\r\n");
    TForm1& f = Open();
    // Stops here if loading went wrong, since the row numbers below stand for "b" and "d".
    ASSERT_EQ(ItemsOf(f.ListBox_imgheimingdan), (Lines{"a", "b", "c", "d"}));
    Select(f.ListBox_imgheimingdan, {1, 3});
    f.N3->trigger();
    EXPECT_EQ(ItemsOf(f.ListBox_imgheimingdan), (Lines{"a", "c"}));
    EXPECT_EQ(ReadBytes(blacklistPath), "a\r\nc\r\n");
    f.Button1->click();
    EXPECT_EQ(f.ListBox_imgheimingdan->count(), 0);
    EXPECT_EQ(ReadBytes(blacklistPath), "");
    EXPECT_TRUE(shell.errors.empty() && shell.messages.empty());
}

TEST_F(Curation, BlacklistIsLoadedAtStartAndWrittenBackInItsOwnForm) {
    struct Case {
        const char* what;
        std::string file;
        Lines entries;
        std::string written; // after a save with nothing changed
    };
    // A save ends each line with CR LF, whatever the file had before, and gives the last line its
    // break. Empty lines stay as entries. Reading ends at a NUL, so what follows it is missing
    // from the list and, after the save, from the file. That case passes a length, as the text
    // would otherwise stop at the NUL.
    const Case cases[] = {
        {"last line without a break", "a\r\nb", {"a", "b"}, "a\r\nb\r\n"},
        {"LF breaks", "a\nb\n", {"a", "b"}, "a\r\nb\r\n"},
        {"empty lines", "a\r\n\r\nb\r\n", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        {"GBK bytes",
         "http://h/\xCD\xBC\xC6\xAC.jpg\r\n",
         {"http://h/\xCD\xBC\xC6\xAC.jpg"},
         "http://h/\xCD\xBC\xC6\xAC.jpg\r\n"},
        {"NUL", std::string("a\r\n\0b\r\n", 6), {"a"}, "a\r\n"},
        {"0 bytes", "", {}, ""},
    };
    for (const auto& c : cases) {
        // The file has to be in place before Open(), because the window reads it while it is being
        // built.
        WriteBytes(blacklistPath, c.file);
        TForm1& f = Open();
        EXPECT_EQ(ItemsOf(f.ListBox_imgheimingdan), c.entries) << c.what;
        f.N3->trigger(); // nothing selected: only saves
        EXPECT_EQ(ReadBytes(blacklistPath), c.written) << c.what;
        EXPECT_TRUE(shell.errors.empty()) << c.what;
    }
}

// A missing file counts as an empty blacklist, not as a failed read, so later commands may still
// create it.
TEST_F(Curation, StartWithoutBlacklistFileLeavesTheFolderAlone) {
    TForm1& f = Open();
    EXPECT_EQ(f.ListBox_imgheimingdan->count(), 0);
    EXPECT_FALSE(Exists(blacklistPath));
}

TEST_F(Curation, BlacklistThatCouldNotBeReadIsNeverWrittenOver) {
    // A folder of that name stands for any blacklist that exists but cannot be read.
    const QString blocked = QFile::decodeName(QByteArray::fromStdString(blacklistPath));
    // The inner folder keeps the obstacle from being empty, so it cannot simply be removed or
    // replaced by a save.
    ASSERT_TRUE(QDir().mkpath(blocked + "/inside"));
    TForm1& f = OpenWithList({"http://h/a.jpg", "http://h/b.jpg"});
    EXPECT_EQ(f.ListBox_imgheimingdan->count(), 0);
    EXPECT_TRUE(shell.errors.empty()) << "loading stays silent";

    // Even once the obstacle is gone, the unread blacklist is not replaced by this run's list.
    ASSERT_TRUE(QDir(blocked).removeRecursively());
    // The path can be read and written again by now. What holds the saves back is the window's own
    // record that loading failed.
    WriteBytes(blacklistPath, "kept\r\n");
    Focus(f.ListBox_imglist, 0);
    f.N2->trigger();
    f.N3->trigger();
    f.Button1->click();
    // One error for each of the three commands: every one of them tries to save and is turned
    // down.
    ASSERT_EQ(shell.errors.size(), 3u);
    for (const QString& error : shell.errors)
        EXPECT_TRUE(error.contains(QString::fromStdString(blacklistPath))) << error.toStdString();
    EXPECT_EQ(ReadBytes(blacklistPath), "kept\r\n");
    // What was done in memory stays done.
    EXPECT_EQ(ItemsOf(f.ListBox_imglist), Lines{"http://h/b.jpg"});
}

TEST_F(Curation, FailedSaveKeepsTheOldFileAndTheNewList) {
    WriteBytes(blacklistPath, "http://h/old.jpg\r\n");
    TForm1& f = OpenWithList({"http://h/a-rather-long-address-that-does-not-fit.jpg"});
    {
        // The old file has 18 bytes and stays below the limit of 20; the new list would need 72.
        // The block lifts the limit again before anything else is checked or saved.
        FileSizeLimit limit(20);
        f.N2->trigger();
    }
    ASSERT_EQ(shell.errors.size(), 1u);
    EXPECT_TRUE(shell.errors[0].contains(QString::fromStdString(blacklistPath)))
        << shell.errors[0].toStdString();
    EXPECT_EQ(ReadBytes(blacklistPath), "http://h/old.jpg\r\n");
    // The blacklist is the sole file left, so the failed save has cleared away any partial copy it
    // made in the folder.
    EXPECT_EQ(FolderListing(), std::vector<std::string>{std::string(BlacklistFileName)});
    EXPECT_EQ(ItemsOf(f.ListBox_imgheimingdan),
              (Lines{"http://h/old.jpg", "http://h/a-rather-long-address-that-does-not-fit.jpg"}));
    // The entry has left this list although the save failed; the blacklist in memory is now where
    // it is kept.
    EXPECT_EQ(f.ListBox_imglist->count(), 0);

    // The next save that fits puts the list shown on disk.
    f.N3->trigger();
    EXPECT_EQ(ReadBytes(blacklistPath),
              "http://h/old.jpg\r\nhttp://h/a-rather-long-address-that-does-not-fit.jpg\r\n");
}

TEST_F(Curation, BatchAddInManualModeBlacklistsAndKeepsTheEntries) {
    TForm1& f = OpenWithList({"http://h/a.jpg", "http://h/b.jpg"});
    // In manual mode the page is not fetched again, and that fetch is what takes blacklisted
    // entries out of the list. So the entry is blacklisted and saved, a message asks for batch
    // mode, and the list stays as it was.
    f.RadioButton2->setChecked(true);
    Select(f.ListBox_imglist, {1});
    f.N6->trigger();
    EXPECT_EQ(shell.messages, std::vector<QString>{QStringLiteral(u"请选中批量模式.")});
    EXPECT_EQ(ItemsOf(f.ListBox_imgheimingdan), Lines{"http://h/b.jpg"});
    EXPECT_EQ(ReadBytes(blacklistPath), "http://h/b.jpg\r\n");
    EXPECT_EQ(ItemsOf(f.ListBox_imglist), (Lines{"http://h/a.jpg", "http://h/b.jpg"}));
    EXPECT_TRUE(shell.errors.empty());
}

TEST_F(Curation, BatchAddFetchesThePageAgainWithoutTheBlacklistedAddresses) {
    galvora_test::PageServer server;
    server.Serve("/page.html", "<img src=\"http://cdn/a.jpg\"> <img src=\"http://cdn/b.gif\"> "
                               "<img src=\"http://cdn/c.png\">");
    TForm1& f = Open();
    SetText(f.Url, server.Url("/page.html"));
    f.ButtonGetPicUrlList->click();
    const Lines first = {"http://cdn/a.jpg", "http://cdn/b.gif", "http://cdn/c.png"};
    // The expectations below are built from these three entries and their rows, so going on with
    // another list would make no sense.
    ASSERT_EQ(ItemsOf(f.ListBox_imglist), first);

    Select(f.ListBox_imglist, {0, 2});
    f.N6->trigger();
    EXPECT_EQ(ItemsOf(f.ListBox_imgheimingdan), (Lines{first[0], first[2]}));
    // The entry left over comes from a fresh fetch filtered by the blacklist, as the request count
    // below confirms: one request for the button and one for the batch add.
    EXPECT_EQ(ItemsOf(f.ListBox_imglist), Lines{first[1]});
    EXPECT_EQ(ReadBytes(blacklistPath), first[0] + "\r\n" + first[2] + "\r\n");
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_TRUE(shell.messages.empty() && shell.errors.empty());

    // In a later run the file keeps them out from the first fetch on.
    form.reset();
    TForm1& again = Open();
    SetText(again.Url, server.Url("/page.html"));
    again.ButtonGetPicUrlList->click();
    EXPECT_EQ(ItemsOf(again.ListBox_imglist), Lines{first[1]});
}
