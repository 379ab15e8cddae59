// The Interfaces dialog on the controller's interface list: its geometry,
// the "OK" rules, the details of each choice, and how it follows the list
// while open.

#include "controller/Controller.h"
#include "controller/test_host.h"
#include "ui/UiText.h"
#include "ui/InterfacesDialog.h"
#include "ui/juce_test_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
std::vector<int> itemIds (const juce::ComboBox& box)
{
    std::vector<int> ids;
    for (int i = 0; i < box.getNumItems(); ++i)
        ids.push_back (box.getItemId (i));
    return ids;
}

InterfaceEntry entry (const char16_t* ifName, std::initializer_list<uint8_t> mac)
{
    InterfaceEntry e {};
    copyInterfaceText (e.name, interfaceTextUnits, ifName);
    std::copy (mac.begin(), mac.end(), e.macAddress);
    return e;
}

Controller::Options noBrowsing()
{
    Controller::Options o;
    o.browse = false;
    return o;
}

struct DialogFixture : ::testing::Test
{
    TestHost host;
    Controller controller { host, noBrowsing() };
    InterfaceConfig& config = controller.interfaces();

    void SetUp() override
    {
        list ({ entry (u"Ethernet", { 0x00, 0x1d, 0xc1, 0x0a, 0x0b, 0xff }),
                entry (u"Ethernet 2", { 2, 2, 2, 2, 2, 2 }) });
    }

    void list (const std::vector<InterfaceEntry>& entries, int primary = -1, int secondary = -1)
    {
        config.replaceList (entries, primary, secondary);
    }

    // The list as the manager gives it anew: names with MAC 02-00-00-00-00-<last>.
    void replace (std::initializer_list<std::pair<const char16_t*, uint8_t>> names)
    {
        std::vector<InterfaceEntry> entries;
        for (const auto& [ifName, last] : names)
            entries.push_back (entry (ifName, { 2, 0, 0, 0, 0, last }));
        list (entries);
    }

    // What "OK" would hand to configureInterfaces is the entry the box shows.
    void expectShownIsSent (const juce::ComboBox& box)
    {
        const int id = box.getSelectedId();
        if (id > 0 && id < Interfaces::noneItemId)
        {
            ASSERT_LE (id, config.count());
            EXPECT_EQ (uiText (interfaceDisplayText (config[id - 1].name)), box.getText());
        }
        else
        {
            EXPECT_EQ (box.getText(), "");
        }
    }
};
}

TEST_F (DialogFixture, NothingConfigured)
{
    Interfaces dialog (controller, {});
    EXPECT_EQ (dialog.getWidth(), 457);
    EXPECT_EQ (dialog.getHeight(), 300);
    EXPECT_EQ (dialog.okButton.getBounds(), juce::Rectangle<int> (193, 266, 70, 24));
    EXPECT_EQ (itemIds (dialog.primaryCombo), (std::vector<int> { 1, 2, 1000 }));
    EXPECT_EQ (dialog.primaryCombo.getSelectedId(), 0);
    EXPECT_EQ (dialog.secondaryCombo.getSelectedId(), 0);
    EXPECT_FALSE (dialog.okButton.isEnabled());

    // "None" on one side does not enable OK; an interface does; the same
    // interface on both sides disables it again.
    dialog.secondaryCombo.setSelectedId (1000, juce::sendNotificationSync);
    EXPECT_FALSE (dialog.okButton.isEnabled());
    dialog.primaryCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (dialog.okButton.isEnabled());
    dialog.secondaryCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (dialog.okButton.isEnabled());
    dialog.secondaryCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (dialog.okButton.isEnabled());
}

TEST_F (DialogFixture, PrimaryConfiguredShowsItsDetails)
{
    list ({ entry (u"Ethernet", { 0x00, 0x1d, 0xc1, 0x0a, 0x0b, 0xff }), entry (u"Ethernet 2", { 2, 2, 2, 2, 2, 2 }) },
          0);
    NetworkAdapter adapter;
    adapter.description = u"eth0 (e1000e)";
    adapter.up = true;
    adapter.ipv4Addresses = { 0x0a0200c0u };   // 192.0.2.10 in network order
    const uint8_t mac[6] = { 0x00, 0x1d, 0xc1, 0x0a, 0x0b, 0xff };
    std::memcpy (adapter.mac, mac, 6);

    Interfaces dialog (controller, { adapter });
    EXPECT_EQ (dialog.primaryCombo.getSelectedId(), 1);
    EXPECT_EQ (dialog.secondaryCombo.getSelectedId(), 0);
    EXPECT_TRUE (dialog.okButton.isEnabled());
    EXPECT_EQ (dialog.primaryDescriptionLabel.getText(), "eth0 (e1000e)");
    EXPECT_EQ (dialog.primaryAddressLabel.getText(), "192.0.2.10");
    EXPECT_EQ (dialog.primaryMacLabel.getText(), "00-1d-c1-0a-0b-ff");

    // An interface without an adapter.
    dialog.secondaryCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (dialog.secondaryDescriptionLabel.getText(), "");
    EXPECT_EQ (dialog.secondaryAddressLabel.getText(), "0.0.0.0 (Not connected)");
    EXPECT_EQ (dialog.secondaryMacLabel.getText(), "02-02-02-02-02-02");

    // The refreshed values stay in the controller's list.
    EXPECT_TRUE (config[0].connected);
}

TEST_F (DialogFixture, TheOwnerHearsWhenTheDialogGoes)
{
    bool dismissed = false;
    {
        Interfaces dialog (controller, {});
        dialog.onDismissed = [&dismissed] { dismissed = true; };
    }
    EXPECT_TRUE (dismissed);
}

// The list changes while the dialog is open: both boxes are refilled, each
// choice kept by name under its new id, a choice whose interface left is
// cleared and named in its description label.
TEST_F (DialogFixture, FollowsTheInterfaceListWhileOpen)
{
    NetworkAdapter usb;
    usb.description = u"usb0 (cdc_ether)";
    usb.up = true;
    usb.ipv4Addresses = { 0x0b0200c0u };   // 192.0.2.11
    const uint8_t usbMac[6] = { 2, 0, 0, 0, 0, 9 };
    std::memcpy (usb.mac, usbMac, 6);

    Interfaces dialog (controller, { usb });
    dialog.primaryCombo.setSelectedId (2, juce::sendNotificationSync);     // "Ethernet 2"
    dialog.secondaryCombo.setSelectedId (1, juce::sendNotificationSync);   // "Ethernet"
    ASSERT_TRUE (dialog.okButton.isEnabled());

    // An adapter plugged in: it comes first, the others move down.
    replace ({ { u"USB", 9 }, { u"Ethernet", 1 }, { u"Ethernet 2", 2 } });
    EXPECT_EQ (itemIds (dialog.primaryCombo), (std::vector<int> { 1, 2, 3, 1000 }));
    EXPECT_EQ (itemIds (dialog.secondaryCombo), (std::vector<int> { 1, 2, 3, 1000 }));
    EXPECT_EQ (dialog.primaryCombo.getSelectedId(), 3);
    EXPECT_EQ (dialog.secondaryCombo.getSelectedId(), 2);
    expectShownIsSent (dialog.primaryCombo);
    expectShownIsSent (dialog.secondaryCombo);
    EXPECT_EQ (dialog.primaryMacLabel.getText(), "02-00-00-00-00-02");
    EXPECT_TRUE (dialog.okButton.isEnabled());

    // The new interface's details come from the adapter list.
    dialog.primaryCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (dialog.primaryDescriptionLabel.getText(), "usb0 (cdc_ether)");
    EXPECT_EQ (dialog.primaryAddressLabel.getText(), "192.0.2.11");

    // "Ethernet" leaves: the secondary choice is gone and says so.
    replace ({ { u"USB", 9 }, { u"Ethernet 2", 2 } });
    EXPECT_EQ (dialog.primaryCombo.getSelectedId(), 1);
    EXPECT_EQ (dialog.secondaryCombo.getSelectedId(), 0);
    expectShownIsSent (dialog.primaryCombo);
    expectShownIsSent (dialog.secondaryCombo);
    EXPECT_EQ (dialog.secondaryDescriptionLabel.getText(), "\"Ethernet\" is no longer available");
    EXPECT_EQ (dialog.secondaryAddressLabel.getText(), "");
    EXPECT_EQ (dialog.secondaryMacLabel.getText(), "");
    EXPECT_TRUE (dialog.okButton.isEnabled());

    // The same list again changes nothing, the message stays.
    replace ({ { u"USB", 9 }, { u"Ethernet 2", 2 } });
    EXPECT_EQ (dialog.primaryCombo.getSelectedId(), 1);
    EXPECT_EQ (dialog.secondaryDescriptionLabel.getText(), "\"Ethernet\" is no longer available");
    EXPECT_EQ (dialog.primaryDescriptionLabel.getText(), "usb0 (cdc_ether)");

    // "None" stays "None".
    dialog.secondaryCombo.setSelectedId (Interfaces::noneItemId, juce::sendNotificationSync);
    replace ({ { u"Ethernet 2", 2 }, { u"USB", 9 } });
    EXPECT_EQ (dialog.primaryCombo.getSelectedId(), 2);
    EXPECT_EQ (dialog.secondaryCombo.getSelectedId(), Interfaces::noneItemId);
    EXPECT_TRUE (dialog.okButton.isEnabled());

    // The last chosen interface leaves: nothing listed is chosen, OK is off.
    replace ({ { u"Ethernet 2", 2 } });
    expectShownIsSent (dialog.primaryCombo);
    EXPECT_EQ (dialog.primaryCombo.getSelectedId(), 0);
    EXPECT_EQ (dialog.primaryDescriptionLabel.getText(), "\"USB\" is no longer available");
    EXPECT_EQ (dialog.secondaryCombo.getSelectedId(), Interfaces::noneItemId);
    EXPECT_FALSE (dialog.okButton.isEnabled());
}
