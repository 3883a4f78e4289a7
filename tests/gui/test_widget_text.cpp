// Byte strings through the window's controls: what goes into a memo or a list comes back as
// the same bytes, and memo lines follow the text-list rule (a final line break is no line).
#include "WidgetText.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

TEST(WidgetText, MemoLinesComeBackByteForByte) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {""},
        {"a", "", "b"},
        {"http://h/\xC2\xA0nbsp.jpg"},              // no-break space
        {"http://h/\xE2\x80\xA8sep.jpg", "second"}, // line separator inside a line
        {"http://h/\xCD\xBC\xC6\xAC.jpg"},          // GBK bytes
        {"trailing blank ", "\ttab"},
    };
    QPlainTextEdit memo;
    for (const auto& lines : cases) {
        SetMemoLines(&memo, lines);
        EXPECT_EQ(MemoLines(&memo), lines);
    }
}

TEST(WidgetText, FinalLineBreakIsNoLine) {
    QPlainTextEdit memo;
    const std::pair<const char*, std::size_t> cases[] = {
        {"", 0}, {"\n", 1}, {"a\n", 1}, {"a\nb", 2}, {"a\n\n", 2}};
    for (const auto& [text, count] : cases) {
        memo.setPlainText(QString::fromUtf8(text));
        EXPECT_EQ(MemoLines(&memo).size(), count) << text;
    }
}

TEST(WidgetText, ListItemsComeBackByteForByte) {
    const std::vector<std::string> items = {"http://h/\xC2\xA0.jpg", "http://h/\xB0\xA1.png", "",
                                            "two\nlines"};
    QListWidget list;
    SetItems(&list, items);
    EXPECT_EQ(ItemsOf(&list), items);
    AddItem(&list, "\xFF");
    EXPECT_EQ(ItemText(&list, 4), "\xFF");
}

// Readable failures.
void PrintTo(const ListEntry& Entry, std::ostream* Out) {
    *Out << ::testing::PrintToString(Entry.Bytes) << " (" << Entry.Charset << ")";
}

namespace {

// "http://h/风景照片01.jpg" with its last segment in GBK, and as it is shown.
const std::string GbkAddress = "http://h/\xB7\xE7\xBE\xB0\xD5\xD5\xC6\xAC"
                               "01.jpg";
const QString GbkShown = QStringLiteral(u"http://h/风景照片01.jpg");

QString BlockText(const QPlainTextEdit& Memo, int Block) {
    return Memo.document()->findBlockByNumber(Block).text();
}

void TypeAt(QPlainTextEdit& Memo, int Block, int Column, const QString& Text) {
    QTextCursor cursor(Memo.document()->findBlockByNumber(Block));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, Column);
    cursor.insertText(Text);
}

} // namespace

TEST(WidgetText, ListsShowGbkAsTextAndGiveBackItsBytes) {
    QListWidget list;
    SetItems(&list, {"http://h/a.jpg", GbkAddress}, "GBK");
    EXPECT_EQ(list.item(0)->text(), "http://h/a.jpg");
    EXPECT_EQ(list.item(1)->text(), GbkShown);
    EXPECT_EQ(ItemsOf(&list), (std::vector<std::string>{"http://h/a.jpg", GbkAddress}));
    EXPECT_EQ(EntryAt(&list, 1), (ListEntry{GbkAddress, "GBK"}));
    EXPECT_EQ(EntryAt(&list, 0), (ListEntry{"http://h/a.jpg", ""})) << "UTF-8 needs no charset";

    // Moved to another list as shown, the bytes go along.
    QListWidget other;
    AddItem(&other, "\xFF");
    AddShownEntries(&other, ShownItems(&list, {1, 0}));
    EXPECT_EQ(ItemsOf(&other), (std::vector<std::string>{"\xFF", GbkAddress, "http://h/a.jpg"}));
    EXPECT_EQ(other.item(0)->text(), QStringLiteral(u"\uFFFD"));
    EXPECT_EQ(other.item(1)->text(), GbkShown);
}

TEST(WidgetText, MemoLinesTheUserDidNotEditKeepTheirBytes) {
    QPlainTextEdit memo;
    SetMemoLines(&memo, {"two\nlines", GbkAddress, "http://h/b.jpg", GbkAddress}, "GBK");
    ASSERT_EQ(BlockText(memo, 2), GbkShown) << "a line that spans two counts as two";
    EXPECT_EQ(BlockText(memo, 4), GbkShown);

    TypeAt(memo, 3, 9, "x");              // edits the UTF-8 line
    TypeAt(memo, 4, 9, "new/");           // edits the second GBK line
    TypeAt(memo, 5, 0, "http://h/c.jpg"); // typed anew
    EXPECT_EQ(MemoEntries(&memo),
              (std::vector<ListEntry>{{"two", ""},
                                      {"lines", ""},
                                      {GbkAddress, "GBK"},
                                      {"http://h/xb.jpg", ""},
                                      {"http://h/new/" + GbkShown.mid(9).toStdString(), ""},
                                      {"http://h/c.jpg", ""}}));

    // A line break typed before an untouched GBK line, and taken away again: the line keeps
    // its bytes.
    QTextCursor(memo.document()->findBlockByNumber(2)).insertText("\n");
    EXPECT_EQ(MemoLines(&memo)[3], GbkAddress);
    QTextCursor(memo.document()->findBlockByNumber(3)).deletePreviousChar();
    EXPECT_EQ(MemoLines(&memo)[2], GbkAddress);

    // Appended after a last line without a break, and then replaced whole.
    memo.setPlainText("typed");
    QListWidget list;
    SetItems(&list, {GbkAddress, "http://h/c.jpg"}, "GBK");
    AppendMemoEntries(&memo, ShownItems(&list, {0, 1}));
    EXPECT_EQ(MemoLines(&memo), (std::vector<std::string>{"typed", GbkAddress, "http://h/c.jpg"}));
    SetMemoEntries(&memo, ShownItems(&list, {1}));
    EXPECT_EQ(MemoEntries(&memo), (std::vector<ListEntry>{{"http://h/c.jpg", ""}}));
}

TEST(WidgetText, AMemoLineShowingAGbkEntryIsThatEntry) {
    // The same text in UTF-8 and, from a GBK page, as GBK bytes: each line keeps its own.
    const std::string utf8 = GbkShown.toStdString();
    QPlainTextEdit memo;
    SetMemoLines(&memo, {utf8, GbkAddress, "http://h/b.jpg"}, "GBK");
    EXPECT_EQ(BlockText(memo, 0), BlockText(memo, 1));
    EXPECT_EQ(MemoLines(&memo), (std::vector<std::string>{utf8, GbkAddress, "http://h/b.jpg"}));

    // A copy of the GBK line pasted (or typed) below is that address too.
    TypeAt(memo, 3, 0, GbkShown);
    EXPECT_EQ(MemoEntries(&memo)[3], (ListEntry{GbkAddress, "GBK"}));

    // A text filled in whole knows nothing of the entries before it.
    SetMemoText(&memo, GbkShown);
    EXPECT_EQ(MemoLines(&memo), (std::vector<std::string>{utf8}));
}
