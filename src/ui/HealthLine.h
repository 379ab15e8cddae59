#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "controller/ClockHealth.h"
#include "ui/HealthMarks.h"

#include <functional>
#include <string>
#include <vector>

// The health line above the table: one sentence with a tick when all is
// well ("1 leader: FOH-Console · 24 devices at 48 kHz"), otherwise the
// findings, the worst first, each a chip with its icon and sentence. A click
// on a chip asks for the table to show only that finding's devices (a click
// on the chip shown asks for all again); findings that do not fit are
// behind a last chip, "+N more", which lists them in a menu. A chip whose
// sentence is cut shows it whole in its tooltip.
class HealthLine : public juce::Component, public juce::TooltipClient, private ClockHealth::Listener
{
public:
    explicit HealthLine (ClockHealth& health);
    ~HealthLine() override;

    // A finding's key, or "" for every device.
    std::function<void (const std::string& key)> onFindingChosen;
    // The finding whose devices the table shows ("" for none): its chip is
    // drawn pressed.
    void setShownFinding (const std::string& key);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    juce::String getTooltip() override;

    // One chip as laid out: a finding (index into the report), the summary,
    // or the "+N more" chip.
    struct Chip
    {
        enum Kind
        {
            summary,
            findingChip,
            more
        } kind = summary;
        int finding = -1;
        juce::Rectangle<int> area;
        juce::String text;   // as drawn (possibly cut)
        juce::String full;   // whole
        HealthMark mark = HealthMark::none;
    };
    const std::vector<Chip>& chips() const noexcept { return laidOut; }

    static constexpr int chipHeight = 24;
    static constexpr int chipGap = 8;

private:
    void healthChanged (const HealthReport& report) override;
    void layoutChips();
    // The chips of the findings, as many as fit (the worst cut if even it
    // does not), and "+N more" for the rest.
    void layoutFindingChips (int y);
    Chip findingChip (int k, juce::Rectangle<int> area) const;
    int naturalWidth (const juce::String& text) const;
    int chipAt (juce::Point<int> p) const;
    void showMoreMenu (const Chip& chip);
    juce::Font chipFont() const;

    ClockHealth& health;
    std::string shownKey;
    std::vector<Chip> laidOut;
    int hovered = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HealthLine)
};
