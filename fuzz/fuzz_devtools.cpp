// libFuzzer target for what the browser sends over its pipe: arbitrary bytes, cut into pieces
// at places the input chooses (its first byte), framed, parsed as messages, and every reply's
// value read as a collected page. Whatever comes in, a message is never larger than the limit,
// and a collected page holds only printable http or https addresses of at most 8 KiB, each once,
// no more than the cap.
#include "browser/CollectedPage.h"
#include "browser/DevToolsMessages.h"

#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

void Check(bool Holds) {
    if (!Holds)
        std::abort();
}

void ReadMessage(const std::string& Text) {
    Check(Text.size() <= MaxDevToolsMessage);
    const Result<DevToolsMessage> message = ParseDevToolsMessage(Text);
    if (!message.Value)
        return;
    Check(message.Value->IsReply() || !message.Value->Method.empty());
    const Result<CollectedPage> page =
        ReadCollectedPage(message.Value->Params.value(QLatin1String("result"))
                              .toObject()
                              .value(QLatin1String("value")));
    if (!page.Value)
        return;
    Check(IsRenderedWebAddress(page.Value->Address));
    Check(page.Value->Addresses.size() <= MaxCollectedAddresses);
    std::set<std::string> seen;
    for (const std::string& address : page.Value->Addresses) {
        Check(IsRenderedWebAddress(address) && address.size() <= MaxAddressBytes);
        Check(seen.insert(address).second);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(Data + 1), Size - 1);
    const std::size_t piece = 1 + Data[0] % 32;
    DevToolsFrames frames;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        if (!frames.Add(input.substr(at, piece)).Ok())
            return 0;
        while (const std::optional<std::string> text = frames.Next())
            ReadMessage(*text);
    }
    return 0;
}
