#pragma once

#include <juce_events/juce_events.h>

#include <memory>

class DeviceTable;

// A test hook: when QUEN_TABLE_DUMP names a file, the device table is
// written there as {"devices": [...]}, each device as the command-line
// tool's `list --json` prints it (devicesJson), whenever the process gets
// SIGUSR1 (on Windows, which has no such signal, whenever a file named like
// it plus ".request" appears: looked for five times a second, and removed),
// as the simulator's --state-file does, so that a test can compare the
// window's table with the simulator's state. The file is replaced whole:
// written beside it as FILE.tmp, then renamed. The program runs without it.
class TableDump
{
public:
    // The dump asked for by the environment, or nullptr.
    static std::unique_ptr<TableDump> fromEnvironment (const DeviceTable& table);

    TableDump (const DeviceTable& table, const juce::File& file);
    ~TableDump();

    // Writes the table now.
    void write() const;

private:
    // How the request arrives: a signal, or a request file.
    class Trigger;

    const DeviceTable& table;
    const juce::File file;
    std::unique_ptr<Trigger> trigger;

    JUCE_DECLARE_NON_COPYABLE (TableDump)
};
