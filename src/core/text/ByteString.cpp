#include "text/ByteString.h"

#include "text/TextParts.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>
#include <map>

namespace {

// Length of the valid UTF-8 sequence that starts at p, or 0 when none starts there.
// Overlong forms, surrogates and values beyond U+10FFFF are not valid.
int ValidSequenceLength(const unsigned char* p, std::size_t left, char32_t& code) {
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        code = b0;
        return 1;
    }
    int length;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        code = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        code = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        code = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < static_cast<std::size_t>(length))
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The decoder to use for a declared encoding. Pages that say GB2312 or GBK are written in
// GBK at least, often with characters beyond GB2312; browsers read every such label as GB18030,
// the superset of both, and so does this program.
std::string DecoderName(std::string_view Charset) {
    static const char* const gbkLabels[] = {
        "chinese",    "csgb2312", "csiso58gb231280", "gb2312", "gb_2312",
        "gb_2312-80", "gbk",      "iso-ir-58",       "x-gbk",
    };
    const std::string lowered = LowerAscii(Charset);
    for (const char* label : gbkLabels)
        if (lowered == label)
            return "GB18030";
    return std::string(Charset);
}

// A decoder for the named encoding, or nullptr when Qt does not know the name. Opening a
// converter by name costs more than decoding one address, and a page gives many: they are kept.
QStringDecoder* DecoderFor(std::string_view Charset) {
    thread_local std::map<std::string, QStringDecoder, std::less<>> decoders;
    auto found = decoders.find(Charset);
    if (found == decoders.end()) {
        const std::string name = DecoderName(Charset);
        found = decoders
                    .emplace(std::string(Charset),
                             QStringDecoder(name.c_str(), QStringDecoder::Flag::Stateless))
                    .first;
    }
    return found->second.isValid() ? &found->second : nullptr;
}

// Bytes through Decoder; Clean tells whether they were all in its encoding.
QString DecodeAll(QStringDecoder& Decoder, std::string_view Bytes, bool& Clean) {
    Decoder.resetState();
    // A stateless decoder drops a sequence cut off at the end without a word; a NUL behind it
    // makes the cut show (as an error, and as U+FFFD). The NUL is taken off again.
    QByteArray input(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
    input.append('\0');
    QString text = Decoder(input);
    if (text.endsWith(QChar(u'\0')))
        text.chop(1);
    // Some of ICU's converters put their substitute character (U+001A) in place of a byte
    // sequence they cannot map, without reporting an error.
    Clean = !Decoder.hasError() &&
            (!text.contains(QChar(u'\x1A')) || Bytes.find('\x1A') != std::string_view::npos);
    return text;
}

} // namespace

bool IsValidUtf8(std::string_view Bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
    const std::size_t n = Bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t code;
        const int length = ValidSequenceLength(p + i, n - i, code);
        if (length == 0)
            return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

QString ShownText(std::string_view Bytes, std::string_view Charset) {
    if (IsValidUtf8(Bytes))
        return QString::fromUtf8(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
    bool clean = false;
    if (QStringDecoder* declared = Charset.empty() ? nullptr : DecoderFor(Charset)) {
        QString text = DecodeAll(*declared, Bytes, clean);
        if (clean)
            return text;
    }
    // What Chinese pages are written in when they do not say so; it covers GBK and GB2312.
    return DecodeAll(*DecoderFor("GB18030"), Bytes, clean);
}

std::optional<std::string> Utf8FromCharset(std::string_view Bytes, std::string_view Charset) {
    QStringDecoder* decoder = Charset.empty() ? nullptr : DecoderFor(Charset);
    if (!decoder)
        return std::nullopt;
    bool clean = false;
    const QString text = DecodeAll(*decoder, Bytes, clean);
    // Some converters put U+FFFD in place of a sequence they cannot map without reporting it.
    if (!clean || text.contains(QChar(QChar::ReplacementCharacter)))
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

QString QStringFromBytes(std::string_view Bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(Bytes.size()));
    const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
    const std::size_t n = Bytes.size();
    std::size_t i = 0;
    while (i < n) {
        char32_t code;
        const int length = ValidSequenceLength(p + i, n - i, code);
        if (length == 0) {
            text += QChar(static_cast<char16_t>(0xDC00 + p[i]));
            ++i;
            continue;
        }
        if (code < 0x10000) {
            text += QChar(static_cast<char16_t>(code));
        } else {
            const char32_t v = code - 0x10000;
            text += QChar(static_cast<char16_t>(0xD800 + (v >> 10)));
            text += QChar(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
        i += static_cast<std::size_t>(length);
    }
    return text;
}

std::string BytesFromQString(const QString& Text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(Text.size()));
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = Text[i].unicode();
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            const char16_t low = Text[i + 1].unicode();
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xDC80 && u <= 0xDCFF) {
            // An escaped byte that was not valid UTF-8 on the way in.
            out += static_cast<char>(u - 0xDC00);
            continue;
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD); // a lone surrogate typed in by other means
            continue;
        }
        AppendUtf8(out, u);
    }
    return out;
}

QString QtPath(const std::string& Bytes) {
    return QFile::decodeName(QByteArray::fromStdString(Bytes));
}

std::string BytePath(const QString& Path) {
    return QFile::encodeName(Path).toStdString();
}
