// The main window: its menus and commands, the events window, the dialogs
// for changes on many devices and their summaries (the file dialogs are in
// MainAppWindowFiles.cpp).

#include "app/MainAppWindow.h"

#include "app/QueuedXEvents.h"
#include "app/SettingsStore.h"
#include "controller/Controller.h"
#include "controller/DisplayText.h"
#include "controller/ShowFile.h"
#include "ui/AboutBox.h"
#include "ui/BulkDialog.h"
#include "ui/EventsView.h"
#include "ui/MainView.h"
#include "ui/StatusArea.h"
#include "ui/UiText.h"

namespace
{
// How long a notice about a file or a refused action stays in the status area.
constexpr double noticeMs = 6000;
}

// The events pane in a window of its own, beside the main window: closing it
// (or Escape) hides it, the main window's "Events" (Ctrl+L) shows it again.
class EventsWindow : public juce::DocumentWindow
{
public:
    // The window owns the view, and save becomes the view's save action, which Ctrl+S also reaches
    // through the button.
    EventsWindow (DeviceEvents& events, std::function<void()> save, juce::Colour background)
        : juce::DocumentWindow ("Events", background,
                                juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
    {
        setUsingNativeTitleBar (false);
        setTitleBarTextCentred (false);
        auto* view = new EventsView (events);
        view->onSave = std::move (save);
        setContentOwned (view, true);
        setResizable (true, false);
        setResizeLimits (480, 240, 4000, 4000);
    }

    // The cast holds because the constructor set an EventsView as the content.
    EventsView& view() { return *static_cast<EventsView*> (getContentComponent()); }

    // Hiding instead of deleting keeps the window and its list for the next Ctrl+L.
    void closeButtonPressed() override { setVisible (false); }

    // Ctrl+S saves the list, Escape hides the window.
    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0))
        {
            // Going through the button makes Ctrl+S do exactly what a click on Save does.
            view().saveButton.triggerClick();
            return true;
        }
        if (key == juce::KeyPress (juce::KeyPress::escapeKey))
        {
            setVisible (false);
            return true;
        }
        // Other keys go on to the window's usual handling.
        return juce::DocumentWindow::keyPressed (key);
    }
};

MainAppWindow::MainAppWindow (const juce::String& title, Controller& c, const WindowPlacement& place,
                              bool allowNestedLoops)
    : juce::DocumentWindow (title, juce::Colour(),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      dialogs (allowNestedLoops),
      controller (c)
{
    // Made first: once the menu bar is in, getMenuForIndex reads the manager, and the commands and
    // key mappings are added to it further on.
    commandManager = std::make_unique<juce::ApplicationCommandManager>();

    // Becoming the default and telling every component already on the desktop makes windows opened
    // before this one take the new look too.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i))
            c->sendLookAndFeelChange();
    setBackgroundColour (lookAndFeel.findColour (quen::LookAndFeel_Quen::frameColourId));

    setTitleBarTextCentred (false);
    setUsingNativeTitleBar (false);

    // Sets the position from place; the size is replaced by the content's size once the content
    // goes in.
    setBounds (place.x, place.y, 1028, 1024);

    // The menu bar goes in before the content so that the window's size,
    // taken from the content, has room for the title bar, the menu bar and
    // the whole of the main view: the health bar and the 1028 x 540 table.
    setMenuBar (this);

    // The view gets the same dialog launcher, so its dialogs follow the same nested-loop rule as
    // this window's.
    mainView = std::make_unique<MainView> (controller, dialogs);
    // Non-owned: mainView keeps ownership, and the destructor clears the content before resetting
    // it.
    setContentNonOwned (mainView.get(), true);
    setResizable (false, false);
    // A new selection changes the device count in the bulk commands' names and whether they are
    // active, so the command manager is told to ask getCommandInfo again.
    mainView->tableView().onSelectionChanged = [this] { commandManager->commandStatusChanged(); };
    // Both listeners feed bulkChanged and restoreChanged; the destructor removes them before
    // anything they touch goes.
    controller.bulkChange().addListener (this);
    controller.showRestore().addListener (this);

    // The status line lives in the menu bar's free right-hand part, so the
    // window keeps its size.
    statusArea = std::make_unique<StatusArea> (controller.statusBoard(), [this] { return controller.nowMs(); });
    // With no menu bar component, the status area is made but never shown.
    if (auto* bar = getMenuBarComponent())
        bar->addAndMakeVisible (*statusArea);

    // The centred default lies above a display lower than 1024 pixels, and a
    // saved position may come from another set of monitors: keep the whole
    // title bar on the displays, so that the window can be reached and moved.
    juce::Array<juce::Rectangle<int>> userAreas;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        userAreas.add (display.userArea);
    // Only the title-bar strip is checked: the top border plus the title bar's height. A window
    // saved on a monitor that is gone is moved back onto one that is there.
    setTopLeftPosition (SettingsStore::titleBarPositionWithin (
        { getX(), getY(), getWidth(), getBorderThickness().getTop() + getTitleBarHeight() }, userAreas));

    // Registered once the view exists, since getCommandInfo reads the table's selection; the key
    // listener makes the default keypresses work in this window.
    commandManager->registerAllCommandsForTarget (this);
    commandManager->setFirstCommandTarget (this);
    addKeyListener (commandManager->getKeyMappings());

    // Minimised only after the position was checked, so it restores to a reachable place.
    if (place.minimised)
        setMinimised (true);

    // The probe may be null; paint checks before using it.
    stallProbe = StallProbe::fromEnvironment();

    // Every frame, events that an Xlib call read into its queue behind the
    // framework's back are handled (see QueuedXEvents.h).
    queuedEventsWatch = juce::VBlankAttachment (this, [] { dispatchQueuedXEvents(); });
}

MainAppWindow::~MainAppWindow()
{
    // The frame callback is stopped first, so dispatchQueuedXEvents is not called while the window
    // is being taken apart.
    queuedEventsWatch = {};
    // The listeners come off before the parts they touch are destroyed, so no late bulkChanged or
    // restoreChanged reaches a half-destroyed window.
    controller.bulkChange().removeListener (this);
    controller.showRestore().removeListener (this);
    fileChooser.reset();
    eventsWindow.reset();
    // The dialogs are held by safe pointers: one already closed reads as null and is not deleted a
    // second time.
    if (bulkWindow != nullptr)
        delete bulkWindow.getComponent();
    if (aboutWindow != nullptr)
        delete aboutWindow.getComponent();
    stallProbe.reset();
    // The menu bar, which holds the status area as a child, is removed before statusArea is reset.
    setMenuBar (nullptr);
    statusArea.reset();
    // The key listener is removed while the manager whose mappings it is still exists.
    if (commandManager != nullptr)
        removeKeyListener (commandManager->getKeyMappings());
    // The content is cleared before mainView is reset, because the window does not own it.
    clearContentComponent();
    mainView.reset();

    // The command manager goes after everything that could still ask it about commands.
    commandManager.reset();

    // The look and feel dies with this window: stop the desktop using it.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void MainAppWindow::paint (juce::Graphics& g)
{
    juce::DocumentWindow::paint (g);
    if (stallProbe != nullptr)
        stallProbe->windowPainted();
}

void MainAppWindow::closeButtonPressed()
{
    // Closing the main window ends the whole application; the Exit command comes here too.
    juce::JUCEApplication::quit();
}

WindowPlacement MainAppWindow::placement() const
{
    // Only the minimised state and the position are kept; the size comes from the content.
    return { isMinimised(), getX(), getY() };
}

MainComponent* MainAppWindow::getMainComponent() const noexcept
{
    return mainView != nullptr ? &mainView->tableView() : nullptr;
}

juce::StringArray MainAppWindow::getMenuBarNames()
{
    // Each name's index is the topLevelMenuIndex that getMenuForIndex switches on.
    return { "Settings", "Devices", "View" };
}

juce::PopupMenu MainAppWindow::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    auto* commands = commandManager.get();
    if (topLevelMenuIndex == 0)
    {
        menu.addCommandItem (commands, commandInterface);
        menu.addCommandItem (commands, commandAbout);
        menu.addSeparator();
        menu.addCommandItem (commands, juce::StandardApplicationCommandIDs::quit);
    }
    else if (topLevelMenuIndex == 1)
    {
        menu.addCommandItem (commands, commandSelectAll);
        menu.addSeparator();
        menu.addCommandItem (commands, commandSetRate);
        menu.addCommandItem (commands, commandSetPreferredLeader);
        menu.addCommandItem (commands, commandSetSyncToExternal);
        // The stop item is added only while a run is under way, so it appears and goes with the
        // run as the menu is rebuilt.
        if (controller.bulkChange().running())
            menu.addCommandItem (commands, commandStopBulkChange);
        menu.addSeparator();
        menu.addCommandItem (commands, commandExport);
        menu.addSeparator();
        menu.addCommandItem (commands, commandSaveShow);
        menu.addCommandItem (commands, commandCompareShow);
        menu.addCommandItem (commands, commandRestoreShow);
        if (controller.showRestore().running())
            menu.addCommandItem (commands, commandStopRestore);
    }
    else if (topLevelMenuIndex == 2)
    {
        menu.addCommandItem (commands, commandSearch);
        menu.addCommandItem (commands, commandEvents);
    }
    return menu;
}

// Every item is a command item, handled through perform, so nothing is left to do here.
void MainAppWindow::menuItemSelected (int, int)
{
}

juce::ApplicationCommandTarget* MainAppWindow::getNextCommandTarget()
{
    // No further targets: a command this window does not handle goes nowhere else.
    return nullptr;
}

void MainAppWindow::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (commandInterface);
    commands.add (commandAbout);
    commands.add (juce::StandardApplicationCommandIDs::quit);
    commands.addArray ({ commandSearch, commandSelectAll, commandSetRate, commandSetPreferredLeader,
                         commandSetSyncToExternal, commandStopBulkChange, commandExport, commandEvents, commandSaveShow,
                         commandCompareShow, commandRestoreShow, commandStopRestore });
}

void MainAppWindow::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    // Read on each call, so the names and active states follow the selection as it is now.
    const int selected = mainView != nullptr ? mainView->tableView().selectedCount() : 0;
    const bool bulkRunning = controller.bulkChange().running();
    // "for 64 devices", or "for the selected devices" while none is.
    auto forSelected = [selected] (const char* what)
    {
        // 64 selected gives "Set rate for 64 devices...", 1 gives "for 1 device...", and 0 gives
        // "for the selected devices...".
        const juce::String devices = selected == 0 ? juce::String ("the selected devices")
                                                   : juce::String (selected) + (selected == 1 ? " device" : " devices");
        return juce::String (what) + " for " + devices + "...";
    };
    auto bulkCommand = [&] (const char* what, const char* description, juce::juce_wchar key)
    {
        result.setInfo (forSelected (what), description, "Devices", 0);
        // A bulk command needs at least one selected device and no run already going.
        result.setActive (selected > 0 && ! bulkRunning);
        // Ctrl with the letter given, e.g. Ctrl+R for Set rate.
        result.addDefaultKeypress (key, juce::ModifierKeys::ctrlModifier);
    };

    switch (commandID)
    {
        case commandSearch:
            result.setInfo ("Search...", "Narrows the table to the devices that match what is typed", "View", 0);
            result.addDefaultKeypress ('f', juce::ModifierKeys::ctrlModifier);
            break;
        case commandSelectAll:
            result.setInfo ("Select All", "Selects every device shown", "Devices", 0);
            result.addDefaultKeypress ('a', juce::ModifierKeys::ctrlModifier);
            break;
        case commandSetRate: bulkCommand ("Set rate", "Sets one sample rate on the selected devices", 'r'); break;
        case commandSetPreferredLeader:
            bulkCommand ("Set preferred leader", "Makes the selected devices preferred leaders or not", 'p');
            break;
        case commandSetSyncToExternal:
            bulkCommand ("Set sync to external", "Switches sync to external on or off on the selected devices", 't');
            break;
        case commandStopBulkChange:
            // The name carries the running change's title after "Stop: ".
            result.setInfo ("Stop: " + uiText (controller.bulkChange().title()), "Asks no further devices", "Devices", 0);
            result.setActive (bulkRunning);
            break;
        case commandExport:
            result.setInfo ("Export table...", "Writes the table to a CSV or JSON file", "Devices", 0);
            result.addDefaultKeypress ('e', juce::ModifierKeys::ctrlModifier);
            break;
        case commandSaveShow:
            result.setInfo ("Save show file...", "Writes the clocking of every device to a show file", "Devices", 0);
            result.addDefaultKeypress ('s', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
            break;
        case commandCompareShow:
            result.setInfo ("Compare with show file...", "Marks the devices that differ from a show file", "Devices", 0);
            result.addDefaultKeypress ('d', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
            break;
        case commandRestoreShow:
            result.setInfo ("Restore show file...", "Puts back what differs from a show file", "Devices", 0);
            // A second restore cannot start while one runs.
            result.setActive (! controller.showRestore().running());
            result.addDefaultKeypress ('r', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
            break;
        case commandStopRestore:
            result.setInfo ("Stop: " + uiText (controller.showRestore().title()), "Asks no further devices", "Devices",
                            0);
            result.setActive (controller.showRestore().running());
            break;
        case commandEvents:
            result.setInfo ("Events", "Shows what happened, newest first", "View", 0);
            // Ticked only while the events window exists and is visible.
            result.setTicked (eventsWindow != nullptr && eventsWindow->isVisible());
            result.addDefaultKeypress ('l', juce::ModifierKeys::ctrlModifier);
            break;
        case commandInterface:
            result.setInfo ("Interface...", "Select Interface", "General", 0);
            result.addDefaultKeypress ('i', juce::ModifierKeys::ctrlModifier);
            break;
        case commandAbout: result.setInfo ("About...", {}, "General", 0); break;
        case juce::StandardApplicationCommandIDs::quit:
            result.setInfo ("Exit", {}, "General", 0);
            result.addDefaultKeypress (juce::KeyPress::F4Key, juce::ModifierKeys::altModifier);
            break;
        default: break;
    }
}

bool MainAppWindow::perform (const InvocationInfo& info)
{
    // Returns true for every command, including those it does nothing with.
    switch (info.commandID)
    {
        case juce::StandardApplicationCommandIDs::quit: closeButtonPressed(); break;
        case commandInterface:
            // Commands that need the view do nothing while it is gone.
            if (mainView != nullptr)
                mainView->tableView().showInterfacesDialog();
            break;
        case commandAbout: showAboutBox(); break;
        case commandSearch:
            if (mainView != nullptr)
                mainView->focusSearch();
            break;
        case commandSelectAll:
            if (mainView != nullptr)
                mainView->tableView().selectAllShown();
            break;
        case commandSetRate: askBulkChange (BulkSetting::sampleRate); break;
        case commandSetPreferredLeader: askBulkChange (BulkSetting::preferredLeader); break;
        case commandSetSyncToExternal: askBulkChange (BulkSetting::syncToExternal); break;
        case commandStopBulkChange: controller.bulkChange().cancel(); break;
        case commandExport: exportTable(); break;
        case commandEvents: toggleEvents(); break;
        case commandSaveShow: saveShowFile(); break;
        case commandCompareShow: compareWithShowFile(); break;
        case commandRestoreShow: restoreShowFile(); break;
        case commandStopRestore: controller.showRestore().cancel(); break;
        default: break;
    }
    return true;
}

//==============================================================================
void MainAppWindow::notify (const juce::String& text)
{
    // Every notice from this window goes under "window" and lasts noticeMs, six seconds.
    controller.statusBoard().notify ("window", text.toStdString(), controller.nowMs(), noticeMs);
}

void MainAppWindow::askBulkChange (BulkSetting setting)
{
    // Only one bulk dialog at a time, and only while the view exists.
    if (mainView == nullptr || bulkWindow != nullptr)
        return;
    const auto devices = mainView->tableView().selectedDevices();
    if (devices.empty())
        return;
    // Checked before the dialog opens; startBulkChange's result repeats the check when a value is
    // chosen, since a run may have started in between.
    if (controller.bulkChange().running())
    {
        notify ("A change for many devices is still under way");
        return;
    }

    auto content = std::make_unique<BulkDialog> (setting, static_cast<int> (devices.size()));
    // devices is captured by value: the selection at the time the dialog opened is the one
    // changed, whatever is selected later.
    content->onChosen = [this, devices] (BulkSetting chosenSetting, int value)
    {
        if (controller.startBulkChange (chosenSetting, value, devices))
            bulkStarted = controller.bulkChange().serial();
        else
            notify ("A change for many devices is still under way");
    };
    // No nested loop: the change goes on in the rows while the box is open.
    bulkWindow = dialogs.show (BulkDialog::title (setting, static_cast<int> (devices.size())), std::move (content),
                               *this, DialogLauncher::Loop::never);
}

void MainAppWindow::bulkChanged (const BulkChange& change)
{
    commandManager->commandStatusChanged();
    // The summary shows once: the run has stopped, its serial is the one noted and that is not 0.
    // bulkStarted then goes back to 0, so later notices of the same run show nothing.
    if (! change.running() && change.serial() == bulkStarted && bulkStarted != 0)
    {
        bulkStarted = 0;
        showSummary (change.title(), change.summary(),
                     change.count (BulkOutcome::confirmed) == static_cast<int> (change.targets().size()));
    }
}

void MainAppWindow::restoreChanged (const ShowRestore& restore)
{
    commandManager->commandStatusChanged();
    // The same rule as bulkChanged, with the restore's serial, its confirmed count and its steps.
    if (! restore.running() && restore.serial() == restoreStarted && restoreStarted != 0)
    {
        restoreStarted = 0;
        showSummary (restore.title(), restore.summary(),
                     restore.count (RestoreOutcome::confirmed) == static_cast<int> (restore.steps().size()));
    }
}

// "Sample rate 96 kHz for 64 devices" over "62 confirmed, 1 refused, 1 no
// answer" and the devices not confirmed, each with its reason.
void MainAppWindow::showSummary (const std::string& titleText, const std::string& summary, bool allConfirmed)
{
    const auto lines = juce::StringArray::fromLines (uiText (summary));
    const auto title = uiText (titleText);
    // The leading "title: " is dropped because the title heads the box; a first line without that
    // prefix leaves the message empty.
    juce::String message = lines[0].fromFirstOccurrenceOf (title + ": ", false, false);
    const int details = lines.size() - 1;
    // Up to summaryDevicesListed device lines follow the counts, after a blank line. If that limit
    // were 10, 14 device lines would show 10 and end with "4 more: see Events (Ctrl+L)".
    for (int k = 1; k <= juce::jmin (details, summaryDevicesListed); ++k)
        message << (k == 1 ? "\n\n" : "\n") << lines[k];
    if (details > summaryDevicesListed)
        message << "\n" << juce::String (details - summaryDevicesListed) << " more: see Events (Ctrl+L)";

    // Shown asynchronously with no callback, so the box does not block and the controller keeps
    // ticking.
    juce::AlertWindow::showAsync (
        juce::MessageBoxOptions()
            .withIconType (allConfirmed ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon)
            .withTitle (title)
            .withMessage (message)
            .withButton ("OK")
            .withAssociatedComponent (this),
        nullptr);
}

void MainAppWindow::toggleEvents()
{
    if (eventsWindow == nullptr)
    {
        // Made on first use only; later calls show or hide the same window.
        eventsWindow = std::make_unique<EventsWindow> (
            controller.events(),
            [this]
            {
                chooseFileToSave ("Save events", "events.txt", "*.txt",
                                  [this] (const juce::File& file)
                                  {
                                      // The text is read when the file has been chosen, so the
                                      // list is saved as it is then.
                                      const auto text = eventsWindow->view().asText().toStdString();
                                      if (file.replaceWithData (text.data(), text.size()))
                                          notify ("Events saved to " + file.getFullPathName());
                                      else
                                          notify ("Could not write " + file.getFullPathName());
                                  });
            },
            findColour (quen::LookAndFeel_Quen::frameColourId));
        // Centred on the main window only when first made; after that, hiding and showing keep its
        // position.
        eventsWindow->centreAroundComponent (this, eventsWindow->getWidth(), eventsWindow->getHeight());
    }
    if (eventsWindow->isVisible())
    {
        eventsWindow->setVisible (false);
    }
    else
    {
        eventsWindow->setVisible (true);
        eventsWindow->toFront (true);
    }
    // Updates the tick on the Events item.
    commandManager->commandStatusChanged();
}

void MainAppWindow::showAboutBox()
{
    // While one About box is open, asking again does nothing.
    if (aboutWindow != nullptr)
        return;
    aboutWindow = dialogs.show ("About Quendariset", std::make_unique<AboutBox>(), *this);
}
