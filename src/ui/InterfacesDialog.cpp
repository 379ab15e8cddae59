// The "Select Interface" dialog: its lists, labels and buttons.

#include "ui/InterfacesDialog.h"

#include "controller/AdapterList.h"
#include "controller/Controller.h"
#include "ui/LookAndFeel_Quen.h"
#include "ui/UiText.h"

namespace
{
juce::String fromUtf16 (const char16_t* field)
{
    // The UTF-16 field of an interface entry becomes display text through interfaceDisplayText,
    // then a juce::String through uiText.
    return uiText (interfaceDisplayText (field));
}

void setUpLabel (juce::Label& label, const juce::String& text, juce::Justification justification, int x, int y,
                 int width, int height)
{
    label.setText (text, juce::dontSendNotification);
    // The labels are read-only and placed at fixed pixel bounds; the dialog has no layout for them
    // in resized.
    label.setEditable (false, false, false);
    label.setFont (quen::LookAndFeel_Quen::labelFont());
    label.setJustificationType (justification);
    label.setBounds (x, y, width, height);
}
}

Interfaces::Interfaces (Controller& c) : controller (c), config (c.interfaces()), adapterSource (listNetworkAdapters)
{
    build();
}

Interfaces::Interfaces (Controller& c, const std::vector<NetworkAdapter>& adapters)
    : controller (c),
      config (c.interfaces()),
      adapterSource ([adapters] { return adapters; })
{
    build();
}

void Interfaces::build()
{
    auto addTitle = [this] (const char* text, int y)
    {
        auto label = std::make_unique<juce::Label>();
        // Rows are 30 px apart in two groups of four. Titles are right-aligned in x 10..145, and
        // the details and combo boxes start at x 147.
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
        // A box with selected id 0 shows "None", the same text as the explicit None item.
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

    // The config's details are refreshed before the boxes are filled, and the listener is
    // registered only once both boxes are filled and preselected.
    config.refreshFromAdapters (adapterSource());
    fillCombos();
    selectConfiguredInterfaces();
    config.addListener (this);
}

// The boxes start at the configured interfaces; with neither, "OK" waits for
// a choice.
void Interfaces::selectConfiguredInterfaces()
{
    const int primary = config.primaryIndex();
    const int secondary = config.secondaryIndex();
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
    // The listener is removed before onDismissed runs, so no list change reaches a dialog that is
    // being destroyed.
    config.removeListener (this);
    if (onDismissed)
        onDismissed();
}

int Interfaces::listedCount() const
{
    // The config's count is clamped to 0..maxInterfaces. This bounds both the listed ids and the
    // index check in showDetails.
    return juce::jlimit (0, maxInterfaces, config.count());
}

// The items of both boxes, in order: every named interface of the list with
// id index + 1, then "None".
std::vector<std::pair<int, juce::String>> Interfaces::listedItems() const
{
    std::vector<std::pair<int, juce::String>> items;
    for (int i = 0; i < listedCount(); ++i)
    {
        const auto& entry = config[i];
        // Entries with an empty name are skipped, so ids can have gaps. Named entries 0 and 2 give
        // ids 1 and 3, then "None" with id 1000.
        if (entry.name[0] != 0)
            items.emplace_back (i + 1, fromUtf16 (entry.name));
    }
    items.emplace_back (noneItemId, "None");
    return items;
}

void Interfaces::fillCombos()
{
    const auto items = listedItems();
    for (auto* combo : { &primaryCombo, &secondaryCombo })
    {
        // Clearing without notification keeps a refill from calling comboBoxChanged.
        combo->clear (juce::dontSendNotification);
        for (const auto& [id, text] : items)
            combo->addItem (text, id);
    }
}

void Interfaces::interfaceListChanged()
{
    config.refreshFromAdapters (adapterSource());

    const auto items = listedItems();
    // A box counts as current only if every item matches the new list in both id and text,
    // position by position.
    auto showsItems = [&items] (const juce::ComboBox& box)
    {
        if (box.getNumItems() != static_cast<int> (items.size()))
            return false;
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemId (i) != items[(size_t) i].first || box.getItemText (i) != items[(size_t) i].second)
                return false;
        return true;
    };
    // Real interfaces have ids 1..999; 0 means nothing selected and 1000 is "None".
    auto listed = [] (int id) { return id > 0 && id < noneItemId; };

    if (showsItems (primaryCombo) && showsItems (secondaryCombo))
    {
        // The same interfaces under the same ids: only their details may
        // differ (a choice that went away keeps its message).
        for (auto* box : { &primaryCombo, &secondaryCombo })
            if (listed (box->getSelectedId()))
                showDetails (*box);
        return;
    }

    struct Choice
    {
        juce::ComboBox& box;
        int id;
        juce::String name;
    };
    // Each box's id and text are captured before fillCombos clears the boxes and loses the
    // selection.
    Choice choices[] = {
        { primaryCombo, primaryCombo.getSelectedId(), primaryCombo.getItemText (primaryCombo.getSelectedItemIndex()) },
        { secondaryCombo, secondaryCombo.getSelectedId(),
          secondaryCombo.getItemText (secondaryCombo.getSelectedItemIndex()) },
    };

    // A popup still open lists the old items and ids: close it unchosen.
    primaryCombo.hidePopup();
    secondaryCombo.hidePopup();
    fillCombos();

    for (auto& choice : choices)
    {
        // Nothing selected and "None" keep their ids, because these ids mean the same after a
        // refill.
        if (choice.id == 0 || choice.id >= noneItemId)
        {
            choice.box.setSelectedId (choice.id, juce::dontSendNotification);
            showDetails (choice.box);
            continue;
        }
        // The old choice is found again by its text, skipping "None", and the first match wins. If
        // "eth1" moved from id 2 to id 3, the box now selects 3; if no match is found, newId stays
        // 0.
        int newId = 0;
        for (int i = 0; i < choice.box.getNumItems() && newId == 0; ++i)
            if (choice.box.getItemId (i) != noneItemId && choice.box.getItemText (i) == choice.name)
                newId = choice.box.getItemId (i);
        choice.box.setSelectedId (newId, juce::dontSendNotification);
        showDetails (choice.box);
        if (newId == 0)
        {
            juce::Label *description, *address, *mac;
            detailLabels (choice.box, description, address, mac);
            // showDetails has just emptied the labels for id 0, so only the description shows this
            // message.
            description->setText ("\"" + choice.name + "\" is no longer available", juce::dontSendNotification);
        }
    }

    // OK needs a listed interface on at least one side, and two different choices.
    const int primaryId = primaryCombo.getSelectedId();
    const int secondaryId = secondaryCombo.getSelectedId();
    // This step only ever disables OK. Equal ids include both boxes on "None" or both empty.
    if ((! listed (primaryId) && ! listed (secondaryId)) || primaryId == secondaryId)
        okButton.setEnabled (false);
}

void Interfaces::paint (juce::Graphics& g)
{
    g.fillAll (findColour (quen::LookAndFeel_Quen::panelColourId));
}

void Interfaces::resized()
{
    // OK is 70 x 24, centred horizontally, 10 px above the bottom edge.
    okButton.setBounds (getWidth() / 2 - 35, getHeight() - 34, 70, 24);
}

void Interfaces::detailLabels (juce::ComboBox& box, juce::Label*& description, juce::Label*& address, juce::Label*& mac)
{
    // Any box other than primaryCombo is given the secondary labels.
    const bool primary = &box == &primaryCombo;
    description = primary ? &primaryDescriptionLabel : &secondaryDescriptionLabel;
    address = primary ? &primaryAddressLabel : &secondaryAddressLabel;
    mac = primary ? &primaryMacLabel : &secondaryMacLabel;
}

// The details of the box's chosen interface, or empty labels for nothing,
// "None" and ids above the list (never added).
void Interfaces::showDetails (juce::ComboBox& box)
{
    juce::Label *description, *address, *mac;
    detailLabels (box, description, address, mac);
    const int id = box.getSelectedId();
    // The id > listedCount test keeps id - 1 a valid index into the config.
    if (id <= 0 || id >= noneItemId || id > listedCount())
    {
        description->setText ({}, juce::dontSendNotification);
        address->setText ({}, juce::dontSendNotification);
        mac->setText ({}, juce::dontSendNotification);
        return;
    }
    const auto& entry = config[id - 1];
    description->setText (fromUtf16 (entry.description), juce::dontSendNotification);
    address->setText (formatInterfaceAddress (entry.ipv4Address, entry.connected), juce::dontSendNotification);
    mac->setText (formatMacAddress (entry.macAddress), juce::dontSendNotification);
}

void Interfaces::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &primaryCombo && box != &secondaryCombo)
        return;

    const int id = box->getSelectedId();
    juce::Logger::outputDebugString ("Interfaces::comboBoxChanged " + juce::String (id));

    showDetails (*box);
    // Choosing "None" or clearing a box does not disable OK here. Only a listed choice enables it,
    // and the equality test below can take that back.
    if (id > 0 && id < noneItemId && id <= listedCount())
        okButton.setEnabled (true);

    if (primaryCombo.getSelectedId() == secondaryCombo.getSelectedId())
        okButton.setEnabled (false);
}

void Interfaces::buttonClicked (juce::Button* button)
{
    if (button != &okButton)
        return;

    // The raw item ids are passed on: index + 1 for an interface, 1000 for "None", 0 for no
    // choice.
    controller.configureInterfaces (primaryCombo.getSelectedId(), secondaryCombo.getSelectedId());

    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}
