// The about box's labels and their layout.

#include "ui/AboutBox.h"

#include "ui/LookAndFeel_Quen.h"

namespace
{
void setUpLine (juce::Component& parent, juce::Label& label, const juce::String& text, juce::Rectangle<int> bounds)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (15.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (false, false, false);
    label.setBounds (bounds);
    parent.addAndMakeVisible (label);
}
}   // namespace

juce::String AboutBox::versionText()
{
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
    return juce::String ("Build Date: ") + __DATE__;
}

juce::String AboutBox::noticeText()
{
    return juce::String::fromUTF8 ("Copyright \xc2\xa9 2025-2026 Quen Audio. All rights reserved.");
}

AboutBox::AboutBox()
{
    setUpLine (*this, versionLine, versionText(), { 10, 10, 365, 24 });
    setUpLine (*this, buildLine, buildText(), { 10, 40, 365, 24 });
    setUpLine (*this, noticeLine, noticeText(), { 10, 70, 368, 24 });
    setSize (385, 110);
}

AboutBox::~AboutBox() = default;

void AboutBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (quen::LookAndFeel_Quen::panelColourId));
}

void AboutBox::resized()
{
}
