#include "text/ByteString.h"
#include "text/TextParts.h"

#include <gtest/gtest.h>

TEST(UnitFunction, LeftAndRightPart) {
    struct Case {
        const char* text;
        int n;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {"photo.jpg", 4, "phot", ".jpg"},
        {"abc", 5, "abc", "abc"},
        {"", 3, "", ""},
        {"abc", 0, "", ""},
        {"abc", 3, "abc", "abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LeftPart(c.text, static_cast<std::uint16_t>(c.n)), c.left) << c.text;
        EXPECT_EQ(RightPart(c.text, static_cast<std::uint16_t>(c.n)), c.right) << c.text;
    }
}

TEST(UnitFunction, UrlLastSegment) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://host/dir/a.jpg", "a.jpg"},
        {"http://host/dir/", ""},
        {"noslash", "noslash"},
        {"http://h/p.php?x=a/b.jpg", "b.jpg"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(UrlLastSegment(in), out) << in;
}

TEST(UnitFunction, LoweringTouchesOnlyAsciiLetters) {
    // 0xC1 0x41 is a GBK character whose second byte is "A": it is lowered all the same.
    EXPECT_EQ(LowerAscii("HTTP://Host/\xC1\x41\xD6\xD0.JPG"), "http://host/\xC1\x61\xD6\xD0.jpg");
    EXPECT_TRUE(SameText("Http://A/B.JPG", "http://a/b.jpg"));
    EXPECT_FALSE(SameText("\xC1", "\xE1"));
    EXPECT_FALSE(SameText("ab", "abc"));
    // The neighbours of A-Z and a-z stay.
    EXPECT_EQ(LowerAscii("@AZ[`az{"), "@az[`az{");
}

TEST(UnitFunction, WithoutTrailingSlashes) {
    const std::pair<const char*, const char*> cases[] = {
        {"/run/user/1000/", "/run/user/1000"},
        {"/home/u/Desktop///", "/home/u/Desktop"},
        {"/home/u", "/home/u"},
        {"pictures/", "pictures"},
        {"/", "/"},   // the root stays a folder
        {"///", "/"}, // and so does the root written with more slashes
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(WithoutTrailingSlashes(in), out) << in;
}

TEST(ByteString, AnyBytesSurviveTheWidgetText) {
    const std::string cases[] = {
        "plain ascii",
        "\xE4\xB8\xAD\xE6\x96\x87",            // UTF-8
        "http://h/\xCD\xBC\xC6\xAC.jpg",       // GBK
        std::string("nul\0inside", 10),        // NUL byte
        "\xED\xB2\x80 encoded surrogate",      // not valid UTF-8
        "\xF0\x9F\x98\x80 emoji \xFF\xFE\x80", // four-byte sequence and stray bytes
        "truncated \xE4\xB8",
    };
    for (const auto& bytes : cases)
        EXPECT_EQ(BytesFromQString(QStringFromBytes(bytes)), bytes);
    EXPECT_EQ(QStringFromBytes("\xE4\xB8\xAD"), QString::fromUtf8("\xE4\xB8\xAD"));
}
