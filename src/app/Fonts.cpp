/*
 * Loads the two embedded typefaces, each once on first use, and builds the shared medium and bold
 * fonts from them. createSharedFonts must run before mediumFont or boldFont is used;
 * releaseSharedFonts drops both, leaving the pointers null.
 */
#include "app/Fonts.h"

#include "BinaryData.h"

std::unique_ptr<juce::Font> mediumFont;
std::unique_ptr<juce::Font> boldFont;

juce::Typeface::Ptr getRobotoMediumTypeface()
{
    // A function-local static, so the typeface is made from the embedded bytes on the first call
    // only.
    static juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::RobotoMedium_ttf, (size_t) BinaryData::RobotoMedium_ttfSize);
    return typeface;
}

juce::Typeface::Ptr getRobotoBoldTypeface()
{
    static juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::RobotoBold_ttf, (size_t) BinaryData::RobotoBold_ttfSize);
    return typeface;
}

void createSharedFonts()
{
    // Medium is 16 px high and bold 17 px; calling this again replaces both fonts.
    mediumFont = std::make_unique<juce::Font> (juce::Font (getRobotoMediumTypeface()).withHeight (16.0f));
    boldFont = std::make_unique<juce::Font> (juce::Font (getRobotoBoldTypeface()).withHeight (17.0f));
}

void releaseSharedFonts()
{
    mediumFont.reset();
    boldFont.reset();
}
