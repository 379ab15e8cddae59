// The health line: the summary, or one chip per finding, laid out left to
// right with the ones that do not fit behind "+N more".

#include "ui/HealthLine.h"

#include "ui/LookAndFeel_Quen.h"
#include "ui/UiText.h"

namespace
{
constexpr float fontHeight = 15.0f;
constexpr int iconSize = 14;
constexpr int padLeft = 6;
constexpr int iconGap = 6;
constexpr int padRight = 10;
constexpr float corner = 4.0f;
constexpr float chipFillAlpha = 0.16f;
constexpr float hoverFillAlpha = 0.26f;
// Fill alpha rises from plain to hovered to shown, so the shown finding's chip stands out most.
constexpr float shownFillAlpha = 0.45f;

juce::String moreText (int n)
{
    return "+" + juce::String (n) + " more";
}
}

HealthLine::HealthLine (ClockHealth& h) : health (h)
{
    health.addListener (this);
    // At zero width the first layout gives zero-width chips; resized lays them out again once a
    // size is set.
    layoutChips();
}

HealthLine::~HealthLine()
{
    health.removeListener (this);
}

juce::Font HealthLine::chipFont() const
{
    return quen::LookAndFeel_Quen::mediumFontOf (*this).withHeight (fontHeight);
}

void HealthLine::healthChanged (const HealthReport&)
{
    layoutChips();
}

void HealthLine::setShownFinding (const std::string& key)
{
    if (key == shownKey)
        return;
    shownKey = key;
    layoutChips();
}

void HealthLine::resized()
{
    layoutChips();
}

int HealthLine::naturalWidth (const juce::String& text) const
{
    // The width a chip needs for its text, for example 6 + 14 + 6 + 100 + 10 = 136 for text 100
    // pixels wide.
    return padLeft + iconSize + iconGap + juce::roundToInt (chipFont().getStringWidthFloat (text)) + padRight;
}

HealthLine::Chip HealthLine::findingChip (int k, juce::Rectangle<int> area) const
{
    const auto& finding = health.report().findings[static_cast<std::size_t> (k)];
    Chip c;
    c.kind = Chip::findingChip;
    c.finding = k;
    c.full = c.text = uiText (finding.sentence);
    c.mark = markOf (finding.severity);
    c.area = area;
    return c;
}

void HealthLine::layoutChips()
{
    const HealthReport& report = health.report();
    const int y = (getHeight() - chipHeight) / 2;
    laidOut.clear();
    // The hover index refers to the old chips, so it is reset along with them.
    hovered = -1;
    if (report.findings.empty())
    {
        Chip c;
        c.kind = Chip::summary;
        c.full = c.text = uiText (report.summary);
        c.mark = HealthMark::good;
        // Clipped to the component's width; the full text stays in full for the tooltip.
        c.area = { 0, y, juce::jmin (getWidth(), naturalWidth (c.text)), chipHeight };
        laidOut.push_back (c);
    }
    else
    {
        layoutFindingChips (y);
    }
    repaint();
}

void HealthLine::layoutFindingChips (int y)
{
    const HealthReport& report = health.report();
    const int width = getWidth();
    const int n = static_cast<int> (report.findings.size());
    int x = 0;
    int placed = 0;
    for (; placed < n; ++placed)
    {
        const auto text = uiText (report.findings[static_cast<std::size_t> (placed)].sentence);
        const int w = naturalWidth (text);
        const int left = n - placed - 1;
        // Each placed chip must leave room for a "+N more" chip covering every later finding. With
        // width 400, three findings 150 wide and more-chips 80 wide: chip 0 needs 0+150+88=238 and
        // fits, chip 1 needs 158+150+88=396 and fits, chip 2 needs 316+150=466 and goes behind "+1
        // more".
        const int reserve = left > 0 ? chipGap + naturalWidth (moreText (left)) : 0;
        if (x + w + reserve > width)
            break;
        laidOut.push_back (findingChip (placed, { x, y, w, chipHeight }));
        x += w + chipGap;
    }
    // Not even the worst one fits whole: it is cut to leave room for the rest.
    if (placed == 0)
    {
        // With width 300 and a more-chip 80 wide, the first chip gets 300 - 88 = 212, and x moves
        // on to 220.
        const int reserve = n > 1 ? chipGap + naturalWidth (moreText (n - 1)) : 0;
        laidOut.push_back (findingChip (0, { 0, y, juce::jmax (0, width - reserve), chipHeight }));
        x = laidOut.back().area.getRight() + chipGap;
        placed = 1;
    }
    if (placed < n)
    {
        Chip c;
        c.kind = Chip::more;
        c.text = moreText (n - placed);
        for (int k = placed; k < n; ++k)
            c.full += (c.full.isEmpty() ? "" : "\n") + uiText (report.findings[static_cast<std::size_t> (k)].sentence);
        // finding holds the first hidden index, and showMoreMenu lists from there.
        c.finding = placed;
        // The more-chip has no icon, so it is 20 pixels narrower than the naturalWidth reserved
        // for it above.
        c.area = { x, y, naturalWidth (c.text) - iconSize - iconGap, chipHeight };
        laidOut.push_back (c);
    }
}

void HealthLine::paint (juce::Graphics& g)
{
    const HealthReport& report = health.report();
    g.setFont (chipFont());
    for (int k = 0; k < static_cast<int> (laidOut.size()); ++k)
    {
        const Chip& c = laidOut[static_cast<std::size_t> (k)];
        const auto area = c.area.toFloat().reduced (0.5f);
        // Trims padLeft on the left but only padRight - 4 on the right, so the text may use 4
        // pixels of the right padding.
        auto textArea = c.area.withTrimmedLeft (padLeft).withTrimmedRight (padRight - 4);

        if (c.kind == Chip::more)
        {
            const auto moreOutline = findColour (quen::LookAndFeel_Quen::dimTextColourId);
            g.setColour (moreOutline.withAlpha (k == hovered ? hoverFillAlpha : chipFillAlpha));
            g.fillRoundedRectangle (area, corner);
            g.setColour (moreOutline);
            g.drawRoundedRectangle (area, corner, 1.0f);
        }
        else
        {
            const auto colour = markColour (*this, c.mark);
            // A summary chip gets neither fill nor outline; only its icon and text are drawn.
            if (c.kind == Chip::findingChip)
            {
                // When its key matches shownKey the chip is drawn pressed, with the heaviest fill
                // and a 2-pixel outline; pressed wins over hovered.
                const bool shown = report.findings[static_cast<std::size_t> (c.finding)].key == shownKey;
                g.setColour (colour.withAlpha (shown ? shownFillAlpha : k == hovered ? hoverFillAlpha : chipFillAlpha));
                g.fillRoundedRectangle (area, corner);
                g.setColour (colour);
                g.drawRoundedRectangle (area, corner, shown ? 2.0f : 1.0f);
            }
            drawHealthIcon (g, *this,
                            textArea.removeFromLeft (iconSize).toFloat().withSizeKeepingCentre (iconSize, iconSize),
                            c.mark);
            textArea.removeFromLeft (iconGap);
        }
        g.setColour (findColour (juce::Label::textColourId));
        g.drawFittedText (c.text, textArea, juce::Justification::centredLeft, 1, 1.0f);
    }
}

int HealthLine::chipAt (juce::Point<int> p) const
{
    for (int k = 0; k < static_cast<int> (laidOut.size()); ++k)
        if (laidOut[static_cast<std::size_t> (k)].kind != Chip::summary
            && laidOut[static_cast<std::size_t> (k)].area.contains (p))
            return k;
    return -1;
}

void HealthLine::mouseMove (const juce::MouseEvent& e)
{
    const int k = chipAt (e.getPosition());
    setMouseCursor (k >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (k != hovered)
    {
        hovered = k;
        repaint();
    }
}

void HealthLine::mouseExit (const juce::MouseEvent&)
{
    if (hovered >= 0)
    {
        hovered = -1;
        repaint();
    }
}

void HealthLine::mouseUp (const juce::MouseEvent& e)
{
    const int k = chipAt (e.getPosition());
    // mouseWasClicked rejects drags, so a press that moved chooses nothing.
    if (k < 0 || ! e.mouseWasClicked())
        return;
    const Chip& c = laidOut[static_cast<std::size_t> (k)];
    if (c.kind == Chip::more)
    {
        showMoreMenu (c);
        return;
    }
    const std::string& key = health.report().findings[static_cast<std::size_t> (c.finding)].key;
    if (onFindingChosen)
        onFindingChosen (key == shownKey ? std::string() : key);
}

void HealthLine::showMoreMenu (const Chip& chip)
{
    const HealthReport& report = health.report();
    juce::PopupMenu menu;
    // Keys are copied into the callback because the report can change before the menu returns.
    // Item ids are positions in keys plus one, since id 0 is reserved.
    std::vector<std::string> keys;
    for (std::size_t k = static_cast<std::size_t> (chip.finding); k < report.findings.size(); ++k)
    {
        const auto& f = report.findings[k];
        keys.push_back (f.key);
        menu.addItem (static_cast<int> (keys.size()), uiText (f.sentence), true, f.key == shownKey);
    }
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (chip.area)),
                        [self = juce::Component::SafePointer<HealthLine> (this), keys] (int chosen)
                        {
                            // Dismissing the menu gives 0; a deleted line or an out-of-range id is
                            // ignored.
                            if (self == nullptr || chosen <= 0 || chosen > static_cast<int> (keys.size()))
                                return;
                            const auto& key = keys[static_cast<std::size_t> (chosen - 1)];
                            if (self->onFindingChosen)
                                self->onFindingChosen (key == self->shownKey ? std::string() : key);
                        });
}

juce::String HealthLine::getTooltip()
{
    const int k = chipAt (getMouseXYRelative());
    if (k >= 0)
        return laidOut[static_cast<std::size_t> (k)].full;
    // The summary, when it does not fit.
    if (! laidOut.empty() && laidOut.front().kind == Chip::summary)
        return laidOut.front().full;
    return {};
}
