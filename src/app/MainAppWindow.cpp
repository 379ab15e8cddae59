#include "app/MainAppWindow.h"

#include "app/QueuedXEvents.h"
#include "app/SettingsStore.h"
#include "controller/Controller.h"
#include "ui/AboutBox.h"
#include "ui/Fonts.h"
#include "ui/MainComponent.h"
#include "ui/StatusArea.h"


namespace
{
const juce::Colour windowBackground (0xff0d181e);
}

MainAppWindow::MainAppWindow (const juce::String& title, Controller& controller, const WindowPlacement& place,
                              bool allowNestedLoops)
    : juce::DocumentWindow (title, windowBackground,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      nestedLoopsAllowed (allowNestedLoops)
{
    commandManager = std::make_unique<juce::ApplicationCommandManager>();

    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i))
            c->sendLookAndFeelChange();

    createSharedFonts();

    setTitleBarTextCentred (false);
    setUsingNativeTitleBar (false);

    setBounds (place.x, place.y, 1028, 1024);

    // The menu bar goes in before the content so that the window's size,
    // taken from the content, has room for the title bar, the menu bar and
    // the whole 1028 x 540 of the main component.
    setMenuBar (this);

    mainComponent = std::make_unique<MainComponent> (controller, nestedLoopsAllowed);
    setContentNonOwned (mainComponent.get(), true);
    setResizable (false, false);

    // The status line lives in the menu bar's free right-hand part, so the
    // window keeps its size.
    statusArea = std::make_unique<StatusArea> (controller.statusBoard(), [&controller] { return controller.nowMs(); });
    if (auto* bar = getMenuBarComponent())
        bar->addAndMakeVisible (*statusArea);

    // The centred default lies above a display lower than 1024 pixels, and a
    // saved position may come from another set of monitors: keep the whole
    // title bar on the displays, so that the window can be reached and moved.
    juce::Array<juce::Rectangle<int>> userAreas;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        userAreas.add (display.userArea);
    setTopLeftPosition (SettingsStore::titleBarPositionWithin (
        { getX(), getY(), getWidth(), getBorderThickness().getTop() + getTitleBarHeight() }, userAreas));

    commandManager->registerAllCommandsForTarget (this);
    commandManager->setFirstCommandTarget (this);
    addKeyListener (commandManager->getKeyMappings());

    if (place.minimised)
        setMinimised (true);

    stallProbe = StallProbe::fromEnvironment();

    // Every frame, events that an Xlib call read into its queue behind the
    // framework's back are handled (see QueuedXEvents.h).
    queuedEventsWatch = juce::VBlankAttachment (this, [] { dispatchQueuedXEvents(); });
}

MainAppWindow::~MainAppWindow()
{
    queuedEventsWatch = {};
    if (aboutWindow != nullptr)
        delete aboutWindow.getComponent();
    stallProbe.reset();
    setMenuBar (nullptr);
    statusArea.reset();
    if (commandManager != nullptr)
        removeKeyListener (commandManager->getKeyMappings());
    clearContentComponent();
    mainComponent.reset();
    releaseSharedFonts();

    commandManager.reset();

    // The look and feel dies with this window: stop the desktop using it.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void MainAppWindow::closeButtonPressed()
{
    juce::JUCEApplication::quit();
}

WindowPlacement MainAppWindow::placement() const
{
    return { isMinimised(), getX(), getY() };
}

juce::StringArray MainAppWindow::getMenuBarNames()
{
    return { "Settings" };
}

juce::PopupMenu MainAppWindow::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    if (topLevelMenuIndex == 0)
    {
        menu.addCommandItem (commandManager.get(), commandInterface);
        menu.addCommandItem (commandManager.get(), commandAbout);
        menu.addSeparator();
        menu.addCommandItem (commandManager.get(), juce::StandardApplicationCommandIDs::quit);
    }
    return menu;
}

void MainAppWindow::menuItemSelected (int, int) {}

juce::ApplicationCommandTarget* MainAppWindow::getNextCommandTarget()
{
    return nullptr;
}

void MainAppWindow::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (commandInterface);
    commands.add (commandAbout);
    commands.add (juce::StandardApplicationCommandIDs::quit);
}

void MainAppWindow::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    switch (commandID)
    {
        case commandInterface:
            result.setInfo ("Interface...", "Select Interface", "General", 0);
            result.addDefaultKeypress ('i', juce::ModifierKeys::ctrlModifier);
            break;
        case commandAbout:
            result.setInfo ("About...", {}, "General", 0);
            break;
        case juce::StandardApplicationCommandIDs::quit:
            result.setInfo ("Exit", {}, "General", 0);
            result.addDefaultKeypress (juce::KeyPress::F4Key, juce::ModifierKeys::altModifier);
            break;
        default:
            break;
    }
}

bool MainAppWindow::perform (const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case juce::StandardApplicationCommandIDs::quit:
            closeButtonPressed();
            break;
        case commandInterface:
            if (mainComponent != nullptr)
                mainComponent->showInterfacesDialog();
            break;
        case commandAbout:
            showAboutBox();
            break;
        default:
            break;
    }
    return true;
}

void MainAppWindow::showAboutBox()
{
    if (aboutWindow != nullptr)
        return;
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "About Quendariset";
    options.content.setOwned (new AboutBox());
    options.componentToCentreAround = this;
    options.dialogBackgroundColour = windowBackground;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
#if JUCE_MODAL_LOOPS_PERMITTED
    if (nestedLoopsAllowed)
    {
        options.runModal();
        return;
    }
#endif
    // No nested message loop where the controller's sockets are watched (see
    // MainComponent::showInterfacesDialog): the box deletes itself when closed.
    aboutWindow = options.launchAsync();
}
