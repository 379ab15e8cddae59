#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class StatusBoard;

// The main window's one-line status area: shows StatusBoard::line() in the
// free right-hand part of the menu bar, so the window keeps its size. It
// follows the board's changes at once and refreshes itself while a wait's
// seconds count or a notice runs out. Clicks go through to the menu bar.
class StatusArea : public juce::Component, private juce::Timer
{
public:
    // Space kept free for the menu bar's own items, from its left edge.
    static constexpr int menuItemsWidth = 260;

    // nowMs: the clock the board's times are on.
    StatusArea (StatusBoard& board, std::function<double()> nowMs);
    ~StatusArea() override;

    // What is shown now.
    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;
    void parentHierarchyChanged() override;
    void parentSizeChanged() override;

    // Reads the board again.
    void refresh();

    static constexpr float fontHeight = 15.0f;

private:
    void timerCallback() override;
    void fitToParent();

    StatusBoard& board;
    std::function<double()> clock;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusArea)
};
