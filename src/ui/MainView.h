#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/DialogLauncher.h"
#include "ui/HealthLine.h"
#include "ui/MainComponent.h"

class Controller;

// The main window's content: a bar with the health line and the search
// field, and the device table's view under it, which takes the rest. The health line's chips and the search field narrow
// the table; Escape in either, or in the table, shows every device again.
class MainView : public juce::Component
{
public:
    // See MainComponent.
    MainView (Controller& controller, const DialogLauncher& dialogs);
    ~MainView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The view of the device table (the model is the controller's devices()).
    MainComponent& tableView() noexcept { return deviceTableView; }
    HealthLine& healthLine() noexcept { return health; }
    juce::TextEditor& searchField() noexcept { return search; }

    // Puts the keyboard focus in the search field, its text selected.
    void focusSearch();
    // Empties the search field and shows every device.
    void showAllDevices();

    static constexpr int barHeight = 34;
    static constexpr int searchWidth = 220;
    static constexpr int margin = 10;

private:
    HealthLine health;
    juce::TextEditor search;
    MainComponent deviceTableView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainView)
};
