// What comes back from the browser, read as untrusted data: the pipe's messages cut and checked,
// the collection script's value checked address by address, and the browser's navigation
// errors in the HTTP layer's words.
#include "browser/CollectedPage.h"
#include "browser/DevToolsMessages.h"
#include "browser/RenderReasons.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Takes messages until Next has no complete one left. The loop tests the optional and not the text
// in it, so an empty message, which is what two NULs in a row give, is collected like the others
// and does not end the draining early.
std::vector<std::string> Drain(DevToolsFrames& Frames) {
    std::vector<std::string> messages;
    while (std::optional<std::string> message = Frames.Next())
        messages.push_back(*message);
    return messages;
}

TEST(DevToolsFrames, MessagesEndAtTheirNulWhateverPiecesTheyCameIn) {
    // The s suffix makes a std::string of the whole literal; built from a plain C string it would
    // stop at the first NUL. It holds three NULs, so three messages, the third of them empty. The
    // tail {"id":2 has no NUL yet and must not come out.
    const std::string stream = "{\"id\":1,\"result\":{}}\0{\"method\":\"A\"}\0\0{\"id\":2"s;
    // Every way of cutting the stream in two gives the same messages.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        // Fresh frames for each cut, as the unfinished tail of the round before would otherwise
        // run into the next stream.
        DevToolsFrames frames;
        ASSERT_TRUE(frames.Add(std::string_view(stream).substr(0, cut)).Ok());
        // Drained between the two pieces on purpose: Next is asked while a message may be half
        // there, and that half has to stay until the second piece completes it. With a cut at 5,
        // nothing comes out here and all three messages come after the second Add.
        std::vector<std::string> got = Drain(frames);
        ASSERT_TRUE(frames.Add(std::string_view(stream).substr(cut)).Ok());
        for (std::string& message : Drain(frames))
            got.push_back(std::move(message));
        EXPECT_EQ(got,
                  (std::vector<std::string>{"{\"id\":1,\"result\":{}}", "{\"method\":\"A\"}", ""}))
            << cut;
    }
}

// Feeds text without a NUL, so that nothing can be taken out and the kept bytes only grow. The
// limit itself is still accepted; the first piece that goes beyond it is refused.
TEST(DevToolsFrames, AMessageThatNeverEndsIsRefusedAtTheLimit) {
    DevToolsFrames frames;
    // Pieces of 1 MiB fill 64 MiB evenly: 64 are accepted and the 65th fails, which lets the total
    // be compared for equality below.
    const std::string piece(1 << 20, 'x');
    Result<void> added;
    std::size_t total = 0;
    // The total counts accepted pieces only, since a refused Add ends the loop before the body
    // runs. The second condition stops the loop when no refusal comes, so a lost limit shows as a
    // failed test and not as endless growth.
    while ((added = frames.Add(piece)).Ok() && total <= MaxDevToolsMessage)
        total += piece.size();
    EXPECT_EQ(added.FailReason, "the browser sent a message of more than 64 MiB");
    EXPECT_EQ(total, MaxDevToolsMessage);
}

TEST(DevToolsMessages, RepliesAndEventsAreReadOthersRefused) {
    // An event has no id and reads as Id 0, which is why a reply with the id 0 is refused. An id
    // must also be a whole number that fits: 1.5 and 1e300 are not. A reply needs an object as its
    // result or its error, and an error with an empty message reads as "error", so that Error is
    // non-empty for a failed command.
    const struct {
        std::string text;
        bool ok;
        long long id;
        std::string method, session, error;
    } cases[] = {
        {R"({"id":7,"result":{"frameId":"F"}})", true, 7, "", "", ""},
        {R"({"id":8,"error":{"code":-32000,"message":"No frame"},"sessionId":"S"})", true, 8, "",
         "S", "No frame"},
        {R"({"id":9,"error":{"message":""}})", true, 9, "", "", "error"},
        {R"({"method":"Page.loadEventFired","params":{"timestamp":1},"sessionId":"S"})", true, 0,
         "Page.loadEventFired", "S", ""},
        {R"({"method":"Target.targetCrashed"})", true, 0, "Target.targetCrashed", "", ""},
        // Not in the protocol's form:
        {"", false, 0, "", "", ""},
        {"[1,2]", false, 0, "", "", ""},
        {R"({"id":"7","result":{}})", false, 0, "", "", ""},
        {R"({"id":0,"result":{}})", false, 0, "", "", ""},
        {R"({"id":1.5,"result":{}})", false, 0, "", "", ""},
        {R"({"id":1e300,"result":{}})", false, 0, "", "", ""},
        {R"({"id":3})", false, 0, "", "", ""},
        {R"({"id":3,"result":[]})", false, 0, "", "", ""},
        {R"({"id":3,"error":"bad"})", false, 0, "", "", ""},
        {R"({"method":7})", false, 0, "", "", ""},
        {R"({"method":""})", false, 0, "", "", ""},
        {R"({"method":"A","params":"x"})", false, 0, "", "", ""},
        {R"({"method":"A","sessionId":5})", false, 0, "", "", ""},
        {R"({"method":"A"} trailing)", false, 0, "", "", ""},
        {std::string(2000, '[') + std::string(2000, ']'), false, 0, "", "", ""},
    };
    for (const auto& c : cases) {
        const Result<DevToolsMessage> got = ParseDevToolsMessage(c.text);
        // The text is cut to 80 characters for the failure output, because the nested case alone
        // is 4000 characters long.
        EXPECT_EQ(got.Value.has_value(), c.ok) << c.text.substr(0, 80);
        if (!c.ok) {
            // Every refusal has the same wording, without quoting what the browser sent. The
            // fields are skipped after it, as there is no value to read.
            EXPECT_EQ(got.FailReason, "the browser sent a malformed message");
            continue;
        }
        ASSERT_TRUE(got.Value);
        EXPECT_EQ(got.Value->Id, c.id) << c.text;
        EXPECT_EQ(got.Value->Method, c.method) << c.text;
        EXPECT_EQ(got.Value->SessionId, c.session) << c.text;
        EXPECT_EQ(got.Value->Error, c.error) << c.text;
    }
    // A command goes out as one JSON text and its NUL, and reads back as sent.
    const std::string command =
        DevToolsCommand(12, "Page.navigate", {{"url", "http://a.example/é"}}, "S1");
    // Asserted, not just expected: the next step cuts off the last character as the NUL, and if it
    // were something else the JSON would be damaged and the checks below would mislead.
    ASSERT_EQ(command.back(), '\0');
    const QJsonObject sent =
        QJsonDocument::fromJson(QByteArray::fromStdString(command.substr(0, command.size() - 1)))
            .object();
    EXPECT_EQ(sent.value("id").toInteger(), 12);
    EXPECT_EQ(sent.value("method").toString(), "Page.navigate");
    EXPECT_EQ(sent.value("sessionId").toString(), "S1");
    // The é must survive the way out and back, so the command has to carry it as valid JSON in
    // UTF-8 or as an escape.
    EXPECT_EQ(sent.value("params").toObject().value("url").toString(),
              QStringLiteral("http://a.example/é"));
}

// Builds a value in the form the collection script returns, valid but for what a test passes in or
// changes afterwards. It has no "html" key, so the tests using it as it stands also show that the
// markup may be absent.
QJsonObject Collected(const QJsonArray& Addresses, const QString& Url = "http://p.example/a/") {
    return {{"url", Url}, {"charset", "GBK"}, {"addresses", Addresses}};
}

TEST(CollectedPage, OnlyUsableWebAddressesAreKeptEachOnce) {
    const std::string long_ok = "http://p.example/" + std::string(MaxAddressBytes - 17, 'a');
    const QJsonArray addresses{
        "http://p.example/1.jpg",
        "HTTPS://p.example/2.png",
        "http://p.example/1.jpg", // again
        "http://p.example/1.JPG", // another spelling: the case-free rule comes later
        QString::fromStdString(long_ok),
        QString::fromStdString(long_ok + "a"), // one byte too long
        "data:image/gif;base64,R0lG",
        "javascript:alert(1)",
        "file:///etc/passwd",
        "http:///nohost.jpg",
        "http://p.example/with space.jpg",
        "http://p.example/caf\u00e9.jpg", // browsers give it percent-encoded
        "http://p.example/line\nbreak.jpg",
        7,
        QJsonValue(),
        QJsonObject{{"src", "http://p.example/3.jpg"}},
    };
    const Result<CollectedPage> got = ReadCollectedPage(Collected(addresses));
    ASSERT_TRUE(got.Value) << got.FailReason;
    EXPECT_EQ(got.Value->Address, "http://p.example/a/");
    EXPECT_EQ(got.Value->Charset, "GBK");
    // Kept in page order and spelled as they came: the upper-case scheme is accepted but not
    // rewritten, and 1.JPG stands beside 1.jpg because repeats are found by exact text.
    EXPECT_EQ(got.Value->Addresses,
              (std::vector<std::string>{"http://p.example/1.jpg", "HTTPS://p.example/2.png",
                                        "http://p.example/1.JPG", long_ok}));
    // Of the 16 entries 4 are kept and 11 are dropped as unusable. The remaining one is the
    // repeated 1.jpg, which is skipped without being counted, so Dropped tells of unusable entries
    // and not of duplicates.
    EXPECT_EQ(got.Value->Dropped, 11u);
}

// The addresses are all different and well formed, so nothing but the cap can drop one.
TEST(CollectedPage, AtMostTheCapIsTaken) {
    QJsonArray addresses;
    for (std::size_t i = 0; i < MaxCollectedAddresses + 5; ++i)
        addresses.append(QStringLiteral("http://p.example/%1.jpg").arg(i));
    const Result<CollectedPage> got = ReadCollectedPage(Collected(addresses));
    ASSERT_TRUE(got.Value);
    EXPECT_EQ(got.Value->Addresses.size(), MaxCollectedAddresses);
    // The first ones are kept and the surplus at the end goes: numbering starts at 0, so 99999 is
    // the last of 100000, and the five from 100000 to 100004 are counted as dropped.
    EXPECT_EQ(got.Value->Addresses.back(), "http://p.example/99999.jpg");
    EXPECT_EQ(got.Value->Dropped, 5u);
}

TEST(CollectedPage, AValueOfAnotherFormOrAPageOffTheWebIsRefused) {
    // A missing list is refused just like one of the wrong type, while an empty list is no fault
    // in itself. A well-formed value whose page is not on the web gets a reason of its own that
    // names the address.
    const struct {
        const char* why;
        QJsonValue value;
        std::string reason;
    } cases[] = {
        {"not an object", QJsonArray{"http://p.example/1.jpg"},
         "the page's addresses came back malformed"},
        {"no list", QJsonObject{{"url", "http://p.example/"}},
         "the page's addresses came back malformed"},
        {"list of another type", QJsonObject{{"url", "http://p.example/"}, {"addresses", "x"}},
         "the page's addresses came back malformed"},
        {"address not a text", QJsonObject{{"url", 5}, {"addresses", QJsonArray()}},
         "the page's addresses came back malformed"},
        {"charset not a text", Collected({}).insert("charset", 3).value(),
         "the page's addresses came back malformed"},
        {"left the web", Collected({}, "about:blank"), "the page left the web for about:blank"},
    };
    for (const auto& c : cases) {
        const Result<CollectedPage> got = ReadCollectedPage(c.value);
        EXPECT_FALSE(got.Value) << c.why;
        EXPECT_EQ(got.FailReason, c.reason) << c.why;
    }
    // An encoding name of another form is dropped, not passed on.
    QJsonObject odd = Collected({});
    // Replaces the GBK that Collected put in. The name is a text, but its quotes and space do not
    // belong in an encoding name; the page is still accepted, with an empty Charset.
    odd.insert("charset", "x\" onload=\"");
    const Result<CollectedPage> got = ReadCollectedPage(odd);
    ASSERT_TRUE(got.Value);
    EXPECT_EQ(got.Value->Charset, "");
}

// The markup comes along for the links of the page; what is not a text is left out, never a
// reason to refuse the addresses.
TEST(CollectedPage, TheMarkupIsTakenWhenItIsAText) {
    const struct {
        const char* why;
        // Undefined stands for a value without the key, which the loop below produces by not
        // inserting it.
        QJsonValue html;
        std::string taken;
    } cases[] = {
        {"a text", QString::fromUtf8("<a href=\"p2.html\">下一页</a>"),
         "<a href=\"p2.html\">下一页</a>"},
        {"missing", QJsonValue(QJsonValue::Undefined), ""},
        {"a number", 5, ""},
        {"an object", QJsonObject{{"a", "b"}}, ""},
    };
    for (const auto& c : cases) {
        QJsonObject value = Collected({"http://p.example/1.jpg"});
        if (!c.html.isUndefined())
            value.insert("html", c.html);
        const Result<CollectedPage> got = ReadCollectedPage(value);
        ASSERT_TRUE(got.Value) << c.why << ": " << got.FailReason;
        EXPECT_EQ(got.Value->Html, c.taken) << c.why;
        // The one address must come through in every case, whatever became of the markup.
        EXPECT_EQ(got.Value->Addresses.size(), 1u) << c.why;
    }
}

TEST(RenderReasons, NavigationErrorsReadAsTheHttpLayerWordsThem) {
    // Different certificate errors share one reason. An error without wording of its own, even one
    // not in the net:: form, is passed on whole after "browser: ", so its name is not lost.
    const struct {
        const char* error;
        const char* reason;
    } cases[] = {
        {"net::ERR_NAME_NOT_RESOLVED", "host not found"},
        {"net::ERR_CONNECTION_REFUSED", "connection refused"},
        {"net::ERR_CONNECTION_RESET", "connection reset"},
        {"net::ERR_EMPTY_RESPONSE", "empty reply"},
        {"net::ERR_TIMED_OUT", "timed out"},
        {"net::ERR_CERT_AUTHORITY_INVALID", "TLS certificate not trusted"},
        {"net::ERR_CERT_DATE_INVALID", "TLS certificate not trusted"},
        {"net::ERR_SSL_PROTOCOL_ERROR", "TLS handshake failed"},
        {"net::ERR_TOO_MANY_REDIRECTS", "too many redirects"},
        {"net::ERR_UNKNOWN_URL_SCHEME", "not a web address"},
        {"net::ERR_CONTENT_LENGTH_MISMATCH", "cut short"},
        {"net::ERR_ABORTED", "browser: net::ERR_ABORTED"},
        {"net::ERR_BLOCKED_BY_CLIENT", "browser: net::ERR_BLOCKED_BY_CLIENT"},
        {"something else", "browser: something else"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReasonForNetError(c.error), c.reason) << c.error;
}

} // namespace
