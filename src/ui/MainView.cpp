#include "ui/MainView.h"

#include "controller/Controller.h"
#include "ui/LookAndFeel_Quen.h"

namespace
{
const juce::Colour barBackground (0xff323e44);
const juce::Colour barSeparator (0xff0d181e);
const juce::Colour placeholderText (0xff8e989b);
constexpr float searchFontHeight = 15.0f;
constexpr int fieldHeight = 24;
}

MainView::MainView (Controller& controller, bool nestedLoopsAllowed)
    : health (controller.health()),
      deviceTable (controller, nestedLoopsAllowed)
{
    addAndMakeVisible (health);

    auto font = juce::LookAndFeel_Quen::mediumOrDefault();
    font.setHeight (searchFontHeight);
    search.setFont (font);
    search.setMultiLine (false);
    search.setSelectAllWhenFocused (true);
    search.setTextToShowWhenEmpty ("Search (Ctrl+F)", placeholderText);
    search.setIndents (6, 4);
    search.setTooltip ("Shows only the devices whose name, model, address or host name contain every word typed");
    search.onTextChange = [this] { deviceTable.setSearchText (search.getText()); };
    search.onEscapeKey = [this] { showAllDevices(); };
    search.onReturnKey = [this] { deviceTable.grabKeyboardFocus(); };
    addAndMakeVisible (search);

    health.onFindingChosen = [this] (const std::string& key) { deviceTable.showFinding (key); };
    deviceTable.onFilterChanged = [this] { health.setShownFinding (deviceTable.shownFinding()); };
    deviceTable.onEscape = [this] { showAllDevices(); };
    addAndMakeVisible (deviceTable);

    setSize (deviceTable.getWidth(), barHeight + deviceTable.getHeight());
}

MainView::~MainView()
{
    deviceTable.onFilterChanged = nullptr;
    deviceTable.onEscape = nullptr;
}

void MainView::paint (juce::Graphics& g)
{
    g.fillAll (barBackground);
    g.setColour (barSeparator);
    g.fillRect (0, barHeight - 1, getWidth(), 1);
}

void MainView::resized()
{
    auto bar = getLocalBounds().removeFromTop (barHeight - 1).reduced (margin, 0);
    const int fieldY = (barHeight - 1 - fieldHeight) / 2;
    search.setBounds (bar.removeFromRight (searchWidth).withY (fieldY).withHeight (fieldHeight));
    bar.removeFromRight (margin);
    health.setBounds (bar);
    deviceTable.setTopLeftPosition (0, barHeight);
}

void MainView::focusSearch()
{
    search.grabKeyboardFocus();
    search.selectAll();
}

void MainView::showAllDevices()
{
    search.setText ({}, false);
    deviceTable.setSearchText ({});
    deviceTable.showFinding ({});
}
