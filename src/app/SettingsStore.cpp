// The settings file: reading, writing and the window's placement.

#include "app/SettingsStore.h"

#include "app/AppLog.h"
#include "app/SettingsValues.h"
#include "controller/DeviceTable.h"
#include "ui/UiText.h"

#include <cstring>
#include <string>

namespace
{
// Joins the stem and the index with no separator: ("MedianetDevice", 3) gives "MedianetDevice3",
// and index 12 gives "MedianetDevice12".
juce::String deviceKey (const char* stem, int index)
{
    return juce::String (stem) + juce::String (index);
}

// A 32-byte text field (a device's name, even if it lacks its terminator)
// as the file keeps it: its display form, so that the file is valid UTF-8
// and holds no character that XML 1.0 forbids.
juce::String savedText (const char (&field)[32])
{
    return uiText (displayForm (field, sizeof field));
}
}   // namespace

SettingsStore::SettingsStore() = default;

SettingsStore::~SettingsStore()
{
    // The values that saveSettings set reach the disk here at the latest, so the store has to be
    // destroyed after saveSettings; after loadSettings the list holds the one settings file.
    for (auto* file : files)
        file->saveIfNeeded();
}

juce::File SettingsStore::getSettingsFileLocation (const juce::PropertiesFile::Options& options)
{
    // With folder "Quen", application name "Quendariset" and suffix "xml", this is <data
    // folder>/Quen/Quendariset.xml.
    return getApplicationDataFolder()
        .getChildFile (options.folderName)
        .getChildFile (options.applicationName + "." + options.filenameSuffix);
}

juce::Point<int> SettingsStore::getDefaultWindowPosition()
{
    // There may be no primary display; a null pointer is passed on, and the default becomes (10,
    // 10).
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return defaultWindowPositionFor (display != nullptr ? &display->userArea : nullptr);
}

juce::Point<int> SettingsStore::defaultWindowPositionFor (const juce::Rectangle<int>* mainUserArea)
{
    if (mainUserArea == nullptr)
        return { 10, 10 };
    // Uses only the area's size, not its origin: a 1920 x 1080 user area gives (960 - 514, 540 -
    // 512) = (446, 28).
    return { mainUserArea->getWidth() / 2 - 514, mainUserArea->getHeight() / 2 - 512 };
}

juce::Point<int> SettingsStore::titleBarPositionWithin (juce::Rectangle<int> titleBar,
                                                        const juce::Array<juce::Rectangle<int>>& userAreas)
{
    // The union of all user areas, so a title bar that spans two adjoining displays still counts
    // as covered.
    juce::RectangleList<int> covered;
    for (const auto& area : userAreas)
        covered.add (area);
    if (userAreas.isEmpty() || covered.containsRectangle (titleBar))
        return titleBar.getPosition();

    // The area the title bar overlaps most; without any overlap, the nearest.
    auto distance = [&titleBar] (juce::Rectangle<int> area)
    {
        // The gap on each axis is 0 where the spans overlap; a bar ending at x 100 beside an area
        // starting at x 130 gives dx 30. Squaring in 64 bits keeps large gaps from overflowing.
        const juce::int64 dx = juce::jmax (0, area.getX() - titleBar.getRight(), titleBar.getX() - area.getRight());
        const juce::int64 dy = juce::jmax (0, area.getY() - titleBar.getBottom(), titleBar.getY() - area.getBottom());
        return dx * dx + dy * dy;
    };
    auto overlap = [&titleBar] (juce::Rectangle<int> area)
    {
        const auto common = area.getIntersection (titleBar);
        return static_cast<juce::int64> (common.getWidth()) * common.getHeight();
    };
    juce::Rectangle<int> best = userAreas.getFirst();
    for (const auto& area : userAreas)
    {
        // Replaces best only on a strictly larger overlap, or on a strictly shorter distance while
        // neither overlaps, so ties keep the earlier area, and an overlapping area is never
        // replaced by a distant one.
        if (overlap (area) > overlap (best)
            || (overlap (best) == 0 && overlap (area) == 0 && distance (area) < distance (best)))
            best = area;
    }

    auto place = [] (int start, int length, int areaStart, int areaLength)
    {
        if (length >= areaLength)
            return areaStart;
        // Clamps the start so that the whole length fits: in an area at x 0 of width 1920, a
        // 400-wide bar at x 1800 moves to 1520.
        return juce::jlimit (areaStart, areaStart + areaLength - length, start);
    };
    return { place (titleBar.getX(), titleBar.getWidth(), best.getX(), best.getWidth()),
             place (titleBar.getY(), titleBar.getHeight(), best.getY(), best.getHeight()) };
}

StoredSettings SettingsStore::loadSettings (const juce::PropertiesFile::Options& options)
{
    // Clearing first makes the settings file the list's first entry, which getSettingsFile
    // returns.
    files.clear();
    const auto location = getSettingsFileLocation (options);
    auto* file = files.add (std::make_unique<juce::PropertiesFile> (location, options));

    StoredSettings stored;
    // A file that cannot be read would be overwritten at the exit: it is
    // kept aside instead, for the user to look at, and said in the log.
    if (! file->isValidFile() && location.existsAsFile())
    {
        // Drops the instance that holds the unreadable content before the file is moved.
        files.clear();
        const auto aside = location.getSiblingFile (location.getFileName() + ".bad");
        // Removes an earlier ".bad" copy so that the move can succeed; only the latest unreadable
        // file is kept.
        aside.deleteFile();
        // When the move fails, the log names the original path instead.
        stored.unreadableFileKeptAs = location.moveFileTo (aside) ? aside.getFullPathName() : location.getFullPathName();
        file = files.add (std::make_unique<juce::PropertiesFile> (location, options));
    }
    // Computed up front to serve as the fallback for missing position keys.
    const auto defaultPosition = getDefaultWindowPosition();
    stored.startMinimised = file->getBoolValue ("Minimized", false);
    stored.preferredX = file->getIntValue ("PreferredX", defaultPosition.x);
    stored.preferredY = file->getIntValue ("PreferredY", defaultPosition.y);
    stored.savedDevicesListed = file->getIntValue ("NumMedianetDevices", 0);
    // The raw count stays in savedDevicesListed so that the caller can log how many entries were
    // dropped; a negative count reads none.
    const int savedCount = clampSavedDeviceCount (stored.savedDevicesListed);
    stored.savedDevices.assign (static_cast<std::size_t> (savedCount), SavedDevice {});

    for (int i = 0; i < savedCount; ++i)
    {
        auto& saved = stored.savedDevices[static_cast<std::size_t> (i)];
        // A missing key yields an empty value, which gives an empty name or eight zero tag bytes.
        // The UTF-8 pointer of the temporary string lasts until the end of the statement, and the
        // copy happens within it.
        copySettingText (saved.name, file->getValue (deviceKey ("MedianetDevice", i)).toRawUTF8());
        parseManufacturerTag (file->getValue (deviceKey ("MedianetMfgID", i)).toRawUTF8(), saved.manufacturerTag);
        copySettingText (saved.leaderName, file->getValue (deviceKey ("MedianetLeader", i)).toRawUTF8());
    }
    return stored;
}

void SettingsStore::saveSettings (const WindowPlacement& window, const DeviceTable& devices)
{
    auto* file = getSettingsFile();
    if (file == nullptr)
        return;

    // setValue only updates the file's contents; the write happens when the file is saved, at the
    // latest in the destructor.
    file->setValue ("Minimized", window.minimised);
    file->setValue ("PreferredX", window.x);
    file->setValue ("PreferredY", window.y);

    // The count written matches the entries written. Keys with a higher index left over from an
    // earlier, longer save stay in the file, but loading never reads past this count.
    const int count = juce::jmin (maxSavedDevices, devices.size());
    file->setValue ("NumMedianetDevices", count);
    for (int i = 0; i < count; ++i)
    {
        const auto& device = devices[i];
        // Holds 16 hexadecimal digits plus the NUL.
        char tag[17];
        formatManufacturerTag (device.manufacturerId, tag);
        file->setValue (deviceKey ("MedianetDevice", i), savedText (device.name));
        file->setValue (deviceKey ("MedianetMfgID", i), juce::String (tag));
        file->setValue (deviceKey ("MedianetLeader", i), savedText (device.leaderName));
    }
}
