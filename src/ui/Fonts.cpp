// The program's typefaces, made once from the font data in the program.

#include "ui/Fonts.h"

#include "BinaryData.h"

namespace
{
// Created on first request and shared afterwards; releaseTypefaces resets them.
juce::Typeface::Ptr robotoMedium, robotoBold;
}

juce::Typeface::Ptr getRobotoMediumTypeface()
{
    if (robotoMedium == nullptr)
        robotoMedium = juce::Typeface::createSystemTypefaceFor (BinaryData::RobotoMedium_ttf,
                                                                (size_t) BinaryData::RobotoMedium_ttfSize);
    return robotoMedium;
}

juce::Typeface::Ptr getRobotoBoldTypeface()
{
    if (robotoBold == nullptr)
        robotoBold = juce::Typeface::createSystemTypefaceFor (BinaryData::RobotoBold_ttf,
                                                              (size_t) BinaryData::RobotoBold_ttfSize);
    return robotoBold;
}

void releaseTypefaces()
{
    // Dropping these references lets the typefaces be freed once nothing else holds them; a later
    // get call would create them again.
    robotoMedium = nullptr;
    robotoBold = nullptr;
}
