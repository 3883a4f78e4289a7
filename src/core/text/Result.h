#pragma once
// The one way the core says how something ended: the value it produced, and when it failed,
// the reason in the words a user reads in a tooltip or on standard error ("HTTP 404",
// "connection refused", "host not found", "timed out", "disk full", ...). A failure may still
// carry a value: a page that broke off keeps what arrived. An action that produces nothing
// (writing a file, making a folder) returns Result<void>: done, or why not.
//
// A result is never dropped unread: a caller that has nothing to do with a failure casts it
// to void and says why at the call.
#include <optional>
#include <string>
#include <utility>

template <class T> struct [[nodiscard]] Result {
    std::optional<T> Value; // absent when nothing usable came out
    std::string FailReason; // empty when it worked
    // The system's error number behind a failure, for a caller that words it its own way
    // (a full disk reads "disk full"); 0 when the system gave none.
    int ErrorNumber = 0;

    bool Ok() const { return FailReason.empty(); }

    static Result Success(T Produced) { return {std::move(Produced), {}}; }
    static Result Failure(std::string Reason, std::optional<T> Partial = std::nullopt) {
        return {std::move(Partial), std::move(Reason)};
    }
};

template <> struct [[nodiscard]] Result<void> {
    std::string FailReason; // empty when it worked
    int ErrorNumber = 0;    // as in Result<T>

    bool Ok() const { return FailReason.empty(); }

    static Result Success() { return {}; }
    static Result Failure(std::string Reason) { return {std::move(Reason)}; }
};
