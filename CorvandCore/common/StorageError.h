#pragma once
// The one error type of file-system work, and the distinct type that marks a cancelled job.

#include <exception>
#include <string>
#include <utility>

namespace corvand {

// What went wrong, with the complete user-facing message. `what()` is that message and nothing else.
class StorageError : public std::exception {
public:
    enum class Kind {
        unavailable, // a location or item cannot be opened or read
        changed,     // what is on disk differs from what was scanned or reviewed
        invalid,     // an argument or a stored value is out of range
    };

    StorageError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    static StorageError unavailable(std::string message) { return {Kind::unavailable, std::move(message)}; }
    static StorageError changed(std::string message) { return {Kind::changed, std::move(message)}; }
    static StorageError invalid(std::string message) { return {Kind::invalid, std::move(message)}; }

    Kind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const StorageError& a, const StorageError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    Kind kind_;
    std::string message_;
};

// A job stopped because its control was cancelled. Never a StorageError: callers discard it silently.
struct Cancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

} // namespace corvand
