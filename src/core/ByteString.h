#pragma once
// Lossless passage of byte strings through Qt text. Valid UTF-8 becomes the characters it
// encodes; every byte that is not part of valid UTF-8 (a GBK page, say) becomes the lone
// surrogate U+DC80 + byte, and comes back as that same byte. So any byte string survives
// BytesFromQString(QStringFromBytes(s)) == s.
#include <QString>
#include <string>
#include <string_view>

QString QStringFromBytes(std::string_view Bytes);
std::string BytesFromQString(const QString& Text);
