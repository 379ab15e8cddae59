// The application shell with the framework: where the log and the settings
// live, where the main window goes on the displays, and the event loop's
// watch on the stack's sockets.

#include "app/AppLog.h"
#include "app/SettingsStore.h"
#include "app/SocketWatch.h"
#include "ui/juce_test_environment.h"

#include <gtest/gtest.h>

#include <map>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
}

TEST (ApplicationData, FolderFollowsAnAbsoluteXdgConfigHome)
{
    const juce::String home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    const struct
    {
        const char* value;
        juce::String folder;
    } cases[] = {
        { "/var/tmp/quen-xdg", "/var/tmp/quen-xdg" },
        { "relative/dir", home + "/.config" },   // not valid there: ignored
        { "", home + "/.config" },
        { nullptr, home + "/.config" },
    };
    for (const auto& c : cases)
    {
        if (c.value != nullptr)
            setenv ("XDG_CONFIG_HOME", c.value, 1);
        else
            unsetenv ("XDG_CONFIG_HOME");
        EXPECT_EQ (getApplicationDataFolder().getFullPathName(), c.folder) << (c.value ? c.value : "(unset)");
        EXPECT_EQ (getQuenDataFolder(), getApplicationDataFolder().getChildFile ("Quen"));
    }
    unsetenv ("XDG_CONFIG_HOME");
}

TEST (ApplicationData, DefaultWindowPosition)
{
    const juce::Rectangle<int> fullHd (0, 0, 1920, 1080);
    EXPECT_EQ (SettingsStore::defaultWindowPositionFor (&fullHd), juce::Point<int> (446, 28));
    EXPECT_EQ (SettingsStore::defaultWindowPositionFor (nullptr), juce::Point<int> (10, 10));   // no main display
}

// The whole title bar (1028 x 27: border and bar) stays in the displays'
// user areas: the centred default on a display lower than the window, and a
// position saved with other monitors.
TEST (ApplicationData, TitleBarStaysOnTheDisplays)
{
    using R = juce::Rectangle<int>;
    using P = juce::Point<int>;
    const R laptop (0, 0, 1366, 768);
    const R withPanel (0, 32, 1280, 768);   // a panel above the user area
    const R small (0, 0, 800, 600);         // narrower than the window
    const R right (1920, 0, 1280, 1024);    // a second monitor on the right
    const R mainHd (0, 0, 1920, 1080);
    auto bar = [] (P at) { return R (at.x, at.y, 1028, 27); };
    auto centred = [] (const R& area) { return SettingsStore::defaultWindowPositionFor (&area); };

    const struct
    {
        const char* what;
        P position;
        juce::Array<R> areas;
        P want;
    } cases[] = {
        { "default, large display", centred (mainHd), { mainHd }, centred (mainHd) },
        { "default, display lower than 1024", centred (laptop), { laptop }, { 169, 0 } },
        { "default, user area below a panel", centred (withPanel), { withPanel }, { 126, 32 } },
        { "default, display narrower than the window", centred (small), { small }, { 0, 0 } },
        { "saved on the right monitor, now gone", { 2100, 300 }, { mainHd }, { 892, 300 } },
        { "saved below the display", { 100, 900 }, { laptop }, { 100, 741 } },
        { "saved above the display", { -50, -400 }, { laptop }, { 0, 0 } },
        { "saved on the right monitor, still there", { 2100, 300 }, { mainHd, right }, { 2100, 300 } },
        { "across both monitors", { 1500, 10 }, { mainHd, right }, { 1500, 10 } },
        { "half off the right monitor", { 2500, 10 }, { mainHd, right }, { 2172, 10 } },
        { "no display", { -3000, -3000 }, {}, { -3000, -3000 } },
    };
    for (const auto& c : cases)
    {
        const P got = SettingsStore::titleBarPositionWithin (bar (c.position), c.areas);
        EXPECT_EQ (got, c.want) << c.what;
        juce::RectangleList<int> covered;
        for (const auto& area : c.areas)
            covered.add (area);
        if (! c.areas.isEmpty() && bar (got).getWidth() <= c.areas.getFirst().getWidth())
        {
            EXPECT_TRUE (covered.containsRectangle (bar (got))) << c.what;
        }
    }
}

// The event loop watches exactly the sockets of the stack's set, each once
// with the kinds it is in, and calls back when one is ready; a socket that
// leaves the set, or a watch that is cleared, no longer calls back.
TEST (SocketWatch, FollowsTheSetAndCallsBackWhenReady)
{
    int pair[2];
    ASSERT_EQ (0, socketpair (AF_UNIX, SOCK_DGRAM, 0, pair));
    const int a = pair[0], b = pair[1];

    int calls = 0;
    SocketWatch watch ([&calls] { ++calls; });
    auto runLoop = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };

    aud_socket_set set {};
    aud_socket_set_clear (&set);
    aud_fd_set_add (&set.read, a);
    aud_fd_set_add (&set.write, b);
    aud_fd_set_add (&set.except, a);
    watch.update (set);
    EXPECT_EQ ((std::map<int, short> { { a, POLLIN | POLLPRI }, { b, POLLOUT } }), watch.watched());

    // b leaves, a changes kinds: only a, for reading.
    aud_socket_set_clear (&set);
    aud_fd_set_add (&set.read, a);
    watch.update (set);
    EXPECT_EQ ((std::map<int, short> { { a, POLLIN } }), watch.watched());
    runLoop (50);
    EXPECT_EQ (0, calls);

    ASSERT_EQ (1, send (b, "x", 1, 0));
    for (int i = 0; i < 100 && calls == 0; ++i)
        runLoop (10);
    EXPECT_GT (calls, 0);

    // Cleared: the datagram still waiting calls nobody.
    watch.clear();
    EXPECT_TRUE (watch.watched().empty());
    calls = 0;
    runLoop (50);
    EXPECT_EQ (0, calls);

    close (a);
    close (b);
}
