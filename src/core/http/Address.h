#pragma once
// Addresses as the layer hands them to libcurl: the one place where bytes of a path are
// percent-encoded.
#include "text/Result.h"

#include <string>
#include <string_view>

namespace http {

// Bytes outside printable ASCII (and the space) as %XX; every other byte, "%" included,
// unchanged.
std::string EncodeUnsafeBytes(std::string_view Text);

// "http://Host:Port" (https when Secure) followed by ObjectName with its unsafe bytes encoded.
// Fails when the host is one libcurl would read as something else (user info, a path, a port,
// IPv6 brackets) or when the object path does not begin with "/".
Result<std::string> AddressFromParts(bool Secure, std::string_view Host, int Port,
                                     std::string_view ObjectName);

} // namespace http
