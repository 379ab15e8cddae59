// The clock-health marks: their colours and icons.

#include "ui/HealthMarks.h"

#include "ui/LookAndFeel_Quen.h"

namespace
{
}

HealthMark markOf (FindingSeverity severity)
{
    // Only the problem severity maps to the problem mark. Every other severity maps to note, so
    // this never yields good or none.
    return severity == FindingSeverity::problem ? HealthMark::problem : HealthMark::note;
}

juce::Colour markColour (const juce::Component& c, HealthMark mark)
{
    switch (mark)
    {
        case HealthMark::problem: return c.findColour (quen::LookAndFeel_Quen::healthProblemColourId);
        case HealthMark::note: return c.findColour (quen::LookAndFeel_Quen::healthNoteColourId);
        case HealthMark::good: return c.findColour (quen::LookAndFeel_Quen::healthGoodColourId);
        case HealthMark::none: break;
    }
    // HealthMark::none breaks out to transparent black, so anything drawn in its colour leaves no
    // trace.
    return juce::Colours::transparentBlack;
}

void drawHealthIcon (juce::Graphics& g, const juce::Component& c, juce::Rectangle<float> area, HealthMark mark)
{
    const auto colour = markColour (c, mark);
    // The symbol inside a filled icon.
    const auto symbolColour = c.findColour (quen::LookAndFeel_Quen::healthSymbolColourId);
    // The icon is drawn in a square on the shorter side, centred in area. For example, a 30 x 20
    // area gives a 20 x 20 box whose left edge is 5 px in.
    const float side = juce::jmin (area.getWidth(), area.getHeight());
    const auto box = juce::Rectangle<float> (side, side).withCentre (area.getCentre());
    const float cx = box.getCentreX();

    switch (mark)
    {
        case HealthMark::problem:
        {
            juce::Path triangle;
            // The apex is at the top centre and the base runs along the box's bottom edge.
            triangle.addTriangle (cx, box.getY(), box.getRight(), box.getBottom(), box.getX(), box.getBottom());
            g.setColour (colour);
            g.fillPath (triangle);
            // "!": a bar and a dot.
            const float w = juce::jmax (1.5f, side * 0.14f);
            g.setColour (symbolColour);
            // The bar runs from 34% to 68% of the height. The square dot then starts at 76%,
            // leaving a gap below the bar.
            g.fillRect (juce::Rectangle<float> (cx - w / 2, box.getY() + side * 0.34f, w, side * 0.34f));
            g.fillRect (juce::Rectangle<float> (cx - w / 2, box.getY() + side * 0.76f, w, w));
            break;
        }
        case HealthMark::note:
        {
            g.setColour (colour);
            g.fillEllipse (box);
            // "i": a dot and a bar.
            const float w = juce::jmax (1.5f, side * 0.14f);
            g.setColour (symbolColour);
            // The dot sits at 20% of the height and the bar runs from 40% to 80%, the reverse of
            // the warning symbol.
            g.fillRect (juce::Rectangle<float> (cx - w / 2, box.getY() + side * 0.2f, w, w));
            g.fillRect (juce::Rectangle<float> (cx - w / 2, box.getY() + side * 0.4f, w, side * 0.4f));
            break;
        }
        case HealthMark::good:
        {
            juce::Path tick;
            // The tick is an open stroke through three points in the box: left middle, low
            // centre-left and upper right.
            tick.startNewSubPath (box.getX() + side * 0.12f, box.getY() + side * 0.55f);
            tick.lineTo (box.getX() + side * 0.4f, box.getY() + side * 0.82f);
            tick.lineTo (box.getX() + side * 0.9f, box.getY() + side * 0.2f);
            g.setColour (colour);
            g.strokePath (tick, juce::PathStrokeType (juce::jmax (1.5f, side * 0.16f), juce::PathStrokeType::curved,
                                                      juce::PathStrokeType::rounded));
            break;
        }
        // No mark draws nothing.
        case HealthMark::none: break;
    }
}
