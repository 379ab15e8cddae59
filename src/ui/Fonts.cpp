#include "ui/Fonts.h"

#include "BinaryData.h"

std::unique_ptr<juce::Font> mediumFont;
std::unique_ptr<juce::Font> boldFont;

namespace
{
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
    robotoMedium = nullptr;
    robotoBold = nullptr;
}

void createSharedFonts()
{
    mediumFont = std::make_unique<juce::Font> (juce::Font (getRobotoMediumTypeface()).withHeight (16.0f));
    boldFont = std::make_unique<juce::Font> (juce::Font (getRobotoBoldTypeface()).withHeight (17.0f));
}

void releaseSharedFonts()
{
    mediumFont.reset();
    boldFont.reset();
}
