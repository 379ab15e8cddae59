#include "controller/StatusBoard.h"

#include <gtest/gtest.h>

TEST (StatusBoard, WaitsCountTheirSecondsNoticesGoByThemselves)
{
    StatusBoard board;
    int changes = 0;
    board.onChange = [&changes] { ++changes; };

    EXPECT_EQ (board.line (0), "");
    EXPECT_LT (board.nextChangeMs (0), 0);

    board.set ("manager", "Waiting for the manager", 1000);
    EXPECT_EQ (board.line (1999), "Waiting for the manager");   // under a second: no count
    EXPECT_EQ (board.line (2000), "Waiting for the manager (1 s)");
    EXPECT_EQ (board.line (13500), "Waiting for the manager (12 s)");
    EXPECT_DOUBLE_EQ (board.nextChangeMs (13500), 14000);

    // A new text for the same wait keeps its clock; the same text changes nothing.
    board.set ("manager", "Still waiting", 5000);
    board.set ("manager", "Still waiting", 6000);
    EXPECT_EQ (board.line (6000), "Still waiting (5 s)");

    // Messages in the order their topics came, a notice without a count.
    board.notify ("refused", "Not sent", 6000, 3000);
    board.set ("discovery", "Discovering", 6500);
    EXPECT_EQ (board.line (8000), "Still waiting (7 s)  \xC2\xB7  Not sent  \xC2\xB7  Discovering (1 s)");
    EXPECT_TRUE (board.has ("refused", 8999));
    EXPECT_FALSE (board.has ("refused", 9000));
    EXPECT_DOUBLE_EQ (board.nextChangeMs (8200), 8500);   // discovery's next second
    EXPECT_EQ (board.line (9000), "Still waiting (8 s)  \xC2\xB7  Discovering (2 s)");

    board.clear ("manager");
    board.clear ("manager");   // nothing left to clear
    EXPECT_EQ (board.line (9000), "Discovering (2 s)");
    // A wait set again after being cleared starts a new clock.
    board.set ("manager", "Waiting for the manager", 9000);
    EXPECT_EQ (board.line (9500), "Discovering (3 s)  \xC2\xB7  Waiting for the manager");

    EXPECT_EQ (changes, 6);   // set, set (new text), notify, set, clear, set

    // A lasting message has no clock and stays until cleared.
    board.clear ("discovery");
    board.clear ("manager");
    board.show ("dnssd", "No discovery");
    board.show ("dnssd", "No discovery");
    EXPECT_EQ (board.line (99000), "No discovery");
    EXPECT_LT (board.nextChangeMs (99000), 0);
    EXPECT_EQ (changes, 9);
}
