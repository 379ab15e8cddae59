// The about box's labels and their layout.

#include "ui/AboutBox.h"

#include "ui/LookAndFeel_Quen.h"

namespace
{
// The box's size and its three lines, one under the other.
constexpr int boxWidth = 385, boxHeight = 110;
// Line k's top is margin + k * lineStep, giving 10, 40 and 70 for the three lines, with 6 pixels
// between them.
constexpr int margin = 10, lineHeight = 24, lineStep = 30;
constexpr int lineWidth = 365, noticeWidth = 368;   // the notice is a little wider

void setUpLine (juce::Component& parent, juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (quen::LookAndFeel_Quen::labelFont());
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (false, false, false);
    parent.addAndMakeVisible (label);
}
}   // namespace

juce::String AboutBox::versionText()
{
    // Fallback text used when no JUCEApplicationBase instance exists; otherwise the running
    // application's name and version replace it.
    juce::String name ("Quendariset"), version ("1.0.0");
    if (auto* app = juce::JUCEApplicationBase::getInstance())
    {
        name = app->getApplicationName();
        version = app->getApplicationVersion();
    }
    return name + " Version: " + version;
}

juce::String AboutBox::buildText()
{
    // __DATE__ is fixed when this file is compiled, so the text changes only when this file is
    // rebuilt.
    return juce::String ("Build Date: ") + __DATE__;
}

juce::String AboutBox::noticeText()
{
    return juce::String::fromUTF8 ("Copyright \xc2\xa9 2025-2026 Quen Audio. All rights reserved.");
}

AboutBox::AboutBox()
{
    setUpLine (*this, versionLine, versionText());
    setUpLine (*this, buildLine, buildText());
    setUpLine (*this, noticeLine, noticeText());
    // The labels already exist here, so the resized call that setSize triggers can place them.
    setSize (boxWidth, boxHeight);
}

AboutBox::~AboutBox() = default;

void AboutBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (quen::LookAndFeel_Quen::panelColourId));
}

void AboutBox::resized()
{
    versionLine.setBounds (margin, margin, lineWidth, lineHeight);
    buildLine.setBounds (margin, margin + lineStep, lineWidth, lineHeight);
    noticeLine.setBounds (margin, margin + 2 * lineStep, noticeWidth, lineHeight);
}
