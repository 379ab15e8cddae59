// The controller's error texts, from the stack's table of errors.

#include "controller/ControllerError.h"

#include "aud/aud_error.h"

std::string ControllerError::text() const
{
    if (const char* known = aud_error_get_text (value))
        return known;
    return message();
}

std::string ControllerError::message() const
{
    char text[AUD_ERROR_MESSAGE_SIZE];
    return aud_error_get_message (value, text);
}
