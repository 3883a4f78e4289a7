// The window's words for the core's reasons: each reason the core gives in English reads in
// Chinese, with its numbers, names and nested reasons carried over; "HTTP 404" and the words
// of the system or a library, which the table does not know, stay as they are.
#include "ReasonText.h"
#include "browser/RenderReasons.h"
#include "http/FailReason.h"
#include "text/AddressPattern.h"
#include "text/ByteString.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

// Why the pattern is refused, in the core's words.
std::string PatternReason(std::string_view Pattern) {
    return ExpandAddressPattern(Pattern).FailReason;
}

TEST(ReasonText, TheCoresReasonsReadInChinese) {
    const struct {
        std::string Reason;
        const char* Shown;
    } cases[] = {
        // Made by the core's own routines, so that a change of their words shows here.
        {http::ReasonCancelled, "已取消"},
        {http::ReasonTimedOut, "超时"},
        {http::ReasonForTransfer(CURLE_COULDNT_CONNECT, ECONNREFUSED), "连接被拒绝"},
        {http::ReasonForTransfer(CURLE_COULDNT_RESOLVE_HOST, 0), "找不到主机"},
        {http::ReasonForTransfer(CURLE_PEER_FAILED_VERIFICATION, 0), "TLS 证书不受信任"},
        {http::ReasonForTransfer(CURLE_RECV_ERROR, ECONNRESET), "连接被重置"},
        {http::ReasonForStatus(404), "HTTP 404"},
        {http::ReasonCutShort(1200, 5000), "传输中断: 收到 1200 / 5000 字节"},
        {http::ReasonCutShort(1200, -1), "传输中断: 收到 1200 字节"},
        {http::ReasonForFile("cannot write the file", ENOSPC), "磁盘已满"},
        {http::ReasonForFile("cannot write the file", EACCES), "无法写入文件: Permission denied"},
        {ReasonForNetError("net::ERR_NAME_NOT_RESOLVED"), "找不到主机"},
        {ReasonForNetError("net::ERR_ABORTED"), "浏览器: net::ERR_ABORTED"},
        // Nested reasons are put into the window's words in their turn.
        {"HTTP 503 after 3 tries", "HTTP 503 (已尝试 3 次)"},
        {"cut short after 10 of 20 bytes after 2 tries",
         "传输中断: 收到 10 / 20 字节 (已尝试 2 次)"},
        {"HTTP 429 after 1 tries, server asks to wait 7200 s",
         "HTTP 429 (已尝试 1 次), 服务器要求等待 7200 秒"},
        {"the browser did not start: cannot make a pipe: Too many open files",
         "浏览器未能启动: 无法创建管道: Too many open files"},
        // A bad address pattern, with the column it names.
        {PatternReason("http://h/[5-1].jpg"), "第 10 列: 范围的起点在终点之后"},
        {PatternReason("http://h/[1-a].jpg"), "第 10 列: 范围混用了字母和数字"},
        {PatternReason("http://h/[a-Z].jpg"), "第 10 列: 范围混用了大写和小写字母"},
        {PatternReason("http://h/[1-9:x].jpg"), "第 10 列: 步长应为数字: [起-止:步长]"},
        {PatternReason("http://h/[1-9:0].jpg"), "第 10 列: 步长为 0"},
        {PatternReason("http://h/[1].jpg"), "第 10 列: 范围应写成 [起-止]"},
        {PatternReason("http://h/[1-99999999999999999999].jpg"), "第 10 列: 数字太大"},
        {PatternReason("http://h/图片/{a,[1-2]}.jpg"), "第 16 列: 模式中不能再套模式"},
        {PatternReason("http://h/{a,b.jpg"), "第 10 列: { 没有闭合"},
        {PatternReason("http://h/{}.jpg"), "第 10 列: 空的列表 {}"},
        {PatternReason("http://h/[1-20000].jpg"), "模式给出的地址超过 10000 个"},
        // The preview's own.
        {"not a picture", "不是图片"},
        {"too large to show", "太大, 不予显示"},
        {"16x16 is smaller than 200x200", "16x16 小于 200x200"},
        // What the table does not know, as it is; a part holding "%1" stays as it is.
        {"Unsupported image format", "Unsupported image format"},
        {"same as 100%1.jpg", "与 100%1.jpg 相同"},
        {"cut short after many bytes", "cut short after many bytes"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReasonText(c.Reason), QString::fromUtf8(c.Shown)) << c.Reason;
}

TEST(ReasonText, BytesThatAreNotUtf8AreKept) {
    // A file name from a GBK page inside a reason, and alone.
    const std::string name = "\xCD\xBC\xC6\xAC.jpg";
    EXPECT_EQ(ReasonText("same as " + name),
              QStringLiteral("与 ") + QStringFromBytes(name) + QStringLiteral(" 相同"));
    EXPECT_EQ(BytesFromQString(ReasonText(name)), name);
}

} // namespace
