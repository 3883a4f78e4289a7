/*
 * Puts the English reasons that the core reports into the words the window shows. ReasonText tries
 * the patterns of one table in order; Matches checks a pattern against the whole reason and
 * collects its variable parts, and Filled sets those parts into the translated words. A part that
 * is itself a reason goes through ReasonText again, so a reason nested in another is translated
 * too. The table is built once, and its order decides which pattern wins. A reason that no pattern
 * matches is shown as it came.
 */
#include "ReasonText.h"

#include "text/ByteString.h"

#include <QCoreApplication>
#include <utility>
#include <vector>

namespace {

// A reason of the core and the window's words for it. In English, a variable part is %n (a
// decimal number), %s (text shown as it is: a name, an address, the system's words) or %r (a
// reason, put into the window's words in its turn); the window's words take them as %1, %2,
// ... in the same order. The first entry that matches the whole reason counts, so a specific
// entry stands before a general one it would also match.
struct ReasonWords {
    // Matched byte for byte, so a change of wording where a reason is made needs the same change
    // here; otherwise the window falls back to the English text.
    std::string_view English;
    // The Chinese words, which the window shows through its translation.
    const char* Shown;
};

// A transfer (http/FailReason.h, http/Exchange.cpp, http/RetryPolicy.cpp).
void AddTransferWords(std::vector<ReasonWords>& Words) {
    // The cookie entry with two parts has to stand before the one with a single part, which would
    // match the same reason and take file name and cause as one name. The entries that start with
    // %r wrap any other reason: "HTTP 503 after 3 tries" fails "HTTP %n", because a blank follows
    // the digits, and then matches "%r after %n tries" with the parts "HTTP 503" and "3". "HTTP
    // %1" is not marked for translation, as it holds no words to translate.
    Words.insert(
        Words.end(),
        {
            {"cancelled", QT_TRANSLATE_NOOP("ReasonText", "已取消")},
            {"timed out", QT_TRANSLATE_NOOP("ReasonText", "超时")},
            {"host not found", QT_TRANSLATE_NOOP("ReasonText", "找不到主机")},
            {"proxy not found", QT_TRANSLATE_NOOP("ReasonText", "找不到代理服务器")},
            {"connection refused", QT_TRANSLATE_NOOP("ReasonText", "连接被拒绝")},
            {"network unreachable", QT_TRANSLATE_NOOP("ReasonText", "网络不可达")},
            {"host unreachable", QT_TRANSLATE_NOOP("ReasonText", "主机不可达")},
            {"cannot connect", QT_TRANSLATE_NOOP("ReasonText", "无法连接")},
            {"TLS certificate not trusted", QT_TRANSLATE_NOOP("ReasonText", "TLS 证书不受信任")},
            {"TLS handshake failed", QT_TRANSLATE_NOOP("ReasonText", "TLS 握手失败")},
            {"TLS certificates unreadable", QT_TRANSLATE_NOOP("ReasonText", "无法读取 TLS 根证书")},
            {"not a web address", QT_TRANSLATE_NOOP("ReasonText", "不是网址")},
            {"malformed address", QT_TRANSLATE_NOOP("ReasonText", "网址格式错误")},
            {"no usable host in the address",
             QT_TRANSLATE_NOOP("ReasonText", "网址中没有可用的主机名")},
            {"too many redirects", QT_TRANSLATE_NOOP("ReasonText", "重定向次数过多")},
            {"empty reply", QT_TRANSLATE_NOOP("ReasonText", "服务器没有返回数据")},
            {"malformed reply", QT_TRANSLATE_NOOP("ReasonText", "服务器应答格式错误")},
            {"no response", QT_TRANSLATE_NOOP("ReasonText", "服务器没有应答")},
            {"connection reset", QT_TRANSLATE_NOOP("ReasonText", "连接被重置")},
            {"connection broken", QT_TRANSLATE_NOOP("ReasonText", "连接中断")},
            {"transfer interrupted", QT_TRANSLATE_NOOP("ReasonText", "传输被打断")},
            {"cut short after %n of %n bytes",
             QT_TRANSLATE_NOOP("ReasonText", "传输中断: 收到 %1 / %2 字节")},
            {"cut short after %n bytes", QT_TRANSLATE_NOOP("ReasonText", "传输中断: 收到 %1 字节")},
            {"cut short", QT_TRANSLATE_NOOP("ReasonText", "传输中断")},
            {"out of memory", QT_TRANSLATE_NOOP("ReasonText", "内存不足")},
            {"malformed body", QT_TRANSLATE_NOOP("ReasonText", "内容编码错误")},
            {"no transfer handle", QT_TRANSLATE_NOOP("ReasonText", "无法建立传输")},
            {"cannot add the request", QT_TRANSLATE_NOOP("ReasonText", "无法发出请求")},
            {"disk full", QT_TRANSLATE_NOOP("ReasonText", "磁盘已满")},
            {"HTTP %n", "HTTP %1"},
            {"%r after %n tries, server asks to wait %n s",
             QT_TRANSLATE_NOOP("ReasonText", "%1 (已尝试 %2 次), 服务器要求等待 %3 秒")},
            {"%r after %n tries", QT_TRANSLATE_NOOP("ReasonText", "%1 (已尝试 %2 次)")},
            {"cannot read the cookies %s: %s",
             QT_TRANSLATE_NOOP("ReasonText", "无法读取 Cookie 文件 %1: %2")},
            {"cannot read the cookies %s",
             QT_TRANSLATE_NOOP("ReasonText", "无法读取 Cookie 文件 %1")},
            {"cannot share cookies", QT_TRANSLATE_NOOP("ReasonText", "无法共享 Cookie")},
        });
}

// The download component and its worker (transfer/).
void AddComponentWords(std::vector<ReasonWords>& Words) {
    // The entries that name "the file" or "the resume journal" stand before the general ones with
    // the same verb. In the other order "cannot write the file: disk full" would match "cannot
    // write %s: %s" with "the file" as its first part, and those English words would appear in the
    // middle of the Chinese ones.
    Words.insert(
        Words.end(),
        {
            {"failed", QT_TRANSLATE_NOOP("ReasonText", "失败")},
            {"unexpected error", QT_TRANSLATE_NOOP("ReasonText", "意外错误")},
            {"cannot start a thread", QT_TRANSLATE_NOOP("ReasonText", "无法启动线程")},
            {"the progress report failed", QT_TRANSLATE_NOOP("ReasonText", "进度报告失败")},
            {"empty body", QT_TRANSLATE_NOOP("ReasonText", "内容为空")},
            {"unusable length %s", QT_TRANSLATE_NOOP("ReasonText", "无法使用的长度 %1")},
            {"HTTP 206 for another range",
             QT_TRANSLATE_NOOP("ReasonText", "HTTP 206 (服务器返回了另一段)")},
            {"cannot create the file: %s", QT_TRANSLATE_NOOP("ReasonText", "无法创建文件: %1")},
            {"cannot continue the file: %s", QT_TRANSLATE_NOOP("ReasonText", "无法续写文件: %1")},
            {"cannot write the file: %s", QT_TRANSLATE_NOOP("ReasonText", "无法写入文件: %1")},
            {"cannot write the resume journal: %s",
             QT_TRANSLATE_NOOP("ReasonText", "无法写入续传记录: %1")},
            {"cannot open %s: %s", QT_TRANSLATE_NOOP("ReasonText", "无法打开 %1: %2")},
            {"cannot read %s: %s", QT_TRANSLATE_NOOP("ReasonText", "无法读取 %1: %2")},
            {"cannot create %s: %s", QT_TRANSLATE_NOOP("ReasonText", "无法创建 %1: %2")},
            {"cannot write %s: %s", QT_TRANSLATE_NOOP("ReasonText", "无法写入 %1: %2")},
        });
}

// What a picture is (curation/) and what the command line's runner skips (download/).
void AddPictureWords(std::vector<ReasonWords>& Words) {
    // An entry that begins with %s has no fixed start to fail on early: "%s is smaller than %s"
    // takes whatever has " is smaller than " between at least one byte on either side.
    Words.insert(
        Words.end(),
        {
            {"not a picture", QT_TRANSLATE_NOOP("ReasonText", "不是图片")},
            {"%s is smaller than %s", QT_TRANSLATE_NOOP("ReasonText", "%1 小于 %2")},
            {"too large to show", QT_TRANSLATE_NOOP("ReasonText", "太大, 不予显示")},
            {"download failed", QT_TRANSLATE_NOOP("ReasonText", "下载失败")},
            {"the address names no file", QT_TRANSLATE_NOOP("ReasonText", "网址中没有文件名")},
            {"same file name as %s", QT_TRANSLATE_NOOP("ReasonText", "与 %1 文件名相同")},
            {"same as %s", QT_TRANSLATE_NOOP("ReasonText", "与 %1 相同")},
        });
}

// A rendered page (browser/).
void AddBrowserWords(std::vector<ReasonWords>& Words) {
    // "cannot make %s" comes last because it would also match the reasons about a profile folder
    // and a pipe. The cause of a failed start is an %r, so "the browser did not start: timed out"
    // becomes "浏览器未能启动: 超时", while what follows "browser: " is an %s and stays as it is.
    Words.insert(
        Words.end(),
        {
            {"no browser found: install the package %s (or name one in GALVORA_BROWSER)",
             QT_TRANSLATE_NOOP("ReasonText",
                               "未找到浏览器: 请安装软件包 %1 (或用 GALVORA_BROWSER 指定)")},
            {"GALVORA_BROWSER: no program %s; install the package %s or name another",
             QT_TRANSLATE_NOOP("ReasonText",
                               "GALVORA_BROWSER: 没有程序 %1; 请安装软件包 %2 或指定其他浏览器")},
            {"the browser did not start: %r",
             QT_TRANSLATE_NOOP("ReasonText", "浏览器未能启动: %1")},
            {"the browser ended unexpectedly", QT_TRANSLATE_NOOP("ReasonText", "浏览器意外退出")},
            {"the browser sent a malformed message",
             QT_TRANSLATE_NOOP("ReasonText", "浏览器发来的消息格式错误")},
            {"the browser sent a message of more than %n MiB",
             QT_TRANSLATE_NOOP("ReasonText", "浏览器发来的消息超过 %1 MiB")},
            {"browser: %s", QT_TRANSLATE_NOOP("ReasonText", "浏览器: %1")},
            {"the page crashed", QT_TRANSLATE_NOOP("ReasonText", "网页崩溃")},
            {"the page was closed", QT_TRANSLATE_NOOP("ReasonText", "网页被关闭")},
            {"the page kept navigating", QT_TRANSLATE_NOOP("ReasonText", "网页不停地跳转")},
            {"the page left the web for %s",
             QT_TRANSLATE_NOOP("ReasonText", "网页离开了网络, 转到 %1")},
            {"the page's addresses came back malformed",
             QT_TRANSLATE_NOOP("ReasonText", "网页的图片地址格式错误")},
            {"cannot watch for a cancel", QT_TRANSLATE_NOOP("ReasonText", "无法监听取消操作")},
            {"cannot make a profile folder: %s",
             QT_TRANSLATE_NOOP("ReasonText", "无法创建浏览器配置文件夹: %1")},
            {"cannot hold a loopback port: %s",
             QT_TRANSLATE_NOOP("ReasonText", "无法占用本机端口: %1")},
            {"cannot make a pipe: %s", QT_TRANSLATE_NOOP("ReasonText", "无法创建管道: %1")},
            {"cannot prepare the browser's descriptors: %s",
             QT_TRANSLATE_NOOP("ReasonText", "无法准备浏览器的文件描述符: %1")},
            {"cannot start the browser: %s", QT_TRANSLATE_NOOP("ReasonText", "无法启动浏览器: %1")},
            {"cannot make %s", QT_TRANSLATE_NOOP("ReasonText", "无法创建 %1")},
        });
}

// An address pattern (text/AddressPattern.h).
void AddPatternWords(std::vector<ReasonWords>& Words) {
    // The first entry wraps the others: "bad pattern at column 7: step of 0" gives the parts "7"
    // and "step of 0", and is shown as "第 7 列: 步长为 0". Brackets and braces are plain text to
    // Matches; only % is special.
    Words.insert(
        Words.end(),
        {
            {"bad pattern at column %n: %r", QT_TRANSLATE_NOOP("ReasonText", "第 %1 列: %2")},
            {"the pattern gives more than %n addresses",
             QT_TRANSLATE_NOOP("ReasonText", "模式给出的地址超过 %1 个")},
            {"a range is written [first-last]",
             QT_TRANSLATE_NOOP("ReasonText", "范围应写成 [起-止]")},
            {"a step is a number: [first-last:step]",
             QT_TRANSLATE_NOOP("ReasonText", "步长应为数字: [起-止:步长]")},
            {"range mixes letters and digits",
             QT_TRANSLATE_NOOP("ReasonText", "范围混用了字母和数字")},
            {"range mixes lower and upper case letters",
             QT_TRANSLATE_NOOP("ReasonText", "范围混用了大写和小写字母")},
            {"range goes backwards", QT_TRANSLATE_NOOP("ReasonText", "范围的起点在终点之后")},
            {"step of 0", QT_TRANSLATE_NOOP("ReasonText", "步长为 0")},
            {"number too large", QT_TRANSLATE_NOOP("ReasonText", "数字太大")},
            {"nested pattern", QT_TRANSLATE_NOOP("ReasonText", "模式中不能再套模式")},
            {"unclosed %s", QT_TRANSLATE_NOOP("ReasonText", "%1 没有闭合")},
            {"empty list {}", QT_TRANSLATE_NOOP("ReasonText", "空的列表 {}")},
        });
}

const std::vector<ReasonWords>& Table() {
    // Built at the first call and not changed afterwards. It holds the untranslated words, so that
    // each call of ReasonText looks up the translation in force at that time.
    static const std::vector<ReasonWords> table = [] {
        std::vector<ReasonWords> words;
        // The order of these calls is part of the search order. The transfer words have to come
        // before the component words, whose "cannot read %s: %s" would otherwise take "cannot read
        // the cookies a.txt: ..." as well.
        AddTransferWords(words);
        AddComponentWords(words);
        AddPictureWords(words);
        AddBrowserWords(words);
        AddPatternWords(words);
        return words;
    }();
    return table;
}

// ASCII digits only, whatever the locale; the bytes of a UTF-8 character, which may be negative as
// char, are simply not digits.
bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}

using Parts = std::vector<std::pair<char, std::string_view>>;

// Whether all of Text matches all of Pattern; the variable parts, with their kind, in Found.
// A part takes as little as lets the rest match, and at least one byte.
bool Matches(std::string_view Pattern, std::string_view Text, Parts& Found) {
    // The end of the pattern has to be the end of the text too, which is what makes a match cover
    // the whole reason.
    if (Pattern.empty())
        return Text.empty();
    if (Pattern.size() >= 2 && Pattern[0] == '%') {
        const char kind = Pattern[1];
        // Lengths are tried from the shortest: for "cut short after %n bytes" and "cut short after
        // 512 bytes", "5" and "51" fail on the literal that follows and "512" succeeds. With
        // "cannot open %s: %s" the first part therefore ends at the first ": " and the second
        // takes all the rest. An empty text leaves the loop at once, so a part is never empty.
        for (std::size_t length = 1; length <= Text.size(); ++length) {
            // A longer part would hold the same byte, so no further length can succeed.
            if (kind == 'n' && !IsDigit(Text[length - 1]))
                return false;
            // Added before the rest is matched, so that the parts stand in the order of the
            // pattern, and taken off again when the rest fails. A call that returns false thus
            // leaves Found as it was.
            Found.emplace_back(kind, Text.substr(0, length));
            if (Matches(Pattern.substr(2), Text.substr(length), Found))
                return true;
            Found.pop_back();
        }
        return false;
    }
    // The search starts at 1, so the literal has at least one byte and the recursion moves on even
    // at a lone "%" at the end of a pattern. A text shorter than the literal fails the comparison
    // below, which keeps the later substr within its bounds.
    const std::string_view literal = Pattern.substr(0, Pattern.find('%', 1));
    if (Text.substr(0, literal.size()) != literal)
        return false;
    return Matches(Pattern.substr(literal.size()), Text.substr(literal.size()), Found);
}

// Words with %1, %2, ... replaced in one pass, so that a part that holds "%1" stays as it is.
QString Filled(const QString& Words, const std::vector<QString>& Values) {
    QString filled;
    for (qsizetype i = 0; i < Words.size(); ++i) {
        const QChar c = Words[i];
        if (c == u'%' && i + 1 < Words.size() && Words[i + 1].isDigit()) {
            // One digit is read, so the words can name nine parts at most, in whatever order a
            // translation needs. For "%0" the index wraps to a huge number, fails the check below
            // and the text stays as written.
            const auto index = static_cast<std::size_t>(Words[i + 1].digitValue() - 1);
            if (index < Values.size()) {
                filled += Values[index];
                ++i;
                continue;
            }
        }
        filled += c;
    }
    return filled;
}

} // namespace

QString ReasonText(std::string_view Reason) {
    if (Reason.empty())
        return {};
    for (const ReasonWords& words : Table()) {
        Parts found;
        if (!Matches(words.English, Reason, found))
            continue;
        std::vector<QString> values;
        // The parts are views into Reason, turned into QString here. The recursion ends because
        // each entry with an %r has other text around it, so the inner reason is shorter than the
        // outer one.
        for (const auto& [kind, part] : found)
            values.push_back(kind == 'r' ? ReasonText(part) : QStringFromBytes(part));
        // The context has to be the one named in the QT_TRANSLATE_NOOP marks, and the lookup comes
        // before the filling, since the translations are kept under the words with their %1 still
        // in them.
        return Filled(QCoreApplication::translate("ReasonText", words.Shown), values);
    }
    return QStringFromBytes(Reason);
}
