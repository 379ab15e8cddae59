#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "controller/InterfaceEntry.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class MainComponent;

// The "Select Interface" dialog: the primary and secondary media-network
// interface, chosen among the interfaces the ConMon manager reported (kept
// in the MainComponent that opens it), with the description, address and
// MAC address of each choice. "OK" hands both choices to
// MainComponent::configureInterfaces.
//
// While open, the dialog follows the owner's interface list: every rebuild
// of the list (the manager's options event) refills both combo boxes,
// keeping each choice by name, so that an item id always means the entry
// the box shows. A choice whose interface is no longer offered is cleared
// and its description label says so.
class Interfaces : public juce::Component,
                   public juce::ComboBox::Listener,
                   public juce::Button::Listener
{
public:
    static constexpr int noneItemId = 1000;

    // Builds the adapter list of this computer, refreshes the owner's
    // interface list from it, fills and preselects both combo boxes.
    explicit Interfaces (MainComponent& owner);
    // The same with a given adapter list (for tests).
    Interfaces (MainComponent& owner, const std::vector<NetworkAdapter>& adapters);
    ~Interfaces() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;

    // Called by the owner after it has rebuilt its interface list.
    void interfaceListChanged();

    juce::ComboBox primaryCombo, secondaryCombo;
    juce::Label primaryDescriptionLabel, primaryAddressLabel, primaryMacLabel;
    juce::Label secondaryDescriptionLabel, secondaryAddressLabel, secondaryMacLabel;
    juce::TextButton okButton { "OK" };

private:
    void build();
    int listedCount() const;
    std::vector<std::pair<int, juce::String>> listedItems() const;
    void fillCombos();
    void showDetails (juce::ComboBox& box);
    void detailLabels (juce::ComboBox& box, juce::Label*& description, juce::Label*& address, juce::Label*& mac);

    MainComponent& mainComponent;
    // The computer's adapters, asked again whenever the list changes.
    std::function<std::vector<NetworkAdapter>()> adapterSource;
    std::vector<std::unique_ptr<juce::Label>> titles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Interfaces)
};
