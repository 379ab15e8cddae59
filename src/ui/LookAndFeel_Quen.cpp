// The look and feel: its colours, fonts and the drawing of its widgets
// and title bar.

#include "ui/LookAndFeel_Quen.h"

#include "ui/Fonts.h"

namespace quen
{

using namespace juce;

namespace
{
constexpr float mediumHeight = 16.0f;
constexpr float boldHeight = 17.0f;

Font makeMediumFont()
{
    // Each call builds a new Font from the Roboto typeface. The constructor keeps one copy of each
    // for the look and feel itself.
    return Font (getRobotoMediumTypeface()).withHeight (mediumHeight);
}

Font makeBoldFont()
{
    return Font (getRobotoBoldTypeface()).withHeight (boldHeight);
}
}

LookAndFeel_V4::ColourScheme LookAndFeel_Quen::getQuenColourScheme()
{
    // The nine ARGB values are given in the order ColourScheme's constructor takes them, as the
    // trailing comments name them.
    return { 0xff323e44,     // windowBackground
             0xff0d181e,     // widgetBackground
             0xff323e44,     // menuBackground
             0xff8e989b,     // outline
             0xffffffff,     // defaultText
             0xff42a2c8,     // defaultFill
             0xffffffff,     // highlightedText
             0xff181f22,     // highlightedFill
             0xffffffff };   // menuText
}

LookAndFeel_Quen::LookAndFeel_Quen() : medium (makeMediumFont()), bold (makeBoldFont())
{
    // Sets every widget colour id from the scheme, as V4 does for its own.
    const auto scheme = getQuenColourScheme();
    // The scheme is applied first, and the program's own ids are set after it. Several of them
    // copy scheme entries: panel and window background, frame and health symbol with widget
    // background, dim text with outline, selected rows with default fill.
    setColourScheme (scheme);

    setColour (panelColourId, scheme.getUIColour (ColourScheme::windowBackground));
    setColour (frameColourId, scheme.getUIColour (ColourScheme::widgetBackground));
    setColour (dimTextColourId, scheme.getUIColour (ColourScheme::outline));
    setColour (healthProblemColourId, Colour (0xfff0a03c));
    setColour (healthNoteColourId, Colour (0xff6cb4f0));
    setColour (healthGoodColourId, Colour (0xff9ad28c));
    setColour (healthSymbolColourId, scheme.getUIColour (ColourScheme::widgetBackground));
    setColour (rowSelectedColourId, scheme.getUIColour (ColourScheme::defaultFill));
    setColour (statusTextColourId, Colour (0xffe8c36a));
    setColour (titleButtonColourId, Colour (0xff67747b));
    setColour (titleButtonSymbolColourId, Colour (0xff0f202a));
}

LookAndFeel_Quen::~LookAndFeel_Quen() = default;

Font LookAndFeel_Quen::mediumFontOf (const Component& c)
{
    // The cast fails when c is drawn by another look and feel. Each such call then builds a fresh
    // font with the same face and height.
    if (auto* look = dynamic_cast<const LookAndFeel_Quen*> (&c.getLookAndFeel()))
        return look->medium;
    return makeMediumFont();
}

Font LookAndFeel_Quen::boldFontOf (const Component& c)
{
    if (auto* look = dynamic_cast<const LookAndFeel_Quen*> (&c.getLookAndFeel()))
        return look->bold;
    return makeBoldFont();
}

Font LookAndFeel_Quen::labelFont()
{
    // Unlike the other two fonts, this uses the default typeface at 15 points, not Roboto.
    return Font (15.0f, Font::plain).withTypefaceStyle ("Regular");
}

//==============================================================================
void LookAndFeel_Quen::drawScrollbar (Graphics& g, ScrollBar& scrollbar, int x, int y, int width, int height,
                                      bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                      bool)
{
    // The thumb spans the whole bar across and thumbSize along the scrolling axis. Only the thumb
    // is painted.
    const Rectangle<int> thumbBounds = isScrollbarVertical ? Rectangle<int> (x, thumbStartPosition, width, thumbSize)
                                                           : Rectangle<int> (thumbStartPosition, y, thumbSize, height);
    const auto c = scrollbar.findColour (ScrollBar::thumbColourId);
    g.setColour (isMouseOver ? c.brighter (0.1f) : c);
    g.fillRoundedRectangle (thumbBounds.reduced (1).toFloat(), 2.0f);
}

//==============================================================================
void LookAndFeel_Quen::drawButtonBackground (Graphics& g, Button& button, const Colour& backgroundColour,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Insetting by half a pixel puts a 1 px stroke on whole pixels. The jmax keeps a zero-sized
    // button from giving negative sizes.
    const auto bounds = Rectangle<float> (0.5f, 0.5f, jmax (0.0f, (float) button.getWidth() - 1.0f),
                                          jmax (0.0f, (float) button.getHeight() - 1.0f));
    const bool focused = button.hasKeyboardFocus (true);

    // Focus raises saturation (1.3) and its absence lowers it (0.9); a disabled button is drawn at
    // half alpha. Pressing contrasts more (0.2) than hovering (0.05).
    auto baseColour = backgroundColour.withMultipliedSaturation (focused ? 1.3f : 0.9f)
                          .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);
    if (shouldDrawButtonAsDown)
        baseColour = baseColour.contrasting (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        baseColour = baseColour.contrasting (0.05f);

    // Buttons borrow the combo box outline colour, so both widgets share one outline.
    auto outline = button.findColour (ComboBox::outlineColourId);
    if (focused)
        outline = outline.brighter (0.9f);

    const bool flatOnLeft = button.isConnectedOnLeft();
    const bool flatOnRight = button.isConnectedOnRight();

    if (! flatOnLeft && ! flatOnRight)
    {
        g.setColour (baseColour);
        g.fillRect (bounds);
        // Stroked along the half-pixel bounds: a crisp line on the edge pixels.
        Path edge;
        edge.addRectangle (bounds);
        g.setColour (outline);
        g.strokePath (edge, PathStrokeType (1.0f));
        return;
    }

    Path path;
    // Connected buttons round only the corners on their free side, with radius 6. The flags are
    // top-left, top-right, bottom-left, bottom-right.
    path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), 6.0f, 6.0f,
                              ! flatOnLeft, ! flatOnRight, ! flatOnLeft, ! flatOnRight);
    g.setColour (baseColour);
    g.fillPath (path);
    g.setColour (outline);
    g.strokePath (path, PathStrokeType (1.0f));
}

Font LookAndFeel_Quen::getTextButtonFont (TextButton&, int)
{
    return medium;
}

void LookAndFeel_Quen::drawToggleButton (Graphics& g, ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                                         bool shouldDrawButtonAsDown)
{
    // The text size is capped at 15 or at 75% of the height, and the box is 1.1 times that,
    // centred vertically at x 4. A 24 px button gives size 15 and a 16.5 px box at y 3.75.
    const float fontSize = jmin (15.0f, (float) button.getHeight() * 0.75f);
    const float tickWidth = fontSize * 1.1f;

    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth,
                 button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setColour (button.findColour (ToggleButton::textColourId));
    g.setFont (medium);
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // The text starts 10 px after the box (its width rounded) and may wrap to at most 10 lines.
    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (roundToInt (tickWidth) + 10).withTrimmedRight (2),
                      Justification::centredLeft, 10);
}

void LookAndFeel_Quen::drawTickBox (Graphics& g, Component& component, float x, float y, float w, float h, bool ticked,
                                    bool, bool, bool)
{
    // Only the box's own focus counts here, whereas drawButtonBackground also counts focus on its
    // children.
    const bool focused = component.hasKeyboardFocus (false);
    const Rectangle<float> tickBounds (x, y, w, h);

    auto outline = component.findColour (ToggleButton::tickDisabledColourId);
    g.setColour (focused ? outline.brighter (0.9f) : outline);
    g.drawRoundedRectangle (tickBounds, 4.0f, 1.0f);

    if (ticked)
    {
        auto tickColour = component.findColour (ToggleButton::tickColourId);
        g.setColour (focused ? tickColour.brighter (0.9f) : tickColour);
        auto tick = getTickShape (0.75f);
        // The tick is stretched to fill the box, inset 4 px across and 5 px down, without keeping
        // its proportions.
        g.fillPath (tick, tick.getTransformToScaleToFit (tickBounds.reduced (4, 5), false));
    }
}

//==============================================================================
void LookAndFeel_Quen::drawComboBox (Graphics& g, int width, int height, bool, int, int, int, int, ComboBox& box)
{
    // Inside a property panel's choice component the box is square-cornered; elsewhere it has a 3
    // px radius.
    const float cornerSize = box.findParentComponentOfClass<ChoicePropertyComponent>() != nullptr ? 0.0f : 3.0f;
    const Rectangle<int> boxBounds (0, 0, width, height);

    g.setColour (box.findColour (ComboBox::backgroundColourId));
    g.fillRoundedRectangle (boxBounds.toFloat(), cornerSize);

    auto outline = box.findColour (ComboBox::outlineColourId);
    if (Component::getCurrentlyFocusedComponent() == &box)
        outline = outline.brighter (0.9f);
    g.setColour (outline);
    g.drawRoundedRectangle (boxBounds.toFloat().reduced (0.5f, 0.5f), cornerSize, 1.0f);

    Path path;
    // The chevron is drawn with integer arithmetic. A 200 x 24 box gives points (173,10), (180,15)
    // and (187,10).
    path.startNewSubPath ((float) (width - 27), (float) (height / 2 - 2));
    path.lineTo ((float) (width - 20), (float) (height / 2 + 3));
    path.lineTo ((float) (width - 13), (float) (height / 2 - 2));

    // The arrow fades to 0.2 alpha when disabled, from 0.9.
    g.setColour (box.findColour (ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (path, PathStrokeType (2.0f));
}

Font LookAndFeel_Quen::getComboBoxFont (ComboBox&)
{
    return medium;
}

Font LookAndFeel_Quen::getMenuBarFont (MenuBarComponent&, int, const String&)
{
    // The menu bar uses the same font as its popup menus.
    return getPopupMenuFont();
}

//==============================================================================
void LookAndFeel_Quen::drawDocumentWindowTitleBar (DocumentWindow& window, Graphics& g, int w, int h, int titleSpaceX,
                                                   int titleSpaceW, const Image* icon, bool drawTitleTextOnLeft)
{
    // A zero width or height leaves nothing to draw.
    if (w * h == 0)
        return;

    g.setColour (findColour (frameColourId));
    g.fillAll();

    const Font font = bold;
    g.setFont (font);

    int textW = font.getStringWidth (window.getName());
    int iconW = 0;
    int iconH = 0;
    if (icon != nullptr && icon->getHeight() > 0)
    {
        iconH = (int) font.getHeight();
        // The icon is as tall as the bold font and keeps its aspect ratio, with 4 px after it. A
        // 32 x 32 icon with a 17 px font gives 17 high and 21 wide.
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }

    textW = jmin (titleSpaceW, textW + iconW);
    // The text is centred in the window, but never left of the title space, then pulled back so it
    // ends inside that space.
    int textX = drawTitleTextOnLeft ? titleSpaceX : jmax (titleSpaceX, (w - textW) / 2);
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (icon != nullptr && iconW > 0)
    {
        // Inactive windows show their icon at 60% opacity.
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, RectanglePlacement::centred, false);
        textX += iconW;
        textW -= iconW;
    }

    // A text colour set on the window or on this look and feel wins; otherwise the scheme's
    // default text colour is used.
    if (window.isColourSpecified (DocumentWindow::textColourId) || isColourSpecified (DocumentWindow::textColourId))
        g.setColour (window.findColour (DocumentWindow::textColourId));
    else
        g.setColour (getCurrentColourScheme().getUIColour (ColourScheme::defaultText));

    g.drawText (window.getName(), textX, 0, textW, h, Justification::centredLeft, true);
}

Button* LookAndFeel_Quen::createDocumentWindowButton (int buttonType)
{
    // The framework takes ownership of the returned button.
    const float thickness = 0.15f;
    // The shapes are drawn in a unit square with 0.15-thick strokes; paintButton scales them to
    // fit. Any other button type yields nullptr.
    Path shape;

    if (buttonType == DocumentWindow::closeButton)
    {
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, thickness);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, thickness);
        return std::make_unique<LookAndFeel_Quen_DocumentWindowButton> ("close", shape, shape).release();
    }

    if (buttonType == DocumentWindow::minimiseButton)
    {
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, thickness);
        return std::make_unique<LookAndFeel_Quen_DocumentWindowButton> ("minimise", shape, shape).release();
    }

    if (buttonType == DocumentWindow::maximiseButton)
    {
        shape.addLineSegment ({ 0.5f, 0.0f, 0.5f, 1.0f }, thickness);
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, thickness);

        Path fullScreen;
        fullScreen.startNewSubPath (45.0f, 100.0f);
        fullScreen.lineTo (0.0f, 100.0f);
        fullScreen.lineTo (0.0f, 0.0f);
        fullScreen.lineTo (100.0f, 0.0f);
        fullScreen.lineTo (100.0f, 45.0f);
        // The maximise button's toggled shape is a full-screen outline in 0..145 coordinates,
        // stroked 30 wide. Scale-to-fit makes its larger scale irrelevant.
        fullScreen.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);
        PathStrokeType (30.0f).createStrokedPath (fullScreen, fullScreen);
        return std::make_unique<LookAndFeel_Quen_DocumentWindowButton> ("maximise", shape, fullScreen).release();
    }

    return nullptr;
}

void LookAndFeel_Quen::positionDocumentWindowButtons (DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                                      int titleBarH, Button* minimiseButton, Button* maximiseButton,
                                                      Button* closeButton, bool positionTitleBarButtonsOnLeft)
{
    // The buttons are square, as tall as the bar less titleBarY.
    const int size = jmin (titleBarH, titleBarH - titleBarY);
    const int step = positionTitleBarButtonsOnLeft ? size : -size;
    int x = positionTitleBarButtonsOnLeft ? titleBarX : titleBarX + titleBarW - size;

    if (positionTitleBarButtonsOnLeft)
        std::swap (minimiseButton, maximiseButton);

    for (auto* button : { closeButton, maximiseButton, minimiseButton })
    {
        // A missing button leaves no gap; the next one takes its place.
        if (button == nullptr)
            continue;
        button->setBounds (x, titleBarY, size, size);
        x += step;
    }
}

//==============================================================================
LookAndFeel_Quen_DocumentWindowButton::LookAndFeel_Quen_DocumentWindowButton (const String& name, const Path& normal,
                                                                              const Path& toggled)
    : Button (name),
      normalShape (normal),
      toggledShape (toggled)
{
}

void LookAndFeel_Quen_DocumentWindowButton::paintButton (Graphics& g, bool shouldDrawButtonAsHighlighted,
                                                         bool shouldDrawButtonAsDown)
{
    // The button paints its own frame-coloured background, so it blends into the title bar behind
    // it.
    g.fillAll (findColour (LookAndFeel_Quen::frameColourId));

    const bool dimmed = ! isEnabled() || shouldDrawButtonAsDown;
    const float side = (float) getHeight();
    // The square is as tall as the button and centred across its width, using integer division.
    const float left = (float) ((getWidth() - getHeight()) / 2);
    const auto square = Rectangle<float> (left, 0.0f, side, side);
    // The disc is 54% of the height. The symbol is 30% of the height and appears only while
    // hovered, showing the toggled shape when the toggle state is on.
    const float diameter = 0.54f * side;

    // A disabled or pressed button draws its disc and symbol at alpha 0x99 instead of full.
    g.setColour (findColour (LookAndFeel_Quen::titleButtonColourId).withAlpha (dimmed ? (uint8) 0x99 : (uint8) 0xff));
    g.fillEllipse (square.withSizeKeepingCentre (diameter, diameter));

    if (shouldDrawButtonAsHighlighted)
    {
        const auto& shape = getToggleState() ? toggledShape : normalShape;
        const float symbol = 0.3f * side;
        g.setColour (
            findColour (LookAndFeel_Quen::titleButtonSymbolColourId).withAlpha (dimmed ? (uint8) 0x99 : (uint8) 0xff));
        // Unlike the tick box, the symbol keeps its proportions when scaled.
        g.fillPath (shape, shape.getTransformToScaleToFit (square.withSizeKeepingCentre (symbol, symbol), true));
    }
}

}   // namespace quen
