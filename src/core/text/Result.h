#pragma once
// The one way the core says how something ended: the value it produced, and when it failed,
// the reason in the words a user reads in a tooltip or on standard error ("HTTP 404",
// "connection refused", "host not found", "timed out", "disk full", ...). A failure may still
// carry a value: a page that broke off keeps what arrived.
#include <optional>
#include <string>
#include <utility>

template <class T> struct Result {
    std::optional<T> Value; // absent when nothing usable came out
    std::string FailReason; // empty when it worked

    bool Ok() const { return FailReason.empty(); }

    static Result Success(T Produced) { return {std::move(Produced), {}}; }
    static Result Failure(std::string Reason, std::optional<T> Partial = std::nullopt) {
        return {std::move(Partial), std::move(Reason)};
    }
};
