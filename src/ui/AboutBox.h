#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The content of the "About Quendariset" dialog: version, build date and the
// legal notice, each on a centred label.
class AboutBox : public juce::Component
{
public:
    AboutBox();
    ~AboutBox() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The three texts, e.g. "Quendariset Version: 1.0.0".
    static juce::String versionText();
    static juce::String buildText();
    static juce::String noticeText();

private:
    juce::Label versionLine, buildLine, noticeLine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutBox)
};
