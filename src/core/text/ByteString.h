#pragma once
// Lossless passage of byte strings through Qt text. Valid UTF-8 becomes the characters it
// encodes; every byte that is not part of valid UTF-8 (a GBK page, say) becomes the lone
// surrogate U+DC80 + byte, and comes back as that same byte. So any byte string survives
// BytesFromQString(QStringFromBytes(s)) == s.
#include <QString>
#include <optional>
#include <string>
#include <string_view>

QString QStringFromBytes(std::string_view Bytes);
std::string BytesFromQString(const QString& Text);

bool IsValidUtf8(std::string_view Bytes);

// A byte path as Qt's file functions take it, and back: Qt's file-name encoding, not the
// lossless passage above, so a path with bytes that are not UTF-8 may come back changed.
QString QtPath(const std::string& Bytes);
std::string BytePath(const QString& Path);

// How a byte string is shown to the user. Valid UTF-8 shows as the characters it encodes.
// Other bytes (a GBK page, say) are decoded by Charset, the encoding their page declares, when
// Qt knows it and it decodes them without error; else by GB18030, where a byte sequence that
// is not GB18030 either shows as U+FFFD. GB2312 and GBK, as declared, are read as GB18030. The
// bytes cannot be recovered from the result: keep them beside it.
QString ShownText(std::string_view Bytes, std::string_view Charset);

// Bytes in the encoding Charset names, as UTF-8 (GB2312 and GBK read as GB18030, as above);
// nullopt when Qt does not know Charset or the bytes are not all in it (a U+FFFD that the
// decoder put in counts as not in it).
std::optional<std::string> Utf8FromCharset(std::string_view Bytes, std::string_view Charset);
