// The device table's view: which rows are shown (the search and the finding
// shown), the rows' health marks, and the selection by mouse and keys.

#include "ui/MainComponent.h"

#include "controller/Controller.h"
#include "controller/DeviceRequests.h"
#include "ui/LookAndFeel_Quen.h"
#include "ui/UiText.h"

#include <algorithm>

namespace
{
// A row's marks: the finding's tint behind the whole row and its icon in the
// margin left of the name; a selected row is filled and outlined in the
// selection colour over that.
constexpr float problemTintAlpha = 0.24f;
constexpr float noteTintAlpha = 0.2f;
constexpr float selectedFillAlpha = 0.35f;
constexpr float selectedOutline = 1.5f;
// The icon is a square of this many pixels at the row's left edge, centred on the row's height: in
// a 24-pixel row its top is at (24 - 10) / 2 = 7.
constexpr int markIconSize = 10;
// Rows a page key moves the selection by.
constexpr int pageRows = 15;
}

// A device is shown only if it passes both narrowings: while a finding is shown its index must be
// in findingDevices (binary_search needs that list sorted, which showFinding and healthChanged
// keep), and with search text deviceMatchesSearch must accept it; empty search text lets every
// device through that part.
bool MainComponent::passesFilter (int index) const
{
    if (! findingKey.empty() && ! std::binary_search (findingDevices.begin(), findingDevices.end(), index))
        return false;
    return search.isEmpty() || deviceMatchesSearch (devices[index], search.toStdString());
}

// Equal text returns early, so setting the same text again skips layoutRows, which works out
// afresh which rows are shown.
void MainComponent::setSearchText (const juce::String& text)
{
    if (text == search)
        return;
    search = text;
    layoutRows();
}

// An empty key, or one the current report no longer holds, clears the finding filter: findingKey
// and findingDevices both go empty, so passesFilter skips that test. onFilterChanged fires on
// every call, even when nothing changed, so the owner can read shownFinding() again.
void MainComponent::showFinding (const std::string& key)
{
    const HealthFinding* f = key.empty() ? nullptr : controller.health().report().find (key);
    findingKey = f != nullptr ? key : std::string();
    findingDevices = f != nullptr ? f->devices : std::vector<int>();
    std::sort (findingDevices.begin(), findingDevices.end());
    layoutRows();
    if (onFilterChanged)
        onFilterChanged();
}

//==============================================================================
void MainComponent::healthChanged (const HealthReport& report)
{
    // The marks follow every report, whether or not a finding is shown.
    applyMarks (report);
    if (findingKey.empty())
        return;
    // The finding shown follows its devices, and ends when it clears.
    const HealthFinding* f = report.find (findingKey);
    auto devices = f != nullptr ? f->devices : std::vector<int>();
    std::sort (devices.begin(), devices.end());
    // Both lists are sorted, so a finding whose devices only came in another order changes
    // nothing; a changed set re-applies the same key, and a finding that has gone calls
    // showFinding with an empty key, which shows every device again.
    if (f != nullptr && devices == findingDevices)
        return;
    showFinding (f != nullptr ? findingKey : std::string());
}

// Each row gets the greatest mark, by the enum's order, among the findings that name its device,
// and their sentences joined by line breaks: a device named by two findings gets "A\nB".
void MainComponent::applyMarks (const HealthReport& report)
{
    std::vector<HealthMark> marks (rows.size(), HealthMark::none);
    std::vector<juce::String> texts (rows.size());
    for (const auto& f : report.findings)
    {
        const HealthMark mark = markOf (f.severity);
        const auto sentence = uiText (f.sentence);
        for (int d : f.devices)
        {
            // Device numbers outside the table are skipped, so they never index past marks or
            // texts.
            if (d < 0 || d >= rowCount())
                continue;
            auto& m = marks[static_cast<std::size_t> (d)];
            m = std::max (m, mark);
            auto& t = texts[static_cast<std::size_t> (d)];
            t += (t.isEmpty() ? "" : "\n") + sentence;
        }
    }
    for (auto& r : rows)
    {
        const auto k = static_cast<std::size_t> (r->index);
        // Only rows whose mark or sentences changed are refreshed and repainted, so an unchanged
        // report repaints nothing.
        if (r->mark == marks[k] && r->findings == texts[k])
            continue;
        r->mark = marks[k];
        r->findings = texts[k];
        refreshRow (*r, devices[r->index]);
        r->repaint();
    }
}

// The mark is painted first and the selection over it, so a selected row with a finding shows its
// tint through the translucent selection fill.
void MainComponent::Row::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    if (mark != HealthMark::none)
    {
        g.setColour (markColour (*this, mark).withAlpha (mark == HealthMark::problem ? problemTintAlpha : noteTintAlpha));
        g.fillRect (area);
        drawHealthIcon (g, *this,
                        { 0.0f, (area.getHeight() - markIconSize) / 2.0f, (float) markIconSize, (float) markIconSize },
                        mark);
    }
    if (selected)
    {
        const auto colour = findColour (quen::LookAndFeel_Quen::rowSelectedColourId);
        g.setColour (colour.withAlpha (selectedFillAlpha));
        g.fillRect (area);
        g.setColour (colour);
        g.drawRect (area, selectedOutline);
    }
}

//==============================================================================
std::vector<int> MainComponent::selectedDevices() const
{
    // The result is in display order and holds only shown rows: a selected row that the filter
    // hides is left out.
    std::vector<int> out;
    for (int index : shown)
        if (rows[static_cast<std::size_t> (index)]->selected)
            out.push_back (index);
    return out;
}

// Nothing happens when rowOf finds no row or the state is already as asked, which keeps
// selectionSize an exact count of selected rows. No one is told here; callers make all their
// changes and then call selectionChanged once.
void MainComponent::setSelected (int index, bool on)
{
    Row* r = rowOf (index);
    if (r == nullptr || r->selected == on)
        return;
    r->selected = on;
    selectionSize += on ? 1 : -1;
    r->repaint();
}

void MainComponent::selectionChanged()
{
    if (onSelectionChanged)
        onSelectionChanged();
}

void MainComponent::selectAllShown()
{
    for (int index : shown)
        setSelected (index, true);
    selectionChanged();
}

// This clears every row, hidden ones too, unlike selectAllShown, which selects only shown rows.
void MainComponent::clearSelection()
{
    for (auto& r : rows)
        setSelected (r->index, false);
    selectionChanged();
}

// Only a shown row can be clicked. Shift with a shown anchor selects the span of display positions
// between anchor and click and leaves the anchor, so further shift-clicks pivot on the same row;
// Command added to Shift keeps what was selected before. Command alone toggles the row, a plain
// click selects it alone, and both move the anchor there.
void MainComponent::clickRow (int index, juce::ModifierKeys mods)
{
    const Row* clicked = rowOf (index);
    if (clicked == nullptr || clicked->shownPosition < 0)
        return;

    const Row* from = rowOf (anchor);
    if (mods.isShiftDown() && from != nullptr && from->shownPosition >= 0)
    {
        if (! mods.isCommandDown())
            for (auto& r : rows)
                setSelected (r->index, false);
        // With the anchor at display position 5 and a click at position 2, positions 2 to 5 are
        // selected.
        const int a = std::min (from->shownPosition, clicked->shownPosition);
        const int b = std::max (from->shownPosition, clicked->shownPosition);
        for (int p = a; p <= b; ++p)
            setSelected (shown[static_cast<std::size_t> (p)], true);
    }
    else if (mods.isCommandDown())
    {
        setSelected (index, ! clicked->selected);
        anchor = index;
    }
    else
    {
        for (auto& r : rows)
            setSelected (r->index, r->index == index);
        anchor = index;
    }
    cursor = index;
    selectionChanged();
}

void MainComponent::moveSelection (int delta, bool extend)
{
    if (shown.empty())
        return;
    const int last = static_cast<int> (shown.size()) - 1;
    const Row* at = rowOf (cursor);
    int position = 0;
    // Without a shown cursor row the move starts from outside the list: down by 1 lands on
    // position 0 and by 15 on position 14; up by 1 lands on the last position and by 15 on last -
    // 14; both are clamped to the list.
    if (at != nullptr && at->shownPosition >= 0)
        position = std::clamp (at->shownPosition + delta, 0, last);
    else   // from before the first row (down) or after the last (up)
        position = std::clamp (delta > 0 ? delta - 1 : last + delta + 1, 0, last);
    const int index = shown[static_cast<std::size_t> (position)];

    const Row* from = rowOf (anchor);
    // Extending selects exactly the span from anchor to the new position among shown rows and
    // clears every other shown row; rows the filter hides keep their state, and the anchor stays
    // put.
    if (extend && from != nullptr && from->shownPosition >= 0)
    {
        const int a = std::min (from->shownPosition, position);
        const int b = std::max (from->shownPosition, position);
        for (int p = 0; p <= last; ++p)
            setSelected (shown[static_cast<std::size_t> (p)], p >= a && p <= b);
    }
    else
    {
        for (auto& r : rows)
            setSelected (r->index, r->index == index);
        anchor = index;
    }
    cursor = index;
    scrollToShow (index);
    selectionChanged();
}

// Scrolls as little as possible: a row above the view is brought to its top edge, and a row below
// it to its bottom edge.
void MainComponent::scrollToShow (int index)
{
    const Row* r = rowOf (index);
    if (r == nullptr || r->shownPosition < 0)
        return;
    const int top = geometry.rowPitch * r->shownPosition;
    const int viewTop = rowsViewport.getViewPositionY();
    const int viewHeight = rowsViewport.getViewHeight();
    if (top < viewTop)
        rowsViewport.setViewPosition (0, top);
    else if (top + geometry.rowHeight > viewTop + viewHeight)
        rowsViewport.setViewPosition (0, top + geometry.rowHeight - viewHeight);
}

// Walks up from the component hit to the child of rowsContent that holds it, so a click on a label
// inside a row still gives that row's device index; -1 when the component isn't inside a row.
int MainComponent::rowAt (const juce::Component* c) const
{
    for (; c != nullptr && c != &rowsContent; c = c->getParentComponent())
        if (c->getParentComponent() == &rowsContent)
            if (auto* r = dynamic_cast<const Row*> (c))
                return r->index;
    return -1;
}

void MainComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    // The row controls keep their clicks to themselves.
    for (auto* c = e.eventComponent; c != nullptr && c != &rowsContent; c = c->getParentComponent())
        if (dynamic_cast<juce::Button*> (c) != nullptr || dynamic_cast<juce::ComboBox*> (c) != nullptr)
            return;
    // A click on rowsContent itself, below or between the rows, clears the selection.
    if (e.eventComponent == &rowsContent)
    {
        clearSelection();
        grabKeyboardFocus();
        return;
    }
    const int index = rowAt (e.eventComponent);
    if (index < 0)
        return;
    clickRow (index, e.mods);
    grabKeyboardFocus();
}

// Home and End move by the whole row count, which after clamping always lands on the first or last
// shown row. Shift extends the selection from the anchor. A key with Command or Alt is returned
// unhandled, so shortcuts built on those keys still reach the rest of the window; Escape without
// an onEscape handler also falls through and is returned unhandled.
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const bool shift = key.getModifiers().isShiftDown();
    const int code = key.getKeyCode();
    int delta = 0;
    if (code == juce::KeyPress::upKey)
        delta = -1;
    else if (code == juce::KeyPress::downKey)
        delta = 1;
    else if (code == juce::KeyPress::pageUpKey)
        delta = -pageRows;
    else if (code == juce::KeyPress::pageDownKey)
        delta = pageRows;
    else if (code == juce::KeyPress::homeKey)
        delta = -rowCount();
    else if (code == juce::KeyPress::endKey)
        delta = rowCount();
    else if (code == juce::KeyPress::escapeKey && onEscape)
    {
        onEscape();
        return true;
    }
    if (delta == 0 || key.getModifiers().isCommandDown() || key.getModifiers().isAltDown())
        return false;
    moveSelection (delta, shift);
    return true;
}
