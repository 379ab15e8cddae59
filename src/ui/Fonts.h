#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

// The two shared application fonts, made from the Roboto font data stored in
// the program. The main window creates both in its constructor (before its
// device table exists); the device table's destructor releases mediumFont
// (mediumFont.reset()), the window's destructor releases boldFont and, if it
// is still held, mediumFont. Check for nullptr where a call can come outside
// that span.
extern std::unique_ptr<juce::Font> mediumFont;   // Roboto Medium, height 16
extern std::unique_ptr<juce::Font> boldFont;     // Roboto Bold, height 17

// Creates mediumFont and boldFont (replacing any held ones).
void createSharedFonts();

// Releases both fonts.
void releaseSharedFonts();

// The typefaces themselves: each is made once from its font data and lives
// until the application shuts down (releaseTypefaces, after the last window
// is gone, so that the framework's glyph caches go before it checks for
// leaked objects).
juce::Typeface::Ptr getRobotoMediumTypeface();
juce::Typeface::Ptr getRobotoBoldTypeface();
void releaseTypefaces();
