// The status area in the menu bar.

#include "ui/StatusArea.h"

#include "controller/StatusBoard.h"
#include "ui/LookAndFeel_Quen.h"
#include "ui/UiText.h"

StatusArea::StatusArea (StatusBoard& b, std::function<double()> nowMs) : board (b), clock (std::move (nowMs))
{
    // Clicks go through to the menu bar underneath.
    setInterceptsMouseClicks (false, false);
    // The board has one onChange slot; this takes it, and the destructor empties it again.
    board.onChange = [this] { refresh(); };
    refresh();
}

StatusArea::~StatusArea()
{
    board.onChange = nullptr;
}

void StatusArea::paint (juce::Graphics& g)
{
    if (text.isEmpty())
        return;
    g.setFont (quen::LookAndFeel_Quen::mediumFontOf (*this).withHeight (fontHeight));
    g.setColour (findColour (quen::LookAndFeel_Quen::statusTextColourId));
    g.drawFittedText (text, getLocalBounds().reduced (4, 0), juce::Justification::centredRight, 1, 1.0f);
}

void StatusArea::parentHierarchyChanged()
{
    fitToParent();
}

void StatusArea::parentSizeChanged()
{
    fitToParent();
}

void StatusArea::fitToParent()
{
    // Covers the parent except 260 pixels on the left for the menu items and 4 on the right.
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds().withTrimmedLeft (menuItemsWidth).withTrimmedRight (4));
}

void StatusArea::refresh()
{
    const double now = clock();
    const auto newText = uiText (board.line (now));
    if (newText != text)
    {
        text = newText;
        repaint();
    }

    // A negative time stops the timer; otherwise it fires 1 ms after the next change, but no
    // sooner than 20 ms: at now 1000 and next 1500 it waits 501 ms.
    const double next = board.nextChangeMs (now);
    if (next < 0)
        stopTimer();
    else
        startTimer (juce::jmax (20, static_cast<int> (next - now) + 1));
}

void StatusArea::timerCallback()
{
    refresh();
}
