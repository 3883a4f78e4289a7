#include "curation/TypeFilter.h"

#include <gtest/gtest.h>

TEST(TypeFilter, SuffixTestLowersOnlyTheEntryAndComparesItsTail) {
    struct Case {
        const char* entry;
        const char* suffix;
        bool matches;
    };
    const Case cases[] = {
        {"http://h/Photo.JPG", ".jpg", true},
        {"http://h/photo.jpeg", ".jpeg", true},
        {"http://h/photo.jpeg", ".jpg", false}, // last four are "jpeg"
        {"http://h/photo.jpg?w=1", ".jpg", false},
        {"http://h/a.gif", ".gif", true},
        {"http://h/a.GiF", ".gif", true},
        {"http://h/agif", ".gif", false},
        {".gif", ".gif", true},
        {"gif", ".gif", false}, // shorter than the suffix: compared whole
        {"", ".gif", false},
        {"http://h/dir.", ".", true},
        {"http://h/dir", ".", false},
        {"http://h/a.gif", ". gif", false},
        {"http://h/a. gif", ". gif", true},
        {"http://h/a.tiff", ".tiff", true},
        // Bytes of a double-byte character are never folded: 0xC1 is not "a" + 0x80.
        {"http://h/\xB0\xA1.\xC1\xC2", ".\xC1\xC2", true},
        {"http://h/\xB0\xA1.\xE1\xE2", ".\xC1\xC2", false},
        // A trail byte that happens to be an upper-case letter is lowered all the same.
        {"http://h/x.\xC1\x41", ".\xC1\x61", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesSuffix(c.entry, c.suffix), c.matches) << c.entry << " / " << c.suffix;
}

TEST(TypeFilter, TypedExtensionBecomesOneDotAndLowerCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"GIF", ".gif"},           {"gif", ".gif"}, {".gif", ".gif"},  {"g.if", ".gif"},
        {"..Jp.G.", ".jpg"},       {"...", "."},    {" gif", ". gif"}, {"tiff", ".tiff"},
        {"\xC1\x41", ".\xC1\x61"}, // only A-Z change, also after a lead byte
    };
    for (const auto& [typed, suffix] : cases)
        EXPECT_EQ(SuffixOfExtension(typed), suffix) << typed;
}

TEST(TypeFilter, SelectionKeepsOrderAndSpelling) {
    const std::vector<std::string> entries = {
        "http://h/1.JPG", "http://h/2.png", "http://h/3.jpg?x", "http://h/4.jpg",
        "http://h/1.JPG", // duplicates are the list's business, not the filter's
    };
    EXPECT_EQ(SelectBySuffix(entries, ".jpg"),
              (std::vector<std::string>{"http://h/1.JPG", "http://h/4.jpg", "http://h/1.JPG"}));
    EXPECT_TRUE(SelectBySuffix(entries, ".bmp").empty());
    EXPECT_TRUE(SelectBySuffix({}, ".gif").empty());
}
