// Byte strings through the window's controls: what goes into a memo or a list comes back as
// the same bytes, and memo lines follow the text-list rule (a final line break is no line).
#include "WidgetText.h"

#include <QListWidget>
#include <QPlainTextEdit>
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
