// The device table's widgets on the controller's model: geometry, control
// tags and combo ids, what each row shows of its device, and what the row
// controls ask of the controller.

#include "controller/Controller.h"
#include "controller/test_host.h"
#include "ui/UiText.h"
#include "ui/MainComponent.h"
#include "ui/juce_test_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

std::string name (int i)
{
    char text[16];
    std::snprintf (text, sizeof (text), "Dev-%02d", i);
    return text;
}

int tag (const juce::Component& c)
{
    return static_cast<int> (c.getProperties()["cnfo"]);
}

std::vector<int> itemIds (const juce::ComboBox& box)
{
    std::vector<int> ids;
    for (int i = 0; i < box.getNumItems(); ++i)
        ids.push_back (box.getItemId (i));
    return ids;
}

std::vector<std::string> itemTexts (const juce::ComboBox& box)
{
    std::vector<std::string> texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.push_back (box.getItemText (i).toStdString());
    return texts;
}

// A widget's bounds in the table component's coordinates.
juce::Rectangle<int> inTable (const MainComponent& mc, const juce::Component& c)
{
    return mc.getLocalArea (&c, c.getLocalBounds());
}

Controller::Options noBrowsing()
{
    Controller::Options o;
    o.browse = false;
    return o;
}

struct TableFixture : ::testing::Test
{
    TestHost host;
    Controller controller { host, noBrowsing() };
    DialogLauncher dialogs { true };
    MainComponent table { controller, dialogs };
    DeviceRegistry& registry = controller.registry();
    DeviceTable& devices = controller.devices();

    MainComponent::Row& row (int i) { return *table.rowOf (i); }
    // A click that turns the switch on or off (a click toggles it).
    void click (juce::Button& b, bool on)
    {
        b.setToggleState (! on, juce::dontSendNotification);
        b.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
};
}

TEST_F (TableFixture, HeaderRowAndScrollingArea)
{
    EXPECT_EQ (table.getWidth(), 1028);
    EXPECT_EQ (table.getHeight(), 540);
    struct H
    {
        const char* text;
        juce::Rectangle<int> bounds;
    };
    const H headers[] = {
        { "Device name", { 10, 10, 200, 34 } },       { "Primary address", { 220, 10, 120, 34 } },
        { "Clock\nsource", { 350, 10, 64, 34 } },     { "Primary v1\nMulticast", { 424, 10, 88, 34 } },
        { "Preferred\nleader", { 522, 10, 78, 34 } }, { "Enable sync\nto external", { 610, 10, 94, 34 } },
        { "Sample rate", { 714, 10, 94, 34 } },       { "Device clock leader", { 818, 10, 200, 34 } },
    };
    ASSERT_EQ (table.getNumChildComponents(), 9);
    for (int i = 0; i < 8; ++i)
    {
        auto* label = dynamic_cast<juce::Label*> (table.getChildComponent (i));
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(), juce::String (headers[i].text));
        EXPECT_EQ (label->getBounds(), headers[i].bounds);
        EXPECT_FALSE (label->isEditableOnSingleClick() || label->isEditableOnDoubleClick());
    }
    // The rows scroll below the header, from where the first row starts.
    EXPECT_EQ (table.getChildComponent (8), &table.rowsViewport);
    EXPECT_EQ (table.rowsViewport.getBounds(), juce::Rectangle<int> (0, 50, 1028, 490));
}

TEST_F (TableFixture, RowsGeometryTagsAndCombos)
{
    for (int i = 0; i < 16; ++i)
        registry.findOrAddDevice (name (i).c_str());
    table.layoutRows();

    for (int i = 0; i < 16; ++i)
    {
        auto& r = row (i);
        const int y = 50 + 30 * i;
        EXPECT_EQ (inTable (table, r.nameLabel), juce::Rectangle<int> (10, y, 200, 24));
        EXPECT_EQ (inTable (table, r.addressLabel), juce::Rectangle<int> (220, y, 120, 24));
        EXPECT_EQ (inTable (table, r.clockSourceLabel), juce::Rectangle<int> (350, y, 64, 24));
        EXPECT_EQ (inTable (table, r.multicastLabel), juce::Rectangle<int> (424, y, 120, 24));
        EXPECT_EQ (inTable (table, r.preferredLeaderToggle), juce::Rectangle<int> (549, y, 24, 24));
        EXPECT_EQ (inTable (table, r.syncToExternalToggle), juce::Rectangle<int> (645, y, 24, 24));
        EXPECT_EQ (inTable (table, r.sampleRateCombo), juce::Rectangle<int> (714, y, 94, 24));
        EXPECT_EQ (inTable (table, r.leaderCombo), juce::Rectangle<int> (818, y, 200, 24));
        EXPECT_EQ (tag (r.sampleRateCombo), i + 0x100);
        EXPECT_EQ (tag (r.leaderCombo), i + 0x200);
        EXPECT_EQ (tag (r.preferredLeaderToggle), i + 0x300);
        EXPECT_EQ (tag (r.syncToExternalToggle), i + 0x400);
        EXPECT_EQ (r.nameLabel.getText(), juce::String (name (i)));
        EXPECT_TRUE (r.syncToExternalToggle.isVisible());
        EXPECT_TRUE (r.isVisible());
    }
    EXPECT_EQ (itemIds (row (0).sampleRateCombo), (std::vector<int> { 44100, 48000, 88200, 96000, 176400, 192000 }));
    EXPECT_EQ (row (0).sampleRateCombo.getSelectedId(), 0);
    // Until it is opened a leader combo holds "None" only; opened, it lists
    // the other rows in display order, ids index + 1.
    EXPECT_EQ (itemIds (row (2).leaderCombo), (std::vector<int> { 1000 }));
    row (2).leaderCombo.beforePopup();
    EXPECT_EQ (itemTexts (row (2).leaderCombo).front(), "Dev-00");
    EXPECT_EQ (itemIds (row (2).leaderCombo).size(), 16u);
    EXPECT_EQ (row (2).leaderCombo.getSelectedId(), 0);
    EXPECT_EQ (row (2).leaderCombo.getText(), "");   // shows the "None" placeholder
}

// A wider view gives the name and leader columns the extra width; the
// other columns move right with them, every row follows, and the rows
// scroll in the taller area.
TEST_F (TableFixture, AWiderTallerViewReflowsTheColumnsAndRows)
{
    for (int i = 0; i < 3; ++i)
        registry.findOrAddDevice (name (i).c_str());
    table.layoutRows();
    table.setSize (1028 + 200, 540 + 100);

    auto* leaderHeader = dynamic_cast<juce::Label*> (table.getChildComponent (7));
    ASSERT_NE (leaderHeader, nullptr);
    EXPECT_EQ (leaderHeader->getBounds(), juce::Rectangle<int> (918, 10, 300, 34));
    EXPECT_EQ (table.rowsViewport.getBounds(), juce::Rectangle<int> (0, 50, 1228, 590));
    for (int i = 0; i < 3; ++i)
    {
        auto& r = row (i);
        const int y = 50 + 30 * i;
        EXPECT_EQ (inTable (table, r.nameLabel), juce::Rectangle<int> (10, y, 300, 24));
        EXPECT_EQ (inTable (table, r.addressLabel), juce::Rectangle<int> (320, y, 120, 24));
        EXPECT_EQ (inTable (table, r.preferredLeaderToggle), juce::Rectangle<int> (649, y, 24, 24));
        EXPECT_EQ (inTable (table, r.leaderCombo), juce::Rectangle<int> (918, y, 300, 24));
        EXPECT_EQ (r.getWidth(), 1218);
    }

    // Back at its default size, every control is where it was.
    table.setSize (1028, 540);
    EXPECT_EQ (inTable (table, row (2).leaderCombo), juce::Rectangle<int> (818, 110, 200, 24));
    EXPECT_EQ (inTable (table, row (2).nameLabel), juce::Rectangle<int> (10, 110, 200, 24));
}

TEST_F (TableFixture, AFullTableScrolls)
{
    for (int i = 0; i < maxDevices; ++i)
        registry.findOrAddDevice (("Dev-" + std::to_string (1000 + i)).c_str());
    table.layoutRows();

    // Row 300 carries its index in the control tag beyond eight bits.
    auto& r = row (300);
    EXPECT_EQ (MainComponent::controlTagRow (tag (r.leaderCombo)), 300);
    EXPECT_EQ (MainComponent::controlTagKind (tag (r.leaderCombo)), MainComponent::kindLeader);
    EXPECT_EQ (tag (row (5).syncToExternalToggle), 5 + 0x400);

    // The component keeps its size; the rows scroll inside it.
    EXPECT_EQ (table.getHeight(), 540);
    EXPECT_EQ (table.rowsContent.getHeight(), 30 * (maxDevices - 1) + 24);
    table.rowsViewport.setViewPosition (0, 30 * 300);
    EXPECT_EQ (inTable (table, r.nameLabel).getY(), 50);
}

TEST_F (TableFixture, RowsFollowTheDisplayOrderAndTheLeaderListToo)
{
    for (const char* n : { "Zulu", "Quen-B", "alpha", "Mike", "Quen-A" })
        registry.findOrAddDevice (n);
    registry.closeDiscoveryWindow();
    registry.deviceAdvertised ("Quen-B", "Quen-DNT-0b");
    registry.deviceAdvertised ("Quen-A", "Quen-DNT-0a");
    table.layoutRows();

    std::vector<std::pair<int, std::string>> rows;
    for (int i = 0; i < devices.size(); ++i)
        rows.emplace_back (inTable (table, row (i).nameLabel).getY(), devices[i].name);
    std::sort (rows.begin(), rows.end());
    std::vector<std::string> shown;
    for (const auto& r : rows)
        shown.push_back (r.second);
    EXPECT_EQ (shown, (std::vector<std::string> { "Mike", "Zulu", "alpha", "Quen-A", "Quen-B" }));
    EXPECT_EQ (row (1).nameLabel.getTooltip(), "Quen-DNT-0b");

    row (0).leaderCombo.beforePopup();
    EXPECT_EQ (itemTexts (row (0).leaderCombo),
               (std::vector<std::string> { "Mike", "alpha", "Quen-A", "Quen-B", "None" }));
    EXPECT_EQ (itemIds (row (0).leaderCombo), (std::vector<int> { 4, 3, 5, 2, 1000 }));
}

// Rows added in slices (the discovery window's close) are built hidden and
// laid out once, when the last one is in: a layout after each slice would
// paint every row in view again each time.
TEST_F (TableFixture, RowsAddedInSlicesAreLaidOutOnceAtTheEnd)
{
    devices.beginManyAdds();
    for (const char* n : { "Zulu", "Mike", "alpha" })
        registry.findOrAddDevice (n);
    table.layoutRows();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    for (int i = 0; i < devices.size(); ++i)
        EXPECT_FALSE (row (i).isVisible()) << devices[i].name;

    devices.endManyAdds();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    std::vector<int> ys;
    for (int i = 0; i < devices.size(); ++i)
    {
        EXPECT_TRUE (row (i).isVisible()) << devices[i].name;
        ys.push_back (inTable (table, row (i).nameLabel).getY());
    }
    // Display order: Mike, Zulu, alpha.
    EXPECT_LT (ys[1], ys[0]);
    EXPECT_LT (ys[0], ys[2]);
}

TEST_F (TableFixture, ARowShowsWhatItsDeviceReported)
{
    DeviceEntry& e = *registry.findOrAddDevice ("Box");
    auto& r = row (0);
    EXPECT_EQ (r.addressLabel.getText(), "");
    EXPECT_EQ (r.clockSourceLabel.getText(), "");
    EXPECT_EQ (r.multicastLabel.getText(), "");

    const uint8_t address[4] = { 192, 0, 2, 10 };
    std::memcpy (e.primaryAddress, address, 4);
    e.addressKnown = true;
    e.clockingKnown = true;
    e.role = ClockRole::leader;
    e.reportedSync = true;
    e.syncSwitchAvailable = false;
    devices.setModel (e, "Stagebox 32");
    e.modelReported = true;
    devices.changed (e);
    EXPECT_EQ (r.addressLabel.getText(), "192.0.2.10");
    EXPECT_EQ (r.clockSourceLabel.getText(), "External");
    EXPECT_EQ (r.multicastLabel.getText(), "Leader");
    EXPECT_TRUE (r.syncToExternalToggle.getToggleState());
    EXPECT_FALSE (r.syncToExternalToggle.isVisible());
    EXPECT_EQ (r.nameLabel.getTooltip(), "Stagebox 32");

    // A rate outside the six choices shows its number with nothing selected.
    struct Case
    {
        int rate;
        juce::String text;
        int selected;
    };
    const Case cases[] = { { 32000, "32000", 0 }, { 96000, "96000", 96000 }, { 0, "", 0 }, { 44100, "44100", 44100 } };
    for (const auto& c : cases)
    {
        e.sampleRate = c.rate;
        devices.changed (e);
        EXPECT_EQ (r.sampleRateCombo.getText(), c.text) << c.rate;
        EXPECT_EQ (r.sampleRateCombo.getSelectedId(), c.selected) << c.rate;
    }

    // Offline: greyed, "Offline", controls off; back: as it was.
    registry.closeDiscoveryWindow();
    registry.deviceWithdrawn ("Box");
    EXPECT_EQ (r.multicastLabel.getText(), "Offline");
    EXPECT_LT (r.getAlpha(), 1.0f);
    for (juce::Component* c : { (juce::Component*) &r.preferredLeaderToggle, (juce::Component*) &r.syncToExternalToggle,
                                (juce::Component*) &r.sampleRateCombo, (juce::Component*) &r.leaderCombo })
        EXPECT_FALSE (c->isEnabled());
    registry.deviceAdvertised ("Box", "box-host");
    EXPECT_EQ (r.multicastLabel.getText(), "Leader");
    EXPECT_EQ (r.getAlpha(), 1.0f);
    EXPECT_TRUE (r.sampleRateCombo.isEnabled());
}

TEST_F (TableFixture, TheControlsAskTheControllerAndShowTheChangeDimmedUntilConfirmed)
{
    registry.findOrAddDevice ("Dev-00");
    registry.findOrAddDevice ("Dev-01");
    auto& r = row (1);
    const int queued = controller.pendingRequests().size();

    click (r.preferredLeaderToggle, true);
    click (r.syncToExternalToggle, true);
    const auto q = controller.pendingRequests().snapshot();
    ASSERT_EQ (static_cast<int> (q.size()), queued + 2);
    EXPECT_EQ (q[static_cast<std::size_t> (queued)].request.parameter, 3u);
    EXPECT_EQ (q[static_cast<std::size_t> (queued) + 1].request.parameter, 12u);

    // Shown as asked, dimmed, saying what it waits for.
    EXPECT_TRUE (r.preferredLeaderToggle.getToggleState());
    EXPECT_LT (r.preferredLeaderToggle.getAlpha(), 1.0f);
    EXPECT_EQ (r.preferredLeaderToggle.getTooltip(), "Waiting for the device to confirm preferred leader on");

    // The leader selector: a leader, then "None".
    r.leaderCombo.beforePopup();
    r.leaderCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_STREQ (devices[1].leaderName, "Dev-00");
    r.leaderCombo.setSelectedId (MainComponent::noLeaderItemId, juce::sendNotificationSync);
    EXPECT_STREQ (devices[1].leaderName, "");
    EXPECT_EQ (r.leaderCombo.getSelectedId(), 0);

    // A rate chosen: asked at once; without a ConMon client it goes back
    // with the reason.
    r.sampleRateCombo.setSelectedId (96000, juce::sendNotificationSync);
    EXPECT_EQ (r.sampleRateCombo.getText(), "");
    EXPECT_EQ (r.sampleRateCombo.getAlpha(), 1.0f);
    EXPECT_EQ (r.sampleRateCombo.getTooltip(), "Not connected to the control server: sample rate 96000 was not sent");
}

TEST (DisplayTexts, NetworkTextsNeverBreakTheDisplay)
{
    EXPECT_EQ (uiText (displayForm ("Studio-1")), "Studio-1");
    EXPECT_EQ (uiText (displayForm ("\xC3\xA9t\xC3\xA9")), juce::String (juce::CharPointer_UTF8 ("\xC3\xA9t\xC3\xA9")));
    // Overlong forms the framework's own check lets through, and a control
    // sequence: what the row shows.
    const auto fffd = juce::String::charToString (0xFFFD);
    EXPECT_EQ (uiText (displayForm ("A\xC0\x80"
                                    "B\xC1\xBF"
                                    "C\x80")),
               "A" + fffd + fffd + "B" + fffd + fffd + "C" + fffd);
    EXPECT_EQ (uiText (displayForm ("\x1B]0;x\x07")), "\\x1b]0;x\\x07");
    // A sentence composed around names keeps its line breaks, loses bad bytes.
    EXPECT_EQ (uiText (std::string ("one\ntwo\xFF")), "one\ntwo" + fffd);

    const char16_t pair[] = { u'A', 0xD83D, 0xDE00, u'B', 0 };   // U+1F600 as a surrogate pair
    EXPECT_EQ (uiText (interfaceDisplayText (pair, 64)), juce::String ("A") + juce::String::charToString (0x1F600) + "B");
    const char16_t lone[] = { 0xDC00, u'x', 0xD800, 0 };   // unpaired surrogates
    EXPECT_EQ (uiText (interfaceDisplayText (lone, 64)), fffd + "x" + fffd);
    const char16_t unterminated[] = { 'a', 'b', 'c', 'd' };
    EXPECT_EQ (uiText (interfaceDisplayText (unterminated, 3)), "abc");   // stops at the field's end
    const char16_t control[] = { 'e', 0x1B, 't', 0 };
    EXPECT_EQ (uiText (interfaceDisplayText (control, 64)), "e\\x1bt");
}
