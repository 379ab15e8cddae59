#pragma once

// The error the controller reports as an outcome (a request's, the interface
// change's), in its own type: the views and the command-line tool read it
// without the stack's headers.

#include <cstdint>
#include <string>

class ControllerError
{
public:
    ControllerError() = default;   // no error
    // code: the stack's error code (0 for success).
    explicit ControllerError (uint32_t code) : value (code) {}

    bool isError() const noexcept { return value != 0; }
    uint32_t code() const noexcept { return value; }

    // The error's short text ("invalid data"), or its full message for a
    // code without one.
    std::string text() const;
    // Its full message, as the log writes it.
    std::string message() const;

    bool operator== (const ControllerError& other) const noexcept { return value == other.value; }
    bool operator!= (const ControllerError& other) const noexcept { return value != other.value; }

private:
    uint32_t value = 0;
};
