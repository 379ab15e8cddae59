// The application object: start-up and shut-down in order.

#include "app/QuendarisetApp.h"

#include "app/AppControllerHost.h"
#include "app/AppLog.h"
#include "app/ControllerDriver.h"
#include "app/MainAppWindow.h"
#include "app/QuitSignals.h"
#include "app/SettingsStore.h"
#include "app/TableDump.h"
#include "app/WineRepaint.h"
#include "app/WriteLog.h"
#include "controller/Controller.h"
#include "ui/Fonts.h"

QuendarisetApp::QuendarisetApp() = default;
QuendarisetApp::~QuendarisetApp() = default;

// Both from the build (the project's name and version), as the command
// line's --version and the packages have them.
const juce::String QuendarisetApp::getApplicationName()
{
    return JUCE_APPLICATION_NAME_STRING;
}

const juce::String QuendarisetApp::getApplicationVersion()
{
    return JUCE_APPLICATION_VERSION_STRING;
}

bool QuendarisetApp::moreThanOneInstanceAllowed()
{
    return false;
}

void QuendarisetApp::initialise (const juce::String&)
{
    mainWindow.reset();

    settingsStore = std::make_unique<SettingsStore>();
    auto stored = settingsStore->loadSettings (getPropertiesFileOptions (getApplicationName()));

    openApplicationLog (getApplicationName() + " " + getApplicationVersion() + " Build date: " + getBuildDate());
    if (stored.unreadableFileKeptAs.isNotEmpty())
        WriteLog ("Settings file could not be read; kept as %s, the defaults are used",
                  stored.unreadableFileKeptAs.toRawUTF8());
    if (stored.savedDevicesListed > static_cast<int> (stored.savedDevices.size()))
        WriteLog ("Settings list %d devices; the first %d are read", stored.savedDevicesListed,
                  static_cast<int> (stored.savedDevices.size()));

    controllerHost = std::make_unique<AppControllerHost> (std::move (stored.savedDevices));
    controller = std::make_unique<Controller> (*controllerHost);
    driver = ControllerDriver::create (*controller);
    mainWindow = std::make_unique<MainAppWindow> (
        getApplicationName(), *controller,
        WindowPlacement { stored.startMinimised, stored.preferredX, stored.preferredY }, driver->nestedLoopsAllowed());

    tableDump = TableDump::fromEnvironment (controller->devices());
    installQuitSignalHandlers();
    startWineRepaints();
    mainWindow->setVisible (true);

    // On X11 a window manager ignores a request to minimise a window that is
    // not mapped yet (the window's constructor made one): ask again now that
    // it is on screen.
    if (stored.startMinimised)
        mainWindow->setMinimised (true);
}

void QuendarisetApp::shutdown()
{
    removeQuitSignalHandlers();
    stopWineRepaints();
    tableDump.reset();

    // Save while the window and the device table still exist.
    if (auto store = std::move (settingsStore))
    {
        if (mainWindow != nullptr && controller != nullptr)
            store->saveSettings (mainWindow->placement(), controller->devices());
        store.reset();   // saves every file with unsaved changes
    }

    // The window, then what drives the controller, then the controller with
    // the whole media-network stack; the log's last line comes after them.
    mainWindow.reset();
    driver.reset();
    controller.reset();
    controllerHost.reset();
    closeApplicationLog();
    releaseTypefaces();
}

void QuendarisetApp::anotherInstanceStarted (const juce::String&)
{
}

void QuendarisetApp::systemRequestedQuit()
{
    quit();
}

juce::PropertiesFile::Options QuendarisetApp::getPropertiesFileOptions (const juce::String& applicationName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = "xml";
    options.folderName = "Quen";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}
