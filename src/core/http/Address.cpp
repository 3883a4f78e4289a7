/*
 * Builds an http or https address from separate parts. AddressFromParts refuses an unfit host
 * instead of repairing it, and only the object path goes through EncodeUnsafeBytes.
 */
#include "http/Address.h"

namespace http {

std::string EncodeUnsafeBytes(std::string_view Text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(Text.size());
    // The bytes must be unsigned: as a negative char, 0xC3 would index outside hex. Here it gives
    // digits 12 and 3, so "%C3". An existing "%20" stays as it is, not "%2520".
    for (unsigned char c : Text) {
        if (c <= 0x20 || c >= 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

Result<std::string> AddressFromParts(bool Secure, std::string_view Host, int Port,
                                     std::string_view ObjectName) {
    bool usable = !Host.empty();
    for (unsigned char c : Host)
        if (c <= 0x20 || c >= 0x7f ||
            std::string_view("/?#@[]\\:%").find(static_cast<char>(c)) != std::string_view::npos)
            usable = false;
    if (!usable || !ObjectName.starts_with("/"))
        return Result<std::string>::Failure("no usable host in the address");
    std::string address = Secure ? "https://" : "http://";
    address += Host;
    address += ':';
    address += std::to_string(Port);
    address += EncodeUnsafeBytes(ObjectName);
    return Result<std::string>::Success(std::move(address));
}

} // namespace http
