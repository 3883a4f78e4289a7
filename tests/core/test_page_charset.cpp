// Which encoding a page declares, and how bytes that are not UTF-8 are shown by it.
#include "text/ByteString.h"
#include "text/PageCharset.h"

#include <QStringEncoder>
#include <gtest/gtest.h>
#include <string>

namespace {

// Gives Text as the raw bytes of Charset, made by Qt's own encoder so that the non-UTF-8 input
// need not be typed in by hand. The size is passed along, so the string does not end at a zero
// byte.
std::string Encoded(const char* Charset, const QString& Text) {
    QStringEncoder encoder(Charset);
    const QByteArray bytes = encoder(Text);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

const QString Scenery = QStringLiteral(u"风景照片01.jpg");

} // namespace

TEST(PageCharset, HeaderFirstThenTheMetaDeclaration) {
    struct Case {
        const char* why;
        std::string contentType;
        std::string body;
        std::string charset;
    };
    const std::string metaCharset = "<html><head><meta charset=\"gb2312\"></head>";
    const std::string metaHttpEquiv = "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" "
                                      "CONTENT=\"text/html; charset=big5\"></HEAD>";
    // The expected names are in one fixed spelling, whatever the page wrote: "gbk" comes back as
    // "GBK", "big5" as "Big5". In the last row 1100 spaces put the meta tag past byte 1024, so the
    // default, UTF-8, is the answer although a declaration exists.
    const Case cases[] = {
        {"header", "text/html; charset=GBK", "", "GBK"},
        {"header, quoted, other letter case", "text/html;Charset=\"gb2312\"", "", "GB2312"},
        {"header among other parameters", "text/html; q=1; charset = big5 ", "", "Big5"},
        {"header wins over the page", " text/html; charset=gbk", metaHttpEquiv, "GBK"},
        {"no charset in the header: meta charset", "text/html", metaCharset, "GB2312"},
        {"meta http-equiv", "", metaHttpEquiv, "Big5"},
        {"a charset Qt does not know is passed over", "text/html; charset=x-nonesuch", metaCharset,
         "GB2312"},
        {"a media type alone names no charset", "charset=gbk", "", "UTF-8"},
        {"nothing declared", "text/html", "<html><img src=a.jpg>", "UTF-8"},
        {"a meta beyond the first 1024 bytes is not looked for", "",
         std::string(1100, ' ') + metaCharset, "UTF-8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeclaredCharset(c.contentType, c.body), c.charset) << c.why;
}

TEST(PageCharset, BytesThatAreNotUtf8ShowDecoded) {
    struct Case {
        const char* why;
        std::string bytes;
        std::string charset;
        QString shown;
    };
    // Four characters of two bytes each and "01.jpg" make 14 bytes. The first one, 0xB7, cannot
    // start a UTF-8 sequence, so these bytes never pass as valid UTF-8.
    const std::string gbk = Encoded("GBK", Scenery);
    const std::string big5 = Encoded("Big5", QStringLiteral(u"風景.jpg"));
    // GB18030 contains all of GBK, which is why the GBK bytes come out right in each row that
    // falls back to it. In the last row 0x80 stands alone and 0xB7 lacks its second byte: each
    // turns into one U+FFFD, while the letters around them stay.
    const Case cases[] = {
        {"valid UTF-8 is never decoded otherwise", Scenery.toStdString(), "Big5", Scenery},
        {"declared GBK", gbk, "GBK", Scenery},
        {"declared Big5", big5, "Big5", QStringLiteral(u"風景.jpg")},
        {"nothing declared: GB18030", gbk, "", Scenery},
        {"declared UTF-8 cannot decode them: GB18030", gbk, "UTF-8", Scenery},
        {"unknown to Qt: GB18030", gbk, "x-nonesuch", Scenery},
        {"declared GB2312 with a GBK-only character: GB18030",
         Encoded("GBK", QStringLiteral(u"堃.jpg")), "GB2312", QStringLiteral(u"堃.jpg")},
        {"not GB18030 either: replacement characters, a cut sequence included", "a\x80z\xB7", "",
         QStringLiteral(u"a\uFFFDz\uFFFD")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownText(c.bytes, c.charset), c.shown) << c.why;
}
