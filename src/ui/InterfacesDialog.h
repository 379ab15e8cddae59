#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "controller/InterfaceConfig.h"
#include "controller/InterfaceEntry.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class Controller;
class InterfaceConfig;

// The "Select Interface" dialog: the primary and secondary media-network
// interface, chosen among the interfaces the ConMon manager reported (the
// controller's interface configuration), with the description, address and
// MAC address of each choice. "OK" hands both choices to
// Controller::configureInterfaces.
//
// While open, the dialog follows the interface list: every change of the
// list (the manager's options event) refills both combo boxes,
// keeping each choice by name, so that an item id always means the entry
// the box shows. A choice whose interface is no longer offered is cleared
// and its description label says so.
class Interfaces : public juce::Component,
                   public juce::ComboBox::Listener,
                   public juce::Button::Listener,
                   private InterfaceConfig::Listener
{
public:
    static constexpr int noneItemId = 1000;

    // Builds the adapter list of this computer, refreshes the interface
    // list's details from it, fills and preselects both combo boxes.
    explicit Interfaces (Controller& controller);
    // The same with a given adapter list (for tests).
    Interfaces (Controller& controller, const std::vector<NetworkAdapter>& adapters);
    ~Interfaces() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;

    // Follows a change of the interface list.
    void interfaceListChanged();

    // Called when the dialog goes (closed, confirmed or deleted).
    std::function<void()> onDismissed;

    juce::ComboBox primaryCombo, secondaryCombo;
    juce::Label primaryDescriptionLabel, primaryAddressLabel, primaryMacLabel;
    juce::Label secondaryDescriptionLabel, secondaryAddressLabel, secondaryMacLabel;
    juce::TextButton okButton { "OK" };

private:
    void build();
    int listedCount() const;
    std::vector<std::pair<int, juce::String>> listedItems() const;
    void fillCombos();
    void selectConfiguredInterfaces();
    void showDetails (juce::ComboBox& box);
    void detailLabels (juce::ComboBox& box, juce::Label*& description, juce::Label*& address, juce::Label*& mac);

    void interfacesChanged() override { interfaceListChanged(); }

    Controller& controller;
    InterfaceConfig& config;
    // The computer's adapters, asked again whenever the list changes.
    std::function<std::vector<NetworkAdapter>()> adapterSource;
    std::vector<std::unique_ptr<juce::Label>> titles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Interfaces)
};
