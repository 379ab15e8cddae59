#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{

// The application's appearance: the framework's V4 look with the dark scheme
// and a darker widget background (0xff0d181e), the shared Roboto fonts for
// button, toggle, combo-box and title-bar text, flat square buttons, outlines
// that brighten with the keyboard focus, square title-bar buttons showing a
// grey disc, and a flatter scroll-bar thumb.
class LookAndFeel_Quen : public LookAndFeel_V4
{
public:
    LookAndFeel_Quen();
    ~LookAndFeel_Quen() override;

    // Colours of the window's own marks, beside the framework's widget
    // colours: clock-health problems and notes (an orange and a blue, told
    // apart by their icons too), the healthy summary, and selected rows.
    enum QuenColourIds
    {
        healthProblemColourId = 0x3a00001,
        healthNoteColourId = 0x3a00002,
        healthGoodColourId = 0x3a00003,
        rowSelectedColourId = 0x3a00004
    };

    // The nine colours this look and feel draws with.
    static ColourScheme getQuenColourScheme();
    const ColourScheme& getQuenScheme() const noexcept { return quenScheme; }

    // Scroll bar.
    void drawScrollbar (Graphics&, ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;

    // Buttons.
    void drawButtonBackground (Graphics&, Button&, const Colour& backgroundColour, bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;
    Font getTextButtonFont (TextButton&, int buttonHeight) override;
    void drawToggleButton (Graphics&, ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawTickBox (Graphics&, Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Combo box.
    void drawComboBox (Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, ComboBox&) override;
    Font getComboBoxFont (ComboBox&) override;

    // Menu bar.
    Font getMenuBarFont (MenuBarComponent&, int itemIndex, const String& itemText) override;

    // Document window.
    void drawDocumentWindowTitleBar (DocumentWindow&, Graphics&, int w, int h, int titleSpaceX, int titleSpaceW,
                                     const Image* icon, bool drawTitleTextOnLeft) override;
    Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (DocumentWindow&, int titleBarX, int titleBarY, int titleBarW, int titleBarH,
                                        Button* minimiseButton, Button* maximiseButton, Button* closeButton,
                                        bool positionTitleBarButtonsOnLeft) override;

    // The fonts used where the shared application fonts do not exist (yet or
    // any more): the same typefaces at the same heights.
    static Font mediumOrDefault();
    static Font boldOrDefault();

private:
    ColourScheme quenScheme;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel_Quen)
};

// A square title-bar button: a grey disc, with the button's symbol drawn on
// it while the mouse is over the button.
class LookAndFeel_Quen_DocumentWindowButton : public Button
{
public:
    LookAndFeel_Quen_DocumentWindowButton (const String& name, Colour symbolColour, const Path& normal,
                                           const Path& toggled);

    void paintButton (Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    static constexpr uint32 discColour = 0xff67747b;

private:
    Colour colour;
    Path normalShape, toggledShape;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel_Quen_DocumentWindowButton)
};

}   // namespace juce
