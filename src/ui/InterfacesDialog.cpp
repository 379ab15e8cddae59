#include "ui/InterfacesDialog.h"

#include "controller/AdapterList.h"
#include "controller/DisplayText.h"
#include "ui/MainComponent.h"

namespace
{
juce::String fromUtf16 (const char16_t* field)
{
    return utf16Text (field, interfaceTextUnits);
}

juce::Font labelFont()
{
    juce::Font f (15.0f);
    f.setTypefaceStyle ("Regular");
    return f;
}

void setUpLabel (juce::Label& label, const juce::String& text, juce::Justification justification,
                 int x, int y, int width, int height)
{
    label.setText (text, juce::dontSendNotification);
    label.setEditable (false, false, false);
    label.setFont (labelFont());
    label.setJustificationType (justification);
    label.setBounds (x, y, width, height);
}
}

Interfaces::Interfaces (MainComponent& owner)
    : mainComponent (owner)
{
    build (listNetworkAdapters());
}

Interfaces::Interfaces (MainComponent& owner, const std::vector<NetworkAdapter>& adapters)
    : mainComponent (owner)
{
    build (adapters);
}

void Interfaces::build (const std::vector<NetworkAdapter>& adapters)
{
    auto addTitle = [this] (const char* text, int y)
    {
        auto label = std::make_unique<juce::Label>();
        setUpLabel (*label, text, juce::Justification::centredRight, 10, y, 135, 24);
        addAndMakeVisible (*label);
        titles.push_back (std::move (label));
    };
    auto addDetail = [this] (juce::Label& label, int y)
    {
        setUpLabel (label, {}, juce::Justification::centredLeft, 147, y, 300, 24);
        addAndMakeVisible (label);
    };
    auto addCombo = [this] (juce::ComboBox& combo, int y)
    {
        combo.setEditableText (false);
        combo.setJustificationType (juce::Justification::centredLeft);
        combo.setTextWhenNothingSelected ("None");
        combo.setTextWhenNoChoicesAvailable ("(no choices)");
        combo.setBounds (147, y, 200, 24);
        combo.addListener (this);
        addAndMakeVisible (combo);
    };

    addTitle ("Primary interface", 10);
    addCombo (primaryCombo, 10);
    addTitle ("Description", 40);
    addDetail (primaryDescriptionLabel, 40);
    addTitle ("IP Address", 70);
    addDetail (primaryAddressLabel, 70);
    addTitle ("MAC Address", 100);
    addDetail (primaryMacLabel, 100);

    addTitle ("Secondary interface", 140);
    addCombo (secondaryCombo, 140);
    addTitle ("Description", 170);
    addDetail (secondaryDescriptionLabel, 170);
    addTitle ("IP Address", 200);
    addDetail (secondaryAddressLabel, 200);
    addTitle ("MAC Address", 230);
    addDetail (secondaryMacLabel, 230);

    okButton.addListener (this);
    addAndMakeVisible (okButton);

    setSize (457, 300);

    const int count = juce::jlimit (0, maxInterfaces, mainComponent.interfaceCount);
    refreshInterfaceEntries (mainComponent.interfaceList, count, adapters);

    for (int i = 0; i < count; ++i)
    {
        const auto& entry = mainComponent.interfaceList[i];
        if (entry.name[0] == 0)
            continue;
        primaryCombo.addItem (fromUtf16 (entry.name), i + 1);
        secondaryCombo.addItem (fromUtf16 (entry.name), i + 1);
    }
    primaryCombo.addItem ("None", noneItemId);
    secondaryCombo.addItem ("None", noneItemId);

    const int primary = mainComponent.primaryInterfaceIndex;
    const int secondary = mainComponent.secondaryInterfaceIndex;
    if (primary < 0 && secondary < 0)
    {
        okButton.setEnabled (false);
    }
    else
    {
        if (primary >= 0)
            primaryCombo.setSelectedId (primary + 1, juce::sendNotificationSync);
        if (secondary >= 0)
            secondaryCombo.setSelectedId (secondary + 1, juce::sendNotificationSync);
    }
}

Interfaces::~Interfaces()
{
    mainComponent.interfacesDialogOpen = false;
}

void Interfaces::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff323e44));
}

void Interfaces::resized()
{
    okButton.setBounds (getWidth() / 2 - 35, getHeight() - 34, 70, 24);
}

void Interfaces::comboBoxChanged (juce::ComboBox* box)
{
    if (box == nullptr)
        return;

    const int id = box->getSelectedId();
    juce::Logger::outputDebugString ("Interfaces::comboBoxChanged " + juce::String (id));

    juce::Label* description = nullptr;
    juce::Label* address = nullptr;
    juce::Label* mac = nullptr;
    if (box == &primaryCombo)
    {
        description = &primaryDescriptionLabel;
        address = &primaryAddressLabel;
        mac = &primaryMacLabel;
    }
    else if (box == &secondaryCombo)
    {
        description = &secondaryDescriptionLabel;
        address = &secondaryAddressLabel;
        mac = &secondaryMacLabel;
    }
    else
    {
        return;
    }

    // Ids above the list (never added) count as no interface too.
    const int count = juce::jlimit (0, maxInterfaces, mainComponent.interfaceCount);
    if (id <= 0 || id >= noneItemId || id > count)
    {
        description->setText ({}, juce::dontSendNotification);
        address->setText ({}, juce::dontSendNotification);
        mac->setText ({}, juce::dontSendNotification);
    }
    else
    {
        okButton.setEnabled (true);
        const auto& entry = mainComponent.interfaceList[id - 1];
        description->setText (fromUtf16 (entry.description), juce::dontSendNotification);
        address->setText (formatInterfaceAddress (entry.ipv4Address, entry.connected), juce::dontSendNotification);
        mac->setText (formatMacAddress (entry.macAddress), juce::dontSendNotification);
    }

    if (primaryCombo.getSelectedId() == secondaryCombo.getSelectedId())
        okButton.setEnabled (false);
}

void Interfaces::buttonClicked (juce::Button* button)
{
    if (button != &okButton)
        return;

    mainComponent.configureInterfaces (primaryCombo.getSelectedId(), secondaryCombo.getSelectedId());

    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}
