#pragma once

// The program's typefaces, made from the Roboto font data stored in the
// program; the fonts built on them belong to the look and feel.

#include <juce_graphics/juce_graphics.h>

// Each typeface is made once from its font data and lives until the
// application shuts down (releaseTypefaces, after the last window is gone,
// so that the framework's glyph caches go before it checks for leaked
// objects).
juce::Typeface::Ptr getRobotoMediumTypeface();
juce::Typeface::Ptr getRobotoBoldTypeface();
void releaseTypefaces();
