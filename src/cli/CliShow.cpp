// quendariset-cli show save|diff|apply: the show file written from the
// table, compared with it, and put back.

#include "cli/CliDriver.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "controller/Controller.h"
#include "controller/ControllerHost.h"
#include "controller/DeviceExport.h"
#include "controller/ShowDiff.h"
#include "controller/ShowFile.h"
#include "controller/ShowRestore.h"

#include <filesystem>

namespace
{
// The file as the restore's title names it: its name without the folder.
std::string fileName (const std::string& path)
{
    return std::filesystem::u8path (path).filename().u8string();
}
}

bool CliSession::readShowFile (ShowFile& show)
{
    std::string text;
    std::string error;
    if (! readWholeFile (arguments.showFile, text, error))
    {
        fail (arguments.showFile + ": " + error);
        return false;
    }
    ShowReadResult read = readShow (text);
    if (! read.show)
    {
        fail (arguments.showFile + ": " + read.error);
        return false;
    }
    show = std::move (*read.show);
    return true;
}

int CliSession::readShowThenWait (ShowFile& show, bool& complete)
{
    // The file first: a bad one ends the command before anything is sent.
    if (! readShowFile (show))
        return exitShowFile;
    complete = waitForTable();
    return controlServerMissing();
}

int CliSession::showSave()
{
    const bool complete = waitForTable();
    if (const int missing = controlServerMissing(); missing != exitDone)
        return missing;

    const DeviceTable& table = controller.devices();
    const ShowFile show = showFromTable (table, isoTime (localTime (host.wallClockMs())), versionText());
    std::string error;
    if (! writeFileAtomically (arguments.showFile, showText (show), error))
    {
        fail (arguments.showFile + ": " + error);
        return exitShowFile;
    }
    const std::size_t n = show.devices.size();
    out << "Saved " << n << (n == 1 ? " device" : " devices") << " to " << arguments.showFile << std::endl;
    // A device that did not report is saved with what is known (null for
    // the rest), and named.
    return tableReported (complete) ? exitDone : exitNotConfirmed;
}

int CliSession::showDiff()
{
    ShowFile show;
    bool complete = false;
    if (const int code = readShowThenWait (show, complete); code != exitDone)
        return code;

    const auto differences = diffShow (show, controller.devices());
    if (arguments.json)
    {
        nlohmann::ordered_json doc;
        doc["file"] = arguments.showFile;
        doc["equal"] = differences.empty();
        doc["devicesDiffering"] = countDevicesDiffering (differences);
        doc["differences"] = nlohmann::ordered_json::array();
        for (const auto& d : differences)
            doc["differences"].push_back (differenceJson (d));
        out << jsonText (doc, devicesJsonIndent) << std::endl;
    }
    else if (differences.empty())
    {
        out << "The network matches " << arguments.showFile << std::endl;
    }
    else
    {
        for (const auto& d : differences)
            out << differenceText (d) << "\n";
        out << std::flush;
    }
    // Devices that have not reported are compared in what they have: the
    // answer is not the whole network's, and the exit code says so.
    return tableReported (complete) && differences.empty() ? exitDone : exitNotConfirmed;
}

int CliSession::showApply()
{
    ShowFile show;
    bool complete = false;
    if (const int code = readShowThenWait (show, complete); code != exitDone)
        return code;
    // A device that did not report is named, and put back in what it has
    // reported; the exit code says that not everything was.
    const bool reported = tableReported (complete);

    std::vector<RestoreStep> plan = planRestore (show, diffShow (show, controller.devices()));
    if (plan.empty())
    {
        if (! arguments.json)
            out << "The network matches " << arguments.showFile << "; nothing to put back" << std::endl;
        return reported ? exitDone : exitNotConfirmed;
    }
    if (arguments.dryRun)
    {
        for (const auto& step : plan)
        {
            if (arguments.json)
                out << jsonText (restoreStepJson (step)) << "\n";
            else
                out << restoreStepText (step) << "\n";
        }
        out << std::flush;
        return reported ? exitDone : exitNotConfirmed;
    }

    ShowRestore& restore = controller.showRestore();
    controller.startShowRestore (std::move (plan), fileName (arguments.showFile));
    // Each change ends by itself (confirmed, refused, or its wait over); a
    // stop asked meanwhile asks nothing further.
    driver.runUntil ([&restore] { return ! restore.running(); }, CliDriver::noDeadline);
    if (restore.running())
        restore.cancel();

    bool allConfirmed = true;
    for (const auto& step : restore.steps())
    {
        if (arguments.json)
            out << jsonText (restoreStepJson (step)) << "\n";
        else if (step.outcome == RestoreOutcome::confirmed)
            out << restoreStepText (step) << " confirmed\n";
        allConfirmed = allConfirmed && step.outcome == RestoreOutcome::confirmed;
    }
    out << std::flush;
    for (const auto& step : restore.steps())
        if (step.outcome != RestoreOutcome::confirmed)
            fail (restoreStepText (step) + (step.changes ? ": " + step.reason : std::string()));
    return allConfirmed && reported ? exitDone : exitNotConfirmed;
}
