// The error box's text: a full stop is added only after a character that sorts after ".".
#include "text/ErrorText.h"

#include <gtest/gtest.h>

TEST(ErrorText, FullStopAfterCharactersAboveTheDot) {
    const std::pair<std::string, std::string> cases[] = {
        {"Cannot open clipboard", "Cannot open clipboard."},
        {"Error 404", "Error 404."},
        {"磁盘已满", "磁盘已满."},                              // UTF-8: every byte above "."
        {std::string("\xb4\xed\xce\xf3"), "\xb4\xed\xce\xf3."}, // GBK bytes as well
        {"Done.", "Done."},
        {"trailing blank ", "trailing blank "},
        {"dash-", "dash-"}, // "-" sorts before "."
        {"comma,", "comma,"},
        {"slash/", "slash/."}, // "/" sorts right after "."
        {"colon:", "colon:."},
        {"bang!", "bang!"},
        {"", ""},
        {std::string("nul\0", 4), std::string("nul\0", 4)},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(WithFullStop(text), shown) << text;
}
