// The main window's content: the bar (health line, search field) over the
// device table's view.

#include "ui/MainView.h"

#include "controller/Controller.h"
#include "ui/LookAndFeel_Quen.h"

namespace
{
constexpr float searchFontHeight = 15.0f;
constexpr int fieldHeight = 24;
}

MainView::MainView (Controller& controller, const DialogLauncher& dialogs)
    : health (controller.health()),
      deviceTableView (controller, dialogs)
{
    addAndMakeVisible (health);

    search.setFont (quen::LookAndFeel_Quen::mediumFontOf (*this).withHeight (searchFontHeight));
    search.setMultiLine (false);
    search.setSelectAllWhenFocused (true);
    search.setTextToShowWhenEmpty ("Search (Ctrl+F)", findColour (quen::LookAndFeel_Quen::dimTextColourId));
    search.setIndents (6, 4);
    search.setTooltip ("Shows only the devices whose name, model, address or host name contain every word typed");
    // Every keystroke narrows the table at once.
    search.onTextChange = [this] { deviceTableView.setSearchText (search.getText()); };
    search.onEscapeKey = [this] { showAllDevices(); };
    // Return hands the focus to the table, so the arrow keys then move its selection.
    search.onReturnKey = [this] { deviceTableView.grabKeyboardFocus(); };
    addAndMakeVisible (search);

    // A chosen chip reaches the table, whose onFilterChanged reports back the finding it ended up
    // showing; so the health line also hears when the finding clears itself as the report changes.
    health.onFindingChosen = [this] (const std::string& key) { deviceTableView.showFinding (key); };
    deviceTableView.onFilterChanged = [this] { health.setShownFinding (deviceTableView.shownFinding()); };
    deviceTableView.onEscape = [this] { showAllDevices(); };
    addAndMakeVisible (deviceTableView);

    setSize (deviceTableView.getWidth(), barHeight + deviceTableView.getHeight());
}

MainView::~MainView()
{
    // Both callbacks capture this, so they are emptied before the members go.
    deviceTableView.onFilterChanged = nullptr;
    deviceTableView.onEscape = nullptr;
}

void MainView::paint (juce::Graphics& g)
{
    g.fillAll (findColour (quen::LookAndFeel_Quen::panelColourId));
    g.setColour (findColour (quen::LookAndFeel_Quen::frameColourId));
    // The one-pixel frame line is the bar's bottom row: at y = 33 for a bar 34 high.
    g.fillRect (0, barHeight - 1, getWidth(), 1);
}

void MainView::resized()
{
    // The bar above that line is 33 high with 10 pixels kept at each side; the 24-high field sits
    // at y = (33 - 24) / 2 = 4, the search takes 220 on the right, a gap of 10 follows, and the
    // health line gets the rest.
    auto bar = getLocalBounds().removeFromTop (barHeight - 1).reduced (margin, 0);
    const int fieldY = (barHeight - 1 - fieldHeight) / 2;
    search.setBounds (bar.removeFromRight (searchWidth).withY (fieldY).withHeight (fieldHeight));
    bar.removeFromRight (margin);
    health.setBounds (bar);
    deviceTableView.setBounds (getLocalBounds().withTrimmedTop (barHeight));
}

void MainView::focusSearch()
{
    search.grabKeyboardFocus();
    search.selectAll();
}

void MainView::showAllDevices()
{
    // With false the field sends no change notice, so onTextChange doesn't fire and the table's
    // search is emptied explicitly on the next line.
    search.setText ({}, false);
    deviceTableView.setSearchText ({});
    deviceTableView.showFinding ({});
}
