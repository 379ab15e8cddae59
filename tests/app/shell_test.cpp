// The application shell with the framework: where the log and the settings
// live, where the main window goes on the displays, and the event loop's
// watch on the stack's sockets.

#include "app/AppLog.h"
#include "app/SettingsStore.h"
#include "app/SocketWatch.h"
#include "controller/DeviceTable.h"
#include "controller/DisplayText.h"
#include "ui/juce_test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

namespace
{
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quendariset";
    options.filenameSuffix = "xml";
    options.folderName = "Quen";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

// A private application-data folder for one test.
struct SettingsFolder
{
    juce::TemporaryFile folder;
    SettingsFolder()
    {
        folder.getFile().createDirectory();
        setenv ("XDG_CONFIG_HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
    }
    ~SettingsFolder()
    {
        unsetenv ("XDG_CONFIG_HOME");
        folder.getFile().deleteRecursively();
    }
    juce::File file() const { return SettingsStore::getSettingsFileLocation (settingsOptions()); }
};
}

// Names off the network reach the file only in their display form: valid
// UTF-8 without a character XML 1.0 forbids (nor a reference to one), and
// what was written is read back at the next start.
TEST (Settings, HostileNamesAreSavedAsStrictXmlAndReadBack)
{
    SettingsFolder folder;
    DeviceTable table;
    const char* names[] = { "\x1B]0;pwned\x07",
                            "A\xC0\x80"
                            "B",
                            "Line\nBreak", "Plain" };
    for (const char* n : names)
        table.add (n);
    {
        SettingsStore store;
        store.loadSettings (settingsOptions());
        store.saveSettings ({}, table);
    }
    juce::MemoryBlock bytes;
    ASSERT_TRUE (folder.file().loadFileAsData (bytes));
    const std::string xml (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_TRUE (isStrictUtf8 (xml.data(), xml.size()));
    for (const char c : xml)
        EXPECT_FALSE (static_cast<unsigned char> (c) < 0x20 && c != '\n' && c != '\r' && c != '\t');
    // The framework writes characters beyond ASCII as references: none may
    // name a character that XML 1.0 forbids.
    for (std::size_t at = xml.find ("&#"); at != std::string::npos; at = xml.find ("&#", at + 2))
    {
        const long c = std::strtol (xml.c_str() + at + 2, nullptr, 10);
        EXPECT_TRUE (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
                     || (c >= 0x10000 && c <= 0x10FFFF))
            << c;
    }

    SettingsStore again;
    const StoredSettings read = again.loadSettings (settingsOptions());
    EXPECT_TRUE (read.unreadableFileKeptAs.isEmpty());
    ASSERT_EQ (read.savedDevices.size(), std::size (names));
    for (std::size_t i = 0; i < std::size (names); ++i)
        EXPECT_EQ (std::string (read.savedDevices[i].name), displayForm (names[i]).str().substr (0, 31));
}

// A file that cannot be read is not overwritten at the exit: it is kept
// aside for the user, and the defaults are used.
TEST (Settings, AnUnreadableFileIsKeptAside)
{
    SettingsFolder folder;
    folder.file().getParentDirectory().createDirectory();
    ASSERT_TRUE (folder.file().replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"Minimized\" val=\"1\""));
    SettingsStore store;
    const StoredSettings read = store.loadSettings (settingsOptions());
    const auto aside = folder.file().getSiblingFile ("Quendariset.xml.bad");
    EXPECT_EQ (read.unreadableFileKeptAs, aside.getFullPathName());
    EXPECT_TRUE (aside.loadFileAsString().startsWith ("<?xml"));
    EXPECT_FALSE (read.startMinimised);
    store.saveSettings ({}, DeviceTable());
    EXPECT_TRUE (store.getSettingsFile()->saveIfNeeded());
    EXPECT_TRUE (juce::XmlDocument::parse (folder.file()) != nullptr);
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
