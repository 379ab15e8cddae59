#include "app/MainAppWindow.h"

#include "app/AppLog.h"
#include "app/Fonts.h"
#include "app/QueuedXEvents.h"
#include "app/QuendarisetApp.h"
#include "app/SettingsStore.h"
#include "ui/AboutBox.h"
#include "ui/MainComponent.h"
#include "ui/StatusArea.h"

namespace
{
const juce::Colour windowBackground (0xff0d181e);
}

MainAppWindow::MainAppWindow (const juce::String& title)
    : juce::DocumentWindow (title, windowBackground,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
{
    openApplicationLog (title + " " + juce::JUCEApplication::getInstance()->getApplicationVersion()
                        + " Build date: " + getBuildDate());

    // The application object owns this window (QuendarisetApp::initialise
    // creates it into its mainWindow); here it is only looked up for the
    // saved window values.
    application = QuendarisetApp::getInstance();

    commandManager = std::make_unique<juce::ApplicationCommandManager>();

    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i))
            c->sendLookAndFeelChange();

    createSharedFonts();

    setTitleBarTextCentred (false);
    setUsingNativeTitleBar (false);

    const int x = application != nullptr ? application->preferredX : 10;
    const int y = application != nullptr ? application->preferredY : 10;
    setBounds (x, y, 1028, 1024);

    // The menu bar goes in before the content so that the window's size,
    // taken from the content, has room for the title bar, the menu bar and
    // the whole 1028 x 540 of the main component.
    setMenuBar (this);

    mainComponent = std::make_unique<MainComponent>();
    setContentNonOwned (mainComponent.get(), true);
    setResizable (false, false);

    // The centred default lies above a display lower than 1024 pixels, and a
    // saved position may come from another set of monitors: keep the whole
    // title bar on the displays, so that the window can be reached and moved.
    juce::Array<juce::Rectangle<int>> userAreas;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        userAreas.add (display.userArea);
    setTopLeftPosition (SettingsStore::titleBarPositionWithin (
        { getX(), getY(), getWidth(), getBorderThickness().getTop() + getTitleBarHeight() }, userAreas));

    // The status line lives in the menu bar's free right-hand part, so the
    // window keeps its size.
    statusArea = std::make_unique<StatusArea> (mainComponent->statusBoard());
    if (auto* bar = getMenuBarComponent())
        bar->addAndMakeVisible (*statusArea);

    commandManager->registerAllCommandsForTarget (this);
    commandManager->setFirstCommandTarget (this);
    addKeyListener (commandManager->getKeyMappings());

    if (application != nullptr && application->startMinimised)
        setMinimised (true);

    startTimer (timerIntervalMs);
    stallProbe = StallProbe::fromEnvironment();

    // Every frame, events that an Xlib call read into its queue behind the
    // framework's back are handled (see QueuedXEvents.h).
    queuedEventsWatch = juce::VBlankAttachment (this, [] { dispatchQueuedXEvents(); });
}

MainAppWindow::~MainAppWindow()
{
    queuedEventsWatch = {};
    stallProbe.reset();
    stopTimer();
    setMenuBar (nullptr);
    statusArea.reset();
    if (commandManager != nullptr)
        removeKeyListener (commandManager->getKeyMappings());
    clearContentComponent();
    mainComponent.reset();
    releaseSharedFonts();
    closeApplicationLog();

    commandManager.reset();

    // The look and feel dies with this window: stop the desktop using it.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void MainAppWindow::closeButtonPressed()
{
    juce::JUCEApplication::quit();
}

void MainAppWindow::timerCallback()
{
    if (mainComponent != nullptr)
        mainComponent->timerCallback();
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
    AboutBox aboutBox;
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "About Quendariset";
    options.content.setNonOwned (&aboutBox);
    options.componentToCentreAround = this;
    options.dialogBackgroundColour = windowBackground;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    options.runModal();
}
