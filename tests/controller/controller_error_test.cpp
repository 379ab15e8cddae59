// The controller's error type: its texts are the stack's.

#include "controller/ControllerError.h"

#include "aud/aud_error.h"

#include <gtest/gtest.h>

TEST (ControllerError, SaysWhetherItIsOneAndWhatItIs)
{
    EXPECT_FALSE (ControllerError().isError());
    EXPECT_EQ (ControllerError(), ControllerError (AUD_SUCCESS));

    const ControllerError refused (AUD_ERR_INVALIDDATA);
    EXPECT_TRUE (refused.isError());
    EXPECT_EQ (refused.text(), "invalid data");
    EXPECT_EQ (refused.message(), "invalid data: (0x0004=INVALIDDATA)");

    // A code the stack has no text for is said by its full message.
    const ControllerError unknown (0x7777);
    EXPECT_EQ (unknown.text(), unknown.message());
    EXPECT_NE (unknown.message().find ("0x7777"), std::string::npos);
}
