#pragma once
// The words for why a transfer failed, shared by the page load and the workers, so that one
// failure reads the same wherever it is shown.
#include <cstdint>
#include <string>

namespace http {

// libcurl's result of a transfer, with the system's error number of its last socket call, in
// a user's words: "connection refused", "host not found", "TLS certificate not trusted",
// "timed out", ...
std::string ReasonForTransfer(int CurlCode, long OsErrno);
// Whether a transfer that libcurl ended with CurlCode may succeed when made again: the
// connection refused, reset or closed before the answer, a time-out, a body cut short.
bool IsTransientTransfer(int CurlCode);
// "HTTP 404".
std::string ReasonForStatus(int Status);
// "cut short after N of M bytes"; "cut short after N bytes" when M is not known (below 0).
std::string ReasonCutShort(std::int64_t Got, std::int64_t Announced);
// A failed file operation: "disk full" for a full disk, else What and the system's words.
std::string ReasonForFile(const std::string& What, int Errno);
// A transfer stopped on request.
inline constexpr const char* ReasonCancelled = "cancelled";
// A transfer that took longer than it may.
inline constexpr const char* ReasonTimedOut = "timed out";

} // namespace http
