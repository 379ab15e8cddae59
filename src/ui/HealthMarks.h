#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "controller/ClockHealth.h"

// How the window marks clock health: a problem in orange with a warning
// triangle, a note in blue with an "i" in a circle, a healthy network with
// a tick. Shape and text tell them apart as well as the colour does, so the
// marks read for colour-blind users too.
enum class HealthMark
{
    none,
    good,
    note,
    problem
};

HealthMark markOf (FindingSeverity severity);

// The mark's colour, from the component's look and feel.
juce::Colour markColour (const juce::Component& c, HealthMark mark);

// Draws the mark's icon centred in area (a square fits best), in the colours
// of c's look and feel.
void drawHealthIcon (juce::Graphics& g, const juce::Component& c, juce::Rectangle<float> area, HealthMark mark);
