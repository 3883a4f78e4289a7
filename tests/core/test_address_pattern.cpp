// Address patterns as users know them from the command-line transfer tools: every form, every
// combination order, and every mistake named with its column.
#include "text/AddressPattern.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Addresses = std::vector<std::string>;

// Expands a text that is expected to be valid. A refusal is recorded as a test failure with the
// text beside it, but the test goes on, so one bad row in a table doesn't hide the rows after it.
Addresses Expanded(std::string_view Text, std::size_t Limit = DefaultPatternLimit) {
    Result<Addresses> got = ExpandAddressPattern(Text, Limit);
    EXPECT_EQ(got.FailReason, "") << Text;
    // After a refusal there may be no value to read, so an empty list stands in. The caller's
    // comparison then fails too instead of reading an absent value.
    return got.Value.value_or(Addresses{});
}

// The lists are compared element by element, so the order of the addresses counts as much as their
// text. Both ends of a range are included when the step lands on them: [a-g:3] gives a, d, g,
// while [1-20:5] stops at 16 because 21 would pass 20. Zero padding comes from the first number
// alone, so [01-3] gives 01, 02, 03 while [8-10] grows from one digit to two.
TEST(AddressPattern, EveryFormExpandsInOrder) {
    struct Case {
        const char* text;
        Addresses want;
    };
    const Case cases[] = {
        {"http://h/a.jpg", {"http://h/a.jpg"}},
        {"http://h/[1-3].jpg", {"http://h/1.jpg", "http://h/2.jpg", "http://h/3.jpg"}},
        // The first number's width is kept: the last one already has it.
        {"http://h/[098-101].jpg",
         {"http://h/098.jpg", "http://h/099.jpg", "http://h/100.jpg", "http://h/101.jpg"}},
        {"http://h/[8-10]", {"http://h/8", "http://h/9", "http://h/10"}},
        {"http://h/[01-3]", {"http://h/01", "http://h/02", "http://h/03"}},
        {"http://h/[5-5]", {"http://h/5"}},
        {"http://h/[x-z]", {"http://h/x", "http://h/y", "http://h/z"}},
        {"http://h/[X-Z]", {"http://h/X", "http://h/Y", "http://h/Z"}},
        {"http://h/[1-20:5]", {"http://h/1", "http://h/6", "http://h/11", "http://h/16"}},
        {"http://h/[a-g:3]", {"http://h/a", "http://h/d", "http://h/g"}},
        // A step past the end gives the first value alone.
        {"http://h/[1-3:10]", {"http://h/1"}},
        {"http://h/{cats,dogs,birds}/", {"http://h/cats/", "http://h/dogs/", "http://h/birds/"}},
        {"http://h/a{,_big}.jpg", {"http://h/a.jpg", "http://h/a_big.jpg"}},
        {"http://h/{one}", {"http://h/one"}},
        // Leftmost slowest, as the tools do.
        {"http://h/{a,b}/[1-2]/{x,y}",
         {"http://h/a/1/x", "http://h/a/1/y", "http://h/a/2/x", "http://h/a/2/y", "http://h/b/1/x",
          "http://h/b/1/y", "http://h/b/2/x", "http://h/b/2/y"}},
        // Escapes are the character itself, and the escape is gone.
        {"http://h/\\[1-2\\].jpg", {"http://h/[1-2].jpg"}},
        {"http://h/\\{a,b\\}", {"http://h/{a,b}"}},
        {"http://h/{a\\,b,c\\}d}", {"http://h/a,b", "http://h/c}d"}},
        // A backslash before anything else stays.
        {"http://h/a\\b", {"http://h/a\\b"}},
        // A host literal is no pattern, and a pattern may follow it.
        {"http://[::1]:8080/[1-2].jpg", {"http://[::1]:8080/1.jpg", "http://[::1]:8080/2.jpg"}},
        {"https://[2001:db8::7]/", {"https://[2001:db8::7]/"}},
        // What closes nothing is an ordinary character.
        {"http://h/a]b}c", {"http://h/a]b}c"}},
        // Text around a Chinese name stays byte for byte.
        {"http://h/图[1-2].jpg", {"http://h/图1.jpg", "http://h/图2.jpg"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expanded(c.text), c.want) << c.text;
}

TEST(AddressPattern, EveryMistakeIsNamedWithItsColumn) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // Each reason is compared as a whole string, so rewording a message in the expander means
    // changing its row here too.
    const Case cases[] = {
        {"http://h/[1-3.jpg", "bad pattern at column 10: unclosed ["},
        {"http://h/{a,b.jpg", "bad pattern at column 10: unclosed {"},
        {"http://h/photos/[30-1].jpg", "bad pattern at column 17: range goes backwards"},
        {"http://h/[z-a]", "bad pattern at column 10: range goes backwards"},
        {"http://h/[1-z]", "bad pattern at column 10: range mixes letters and digits"},
        {"http://h/[a-9]", "bad pattern at column 10: range mixes letters and digits"},
        {"http://h/[a-Z]", "bad pattern at column 10: range mixes lower and upper case letters"},
        {"http://h/[1-9:0]", "bad pattern at column 10: step of 0"},
        {"http://h/[1-9:]", "bad pattern at column 10: a step is a number: [first-last:step]"},
        {"http://h/[1-9:x]", "bad pattern at column 10: a step is a number: [first-last:step]"},
        {"http://h/{}", "bad pattern at column 10: empty list {}"},
        {"http://h/{a,[1-2]}", "bad pattern at column 13: nested pattern"},
        {"http://h/[1-{2,3}]", "bad pattern at column 13: nested pattern"},
        {"http://h/[]", "bad pattern at column 10: a range is written [first-last]"},
        {"http://h/[5]", "bad pattern at column 10: a range is written [first-last]"},
        {"http://h/[1-]", "bad pattern at column 10: a range is written [first-last]"},
        {"http://h/[-5]", "bad pattern at column 10: a range is written [first-last]"},
        {"http://h/[ab-c]", "bad pattern at column 10: a range is written [first-last]"},
        {"http://h/[1x-3]", "bad pattern at column 10: a range is written [first-last]"},
        {"http://h/[1-9999999999999999999]", "bad pattern at column 10: number too large"},
        // The column counts characters, not bytes.
        {"http://h/图片/[3-1]", "bad pattern at column 13: range goes backwards"},
        // The first mistake is the one named.
        {"http://h/{a,b}/[9-1]/{", "bad pattern at column 16: range goes backwards"},
    };
    for (const Case& c : cases) {
        const Result<Addresses> got = ExpandAddressPattern(c.text);
        EXPECT_EQ(got.FailReason, c.reason) << c.text;
        // A failure must not hand back a partial list, even when an earlier part was good, as
        // {a,b} is before [9-1].
        EXPECT_FALSE(got.Value) << c.text;
    }
}

// The limit is inclusive and applies to the product of all parts: 100 x 100 gives exactly 10000
// and passes, while 100 x 101 gives 10100 and is refused.
TEST(AddressPattern, TooManyAddressesAreRefusedBeforeAnyIsMade) {
    struct Case {
        const char* text;
        // The largest count still accepted; three list items against a limit of 2 are refused.
        std::size_t limit;
        bool refused;
    };
    const Case cases[] = {
        {"http://h/[1-10000]", DefaultPatternLimit, false},
        {"http://h/[1-10001]", DefaultPatternLimit, true},
        {"http://h/[1-100]/[1-100]", DefaultPatternLimit, false},
        {"http://h/[1-100]/[0-100]", DefaultPatternLimit, true},
        {"http://h/{a,b,c}", 2, true},
        // Each range alone fits a 64-bit count; their product does not.
        {"http://h/[1-999999999999999999]/[1-999999999999999999]/[1-999999999999999999]",
         DefaultPatternLimit, true},
    };
    for (const Case& c : cases) {
        const Result<Addresses> got = ExpandAddressPattern(c.text, c.limit);
        if (c.refused) {
            // The message has to quote the limit passed in this call, not the default one.
            EXPECT_EQ(got.FailReason,
                      "the pattern gives more than " + std::to_string(c.limit) + " addresses")
                << c.text;
            EXPECT_FALSE(got.Value) << c.text;
        } else {
            // Only acceptance is checked here, not the addresses themselves. The reason is printed
            // so that an unexpected refusal explains itself.
            EXPECT_TRUE(got.Ok()) << c.text << ": " << got.FailReason;
        }
    }
}

// With globbing off the result is a list of one, equal to the input. Even the unclosed [3-1 is
// accepted, and a\[b keeps the backslash that expansion would have removed.
TEST(AddressPattern, GloboffTakesTheTextAsItStands) {
    for (const char* text : {"http://h/[1-3].jpg", "http://h/{a,b}", "http://h/[3-1", "a\\[b"}) {
        const Result<Addresses> got =
            ExpandAddressPattern(text, DefaultPatternLimit, Globbing::Off);
        EXPECT_EQ(got.FailReason, "") << text;
        EXPECT_EQ(got.Value, Addresses{text}) << text;
    }
}

// A true answer doesn't promise that expansion will succeed, so a caller must still handle a
// failure from ExpandAddressPattern. Escaped brackets, a host literal and stray closing brackets
// don't count as patterns, but a range after a host literal does.
TEST(AddressPattern, TheCheapLookSeesWhatIsMeantAsAPattern) {
    const std::pair<const char*, bool> cases[] = {
        {"http://h/a.jpg", false},
        {"http://h/[1-3].jpg", true},
        {"http://h/{a,b}", true},
        {"http://h/[3-1", true}, // a bad pattern is still one: expanding says what is wrong
        {"http://[::1]:8080/a.jpg", false},
        {"http://[::1]:8080/[1-2].jpg", true},
        {"http://h/\\[1-2\\]", false},
        {"http://h/a]b}", false},
        {"", false},
    };
    for (const auto& [text, has] : cases)
        EXPECT_EQ(HasAddressPattern(text), has) << text;
}

} // namespace
