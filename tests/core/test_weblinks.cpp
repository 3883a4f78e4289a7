/*
 * Compares the three web addresses built from a version text with complete literal addresses, so a
 * change to a host, path, query or the code before the version fails a row.
 */
#include "system/WebLinks.h"

#include <gtest/gtest.h>

// The three pages differ in host and path; the version text goes on the end exactly as given.
TEST(WebLinks, AddressesCarryProductCodeAndVersion) {
    struct Case {
        std::string version;
        const char* about;
        const char* feedback;
        const char* online;
    };
    // An empty version leaves the bare code QZT at the end; the last row's spaces, "&" and
    // non-ASCII bytes would no longer match if a builder percent-encoded them.
    const Case cases[] = {
        {"1.2.2010.10.24", "http://www.norvale.example/?qq=QZT1.2.2010.10.24",
         "http://bbs.norvale.example/?QZT1.2.2010.10.24",
         "http://www.norvale.example/Tools/Pixhollow/?qq=QZT1.2.2010.10.24"},
        {"", "http://www.norvale.example/?qq=QZT", "http://bbs.norvale.example/?QZT",
         "http://www.norvale.example/Tools/Pixhollow/?qq=QZT"},
        {" 2 &x=\xB0\xE6", "http://www.norvale.example/?qq=QZT 2 &x=\xB0\xE6",
         "http://bbs.norvale.example/?QZT 2 &x=\xB0\xE6",
         "http://www.norvale.example/Tools/Pixhollow/?qq=QZT 2 &x=\xB0\xE6"},
    };
    // EXPECT_EQ does not stop at a mismatch, so one run reports all failing rows.
    for (const auto& c : cases) {
        EXPECT_EQ(AboutAddress(c.version), c.about);
        EXPECT_EQ(FeedbackAddress(c.version), c.feedback);
        EXPECT_EQ(OnlineEditionAddress(c.version), c.online);
    }
}
