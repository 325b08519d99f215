#pragma once
// What went wrong, carried up to the front ends as one value: the system's error number
// where there is one, and one line that says what failed and why, ready to be shown.
#include <string>

struct SError {
    int code = 0;         // an errno value, or 0 when the cause is not the system's
    std::string message;  // empty while nothing went wrong
    bool Failed() const { return !message.empty(); }
};

// "<what>: <the system's text for code>", with the code kept.
SError SystemError(const std::string& what, int code);
// A failure that has no system error number.
inline SError Failure(std::string message) { return SError{0, std::move(message)}; }
