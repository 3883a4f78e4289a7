// What a browser hands over, read as data from outside: frames in any pieces, messages refused
// as a whole with the reason that names the fault, and only the program's own extension
// accepted as the caller.
#include "handoff/Caller.h"
#include "handoff/HostFrames.h"
#include "handoff/SentPage.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace handoff;

namespace {

// Gives the head of a frame without its body, so a test can announce a length such as 0xffffffff
// without building 4 GiB of data. The copy keeps the byte order of the machine, which is what
// browsers use for native messages.
std::string LengthOnly(std::uint32_t Length) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &Length, 4);
    return bytes;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// A JSON object of Given with Field's value replaced (or, with an empty Value, left out).
std::string ObjectWith(const Fields& Given, const std::string& Field, const std::string& Value) {
    // Values are pasted in as JSON text, so a string has to bring its own quotes. With a:1 and b:2
    // given, field b and value 7 make {"a":1,"b":7}, and an empty value makes {"a":1}. An empty
    // JSON string must be passed as two quote characters, since a truly empty value removes the
    // field.
    std::string json = "{";
    for (const auto& [name, value] : Given) {
        const bool replaced = name == Field;
        if (replaced && Value.empty())
            continue;
        // Looks at what has been written, not at the position in the list: if the first field is
        // left out, the second must not start with a comma.
        if (json.size() > 1)
            json += ",";
        json += "\"" + name + "\":" + (replaced ? Value : value);
    }
    return json + "}";
}

// A whole message, but for Field.
std::string Message(const std::string& Field = {}, const std::string& Value = {}) {
    // Called without arguments, no name matches the empty Field and the message stays whole. The
    // two cookies have opposite flags, so a reader that mixed up the fields or used fixed values
    // would be noticed.
    return ObjectWith(
        {{"kind", R"("page")"},
         {"page", R"("https://forum.example/thread/7")"},
         {"title", R"("Thread 7")"},
         {"referer", R"("https://forum.example/thread/7")"},
         {"userAgent", R"("Mozilla/5.0 Test")"},
         {"pictures", R"(["https://img.example/a.jpg","http://img.example/b.png"])"},
         {"cookies",
          R"([{"name":"sid","value":"s1","domain":"forum.example","hostOnly":true,"path":"/",)"
          R"("secure":true,"httpOnly":true,"expires":0},)"
          R"({"name":"cdn","value":"c2","domain":".img.example","hostOnly":false,)"
          R"("path":"/pics","secure":false,"httpOnly":false,"expires":1900000000.5}])"}},
        Field, Value);
}

// A whole cookie, but for Field.
std::string Cookie(const std::string& Field, const std::string& Value) {
    // The other fields stay valid, so the changed one is the only ground for refusal. The result
    // is a bare object; callers put the brackets of the list around it.
    return ObjectWith({{"name", R"("n")"},
                       {"value", R"("v")"},
                       {"domain", R"("forum.example")"},
                       {"hostOnly", "true"},
                       {"path", R"("/")"},
                       {"secure", "false"},
                       {"httpOnly", "false"},
                       {"expires", "0"}},
                      Field, Value);
}

TEST(HostFrames, GathersFramesFromAnyPieces) {
    // The empty frame in the middle is a length of zero with nothing behind it. It has to come out
    // as an empty string and not be taken for "no frame yet".
    const std::string stream = FrameOf(R"({"a":1})") + FrameOf("") + FrameOf(R"(["x"])");
    // The frames take 11, 4 and 9 bytes with their four-byte lengths. Pieces of 1 and 3 split the
    // length itself; with pieces of 5 the third one brings the last byte of the first frame and
    // the whole empty frame; the last size hands over everything at once.
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(5), stream.size()}) {
        FrameReader reader;
        std::vector<std::string> frames;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.Add(std::string_view(stream).substr(at, piece));
            // One piece can complete several frames, so Next is asked until it has none left
            // before more bytes are added.
            for (;;) {
                // There are three outcomes: a failure, success with an empty optional when more
                // bytes are needed, and success with a frame.
                Result<std::optional<std::string>> next = reader.Next();
                ASSERT_TRUE(next.Ok()) << next.FailReason;
                if (!*next.Value)
                    break;
                // The first star opens the Result's value, the second the optional inside it.
                frames.push_back(**next.Value);
            }
        }
        EXPECT_EQ(frames, (std::vector<std::string>{R"({"a":1})", "", R"(["x"])"}))
            << "pieces of " << piece;
        // No byte may be left over once the last frame is out.
        EXPECT_EQ(reader.Pending(), 0u);
    }
}

TEST(HostFrames, RefusesALengthOverTheLimitBeforeReadingIt) {
    struct Case {
        std::uint32_t length;
        bool refused;
    };
    // The limit itself is still allowed; one byte more is refused.
    for (const Case c :
         {Case{MaxFrameBytes, false}, Case{MaxFrameBytes + 1, true}, Case{0xffffffffu, true}}) {
        // A new reader for each case, because a refusal stays with the reader that met it.
        FrameReader reader;
        reader.Add(LengthOnly(c.length) + "{");
        Result<std::optional<std::string>> next = reader.Next();
        if (!c.refused) {
            // One body byte has arrived out of the many announced, so the reader neither fails nor
            // has a frame to give.
            EXPECT_TRUE(next.Ok() && !*next.Value) << c.length;
            continue;
        }
        // The reason names the announced length, and the limit is spelled out as text, so a change
        // of MaxFrameBytes has to be carried over here.
        EXPECT_EQ(next.FailReason, "the message is " + std::to_string(c.length) +
                                       " bytes, over the limit of 64 MiB");
        // Broken for good: a frame that follows is not taken for the start of one.
        reader.Add(FrameOf("{}"));
        EXPECT_FALSE(reader.Next().Ok());
    }
}

TEST(SentPageMessage, ReadsEveryField) {
    const Result<SentPage> sent = ReadSentPage(Message());
    ASSERT_TRUE(sent.Ok()) << sent.FailReason;
    EXPECT_EQ(sent.Value->Kind, SentKind::Page);
    EXPECT_EQ(sent.Value->Page, "https://forum.example/thread/7");
    EXPECT_EQ(sent.Value->Title, "Thread 7");
    EXPECT_EQ(sent.Value->Referer, "https://forum.example/thread/7");
    EXPECT_EQ(sent.Value->UserAgent, "Mozilla/5.0 Test");
    EXPECT_EQ(sent.Value->Pictures,
              (std::vector<std::string>{"https://img.example/a.jpg", "http://img.example/b.png"}));
    ASSERT_TRUE(sent.Value->Cookies);
    // Size and presence are asserted first, as the references below index into the list.
    ASSERT_EQ(sent.Value->Cookies->size(), 2u);
    const http::BrowserCookie& session = (*sent.Value->Cookies)[0];
    EXPECT_EQ(session.Name, "sid");
    EXPECT_EQ(session.Value, "s1");
    EXPECT_TRUE(session.HostOnly && session.Secure && session.HttpOnly);
    EXPECT_EQ(session.Expires, 0);
    const http::BrowserCookie& cdn = (*sent.Value->Cookies)[1];
    EXPECT_EQ(cdn.Domain, ".img.example");
    EXPECT_EQ(cdn.Path, "/pics");
    EXPECT_FALSE(cdn.HostOnly || cdn.Secure || cdn.HttpOnly);
    // The message says 1900000000.5; the fraction is dropped.
    EXPECT_EQ(cdn.Expires, 1900000000);
}

TEST(SentPageMessage, TakesEachKindAndAnEmptyReferer) {
    EXPECT_EQ(ReadSentPage(Message("kind", R"("picture")")).Value->Kind, SentKind::Picture);
    const Result<SentPage> link = ReadSentPage(Message("kind", R"("link")"));
    ASSERT_TRUE(link.Ok());
    EXPECT_EQ(link.Value->Kind, SentKind::Link);
    // An empty referer is accepted, while any other has to be an http or https address.
    EXPECT_TRUE(ReadSentPage(Message("referer", R"("")")).Ok());
    EXPECT_TRUE(ReadSentPage(Message("pictures", "[]")).Ok());
    // The scheme is recognised in capitals too.
    EXPECT_TRUE(ReadSentPage(Message("page", R"("HTTP://forum.example/")")).Ok());
}

TEST(SentPageMessage, RefusesEachFaultWithItsReason) {
    // The 20 characters in front of the filling put the address over the limit by just that much.
    const std::string longAddress = "https://img.example/" + std::string(MaxAddressBytes, 'a');
    std::string tooMany = "[";
    // Counts up to and including MaxPictures, which makes one picture too many: 100001.
    for (std::size_t i = 0; i <= MaxPictures; ++i)
        tooMany += std::string(i ? "," : "") + "\"http://a/\"";
    tooMany += "]";
    struct Case {
        std::string json;
        std::string reason;
    };
    // The raw strings pass escapes such as \n on to the JSON parser, which turns them into the
    // control character. A real line break inside a JSON string would already be refused as not
    // being JSON, and the field check would not be reached. Pictures and cookies are counted from
    // 1 in the reasons.
    const std::vector<Case> cases = {
        {"{\"kind\":", "the message is not JSON: "},
        {"[1,2]", "the message is not a JSON object"},
        {"\"page\"", "the message is not JSON: "},
        {Message("kind", ""), "field \"kind\" is missing"},
        {Message("kind", R"("album")"), "field \"kind\" is not page, picture or link"},
        {Message("page", ""), "field \"page\" is missing"},
        {Message("page", "7"), "field \"page\" is not a string"},
        {Message("page", R"("file:///etc/passwd")"),
         "field \"page\" is not an http or https address"},
        {Message("page", "\"javascript:alert(1)\""),
         "field \"page\" is not an http or https address"},
        {Message("page", R"("https://")"), "field \"page\" is not an http or https address"},
        {Message("page", "\"" + longAddress + "\""), "field \"page\" is over 8 KiB"},
        {Message("title", "null"), "field \"title\" is not a string"},
        {Message("referer", R"("ftp://forum.example/")"),
         "field \"referer\" is not an http or https address"},
        {Message("referer", R"("https://a/\r\nX-Injected: 1")"),
         "field \"referer\" holds a control character"},
        {Message("userAgent", ""), "field \"userAgent\" is missing"},
        {Message("userAgent", R"("UA\r\nCookie: x=1")"),
         "field \"userAgent\" holds a control character or is over 8 KiB"},
        {Message("pictures", ""), "field \"pictures\" is missing"},
        {Message("pictures", R"("http://a/")"), "field \"pictures\" is not a list"},
        {Message("pictures", R"(["http://a/b.jpg",7])"), "picture 2 is not a string"},
        {Message("pictures", R"(["http://a/b.jpg","data:image/png;base64,AA"])"),
         "picture 2 is not an http or https address"},
        {Message("pictures", "[\"" + longAddress + "\"]"), "picture 1 is over 8 KiB"},
        {Message("pictures", R"(["http://a/b.jpg\nhttp://c/d.jpg"])"),
         "picture 1 holds a control character"},
        {Message("pictures", tooMany), "more than 100000 pictures (100001)"},
        {Message("cookies", ""), "field \"cookies\" is missing"},
        {Message("cookies", "[1]"), "cookie 1 is not an object"},
        {Message("cookies", "[" + Cookie("name", R"("a\nb")") + "]"),
         "cookie 1: the name holds a line break, tab or NUL"},
        {Message("cookies", "[" + Cookie("value", R"("a\tb")") + "]"),
         "cookie 1: the value holds a line break, tab or NUL"},
        {Message("cookies", "[" + Cookie("domain", R"("a\u0000b")") + "]"),
         "cookie 1: the domain holds a line break, tab or NUL"},
        {Message("cookies", "[" + Cookie("path", R"("/\r")") + "]"),
         "cookie 1: the path holds a line break, tab or NUL"},
        {Message("cookies", "[" + Cookie("domain", R"("")") + "]"),
         "cookie 1: the domain is empty"},
        {Message("cookies", "[" + Cookie("hostOnly", "1") + "]"),
         "cookie 1: field \"hostOnly\" is not true or false"},
        {Message("cookies", "[" + Cookie("expires", R"("0")") + "]"),
         "cookie 1: field \"expires\" is not a number"},
        {Message("cookies", "[" + Cookie("expires", "-5") + "]"),
         "cookie 1: field \"expires\" is out of range"},
        {Message("cookies", "[" + Cookie("name", R"("ok")") + "," + Cookie("secure", "null") + "]"),
         "cookie 2: field \"secure\" is not true or false"},
    };
    for (const Case& c : cases) {
        const Result<SentPage> sent = ReadSentPage(c.json);
        // A refused message leaves no value at all, not even the fields read before the fault. The
        // text shown is cut because the case with too many pictures is over a megabyte long.
        EXPECT_FALSE(sent.Value.has_value()) << c.json.substr(0, 200);
        // Only the beginning is compared, since the parser's own words may follow "the message is
        // not JSON: ".
        EXPECT_TRUE(sent.FailReason.starts_with(c.reason))
            << sent.FailReason << "\n  wanted: " << c.reason;
    }
}

TEST(SentPageMessage, AnswersReadBack) {
    EXPECT_EQ(SuccessReply(3), R"({"count":3,"ok":true})");
    EXPECT_EQ(*ReadReply(SuccessReply(3)).Value, 3u);
    // The quotes within the reason must survive being written as JSON and read back.
    EXPECT_EQ(ReadReply(RefusalReply("field \"page\" is missing")).FailReason,
              "field \"page\" is missing");
    // Valid JSON is not enough: an object without the reply's fields is refused as well.
    EXPECT_FALSE(ReadReply("{}").Ok());
    EXPECT_FALSE(ReadReply("not json").Ok());
}

TEST(HostCaller, TakesOnlyTheExtensionsOwnCalls) {
    const std::string origin = ExtensionOrigin();
    struct Case {
        std::vector<std::string> arguments;
        bool taken;
    };
    // Position matters: the origin counts only as the first argument, where Chrome puts it, so the
    // same string in second place is refused. Firefox passes the path of the manifest first and
    // the add-on's id second.
    const std::vector<Case> cases = {
        {{origin}, true},
        {{origin, "--parent-window=0"}, true},
        {{"/usr/lib/mozilla/native-messaging-hosts/x.json", FirefoxAddonId()}, true},
        {{}, false},
        {{"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"}, false},
        // The origin without its slash, or with more after it, is another string.
        {{origin.substr(0, origin.size() - 1)}, false},
        {{origin + "x"}, false},
        {{"/some/manifest.json", "other@addon.example"}, false},
        {{"/some/manifest.json"}, false},
        {{"--parent-window=0", origin}, false},
    };
    for (const Case& c : cases) {
        const Result<void> checked = CheckCaller(c.arguments);
        // The guard keeps the message from indexing into the empty argument list of one case.
        EXPECT_EQ(checked.Ok(), c.taken) << (c.arguments.empty() ? "" : c.arguments[0]);
        if (!c.taken) {
            EXPECT_FALSE(checked.FailReason.empty());
        }
    }
    EXPECT_EQ(origin, "chrome-extension://pidmpkelbpoplckldgmfgicfkdpcecoa/");
    // These are C strings, so STREQ compares their characters; EXPECT_EQ would compare pointers.
    EXPECT_STREQ(FirefoxAddonId(), "galvora@norvale.example");
    EXPECT_STREQ(HostName(), "example.norvale.galvora");
}

} // namespace
