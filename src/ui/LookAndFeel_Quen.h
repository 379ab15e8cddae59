#pragma once

// The look and feel of the program's windows, its colours and its fonts.

#include <juce_gui_basics/juce_gui_basics.h>

namespace quen
{

// The application's appearance: the framework's V4 look with the dark scheme
// and a darker widget background, the program's Roboto fonts for button,
// toggle, combo-box and title-bar text, flat square buttons, outlines that
// brighten with the keyboard focus, square title-bar buttons showing a grey
// disc, and a flatter scroll-bar thumb. Every colour the program draws with
// is set here once, under the framework's ids or the ones below, and read
// with findColour; its two fonts are made here too.
class LookAndFeel_Quen : public juce::LookAndFeel_V4
{
public:
    LookAndFeel_Quen();
    ~LookAndFeel_Quen() override;

    // The program's own colours, beside the framework's widget colours.
    enum QuenColourIds
    {
        // Clock-health problems and notes (an orange and a blue, told apart
        // by their icons too), the healthy summary, and selected rows.
        healthProblemColourId = 0x3a00001,
        healthNoteColourId = 0x3a00002,
        healthGoodColourId = 0x3a00003,
        rowSelectedColourId = 0x3a00004,
        // Behind the table, the bar above it and the dialogs' contents.
        panelColourId = 0x3a00005,
        // The windows' and dialogs' frames, separators and lists.
        frameColourId = 0x3a00006,
        // Secondary text: placeholders, the events' times, outlines of
        // neutral marks.
        dimTextColourId = 0x3a00007,
        // The status area's text.
        statusTextColourId = 0x3a00008,
        // The symbol drawn on a health icon.
        healthSymbolColourId = 0x3a00009,
        // A title-bar button's disc, and its symbol.
        titleButtonColourId = 0x3a0000a,
        titleButtonSymbolColourId = 0x3a0000b
    };

    // The nine colours of the framework's scheme that this look draws with.
    static ColourScheme getQuenColourScheme();

    // The fonts: Roboto Medium for the rows and the widgets' text, Roboto
    // Bold for the header and the title bar.
    const juce::Font& mediumFont() const noexcept { return medium; }
    const juce::Font& boldFont() const noexcept { return bold; }
    // The fonts of the look and feel c draws with; for a component drawn by
    // another one (a widget made outside the window), the same faces.
    static juce::Font mediumFontOf (const juce::Component& c);
    static juce::Font boldFontOf (const juce::Component& c);
    // The dialogs' and the events pane's label text: the platform's own
    // face, regular, 15 points.
    static juce::Font labelFont();

    // Scroll bar.
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;

    // Buttons.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Combo box.
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    // Menu bar.
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;

    // Document window.
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                        int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                        juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;

private:
    juce::Font medium, bold;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel_Quen)
};

// A square title-bar button: a grey disc, with the button's symbol drawn on
// it while the mouse is over the button.
class LookAndFeel_Quen_DocumentWindowButton : public juce::Button
{
public:
    LookAndFeel_Quen_DocumentWindowButton (const juce::String& name, const juce::Path& normal, const juce::Path& toggled);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Path normalShape, toggledShape;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel_Quen_DocumentWindowButton)
};

}   // namespace quen
