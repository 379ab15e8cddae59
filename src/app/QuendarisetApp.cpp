#include "app/QuendarisetApp.h"

#include "app/Fonts.h"
#include "app/MainAppWindow.h"
#include "app/QuitSignals.h"
#include "app/SettingsStore.h"
#include "app/WineRepaint.h"
#include "app/WriteLog.h"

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

QuendarisetApp* QuendarisetApp::getInstance()
{
    return dynamic_cast<QuendarisetApp*> (juce::JUCEApplicationBase::getInstance());
}

void QuendarisetApp::initialise (const juce::String&)
{
    savedDevices.clear();
    savedDevicesListed = 0;
    mainWindow.reset();

    auto store = std::make_unique<SettingsStore>();
    store->loadSettings();
    if (settingsStore != nullptr)
        settingsStore->saveSettings();
    settingsStore = std::move (store);

    mainWindow = std::make_unique<MainAppWindow> (getApplicationName());
    // The log exists now.
    if (savedDevicesListed > static_cast<int> (savedDevices.size()))
        WriteLog ("Settings list %d devices; the first %d are read", savedDevicesListed,
                  static_cast<int> (savedDevices.size()));
    installQuitSignalHandlers();
    startWineRepaints();
    mainWindow->setVisible (true);

    // On X11 a window manager ignores a request to minimise a window that is
    // not mapped yet (the window's constructor made one): ask again now that
    // it is on screen.
    if (startMinimised)
        mainWindow->setMinimised (true);
}

void QuendarisetApp::shutdown()
{
    removeQuitSignalHandlers();
    stopWineRepaints();

    // Save while the window and its device table still exist: the store
    // reads them.
    if (auto store = std::move (settingsStore))
    {
        store->saveSettings();
        store.reset(); // saves every file with unsaved changes
    }

    mainWindow.reset();
    releaseTypefaces();
}

void QuendarisetApp::anotherInstanceStarted (const juce::String&) {}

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
