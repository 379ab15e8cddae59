// The table dump test hook: writing the table as JSON.

#include "app/TableDump.h"

#include "app/TableDump_platform.h"
#include "controller/DeviceExport.h"

#include <cstdlib>

std::unique_ptr<TableDump> TableDump::fromEnvironment (const DeviceTable& table)
{
    const char* path = std::getenv ("QUEN_TABLE_DUMP");
    if (path == nullptr || *path == '\0')
        return nullptr;
    // A relative name is taken from the current working directory.
    return std::make_unique<TableDump> (table, juce::File::getCurrentWorkingDirectory().getChildFile (path));
}

TableDump::TableDump (const DeviceTable& t, const juce::File& f)
    : table (t),
      file (f),
      trigger (std::make_unique<Trigger> ([this] { write(); }, file))
{
}

TableDump::~TableDump() = default;

void TableDump::write() const
{
    const juce::File temporary = file.getSiblingFile (file.getFileName() + ".tmp");
    const std::string text = "{\"devices\": " + jsonText (devicesJson (table)) + "}\n";
    // Renames only when the temporary file was written, so a failed write leaves the previous dump
    // in place.
    if (temporary.replaceWithData (text.data(), text.size()))
        temporary.moveFileTo (file);
}
