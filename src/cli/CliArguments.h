#pragma once

#include <optional>
#include <string>
#include <vector>

// The command line of quendariset-cli: one command with its arguments, and
// options that may come before or after it.
enum class CliCommand
{
    none,
    list,
    watch,
    set,
    health,
    interfaces,
    interfacesSet,
    serve,
    showSave,
    showDiff,
    showApply
};

// What the program ends with.
enum CliExit : int
{
    exitDone = 0,           // done, and every change confirmed
    exitNotConfirmed = 1,   // refused, not confirmed in time, a device that did not report, or (health) a problem
    exitUsage = 2,
    exitServiceAbsent = 3,   // the control server (or, for interfaces, the manager) does not answer
    exitUnknownDevice = 4,   // a device or interface of that name is not there
    exitShowFile = 5         // the show file cannot be read (or is not one), or cannot be written
};

struct CliArguments
{
    static constexpr double defaultTimeoutSeconds = 10.0;
    // A day: a longer wait is a mistake, not a plan.
    static constexpr double longestTimeoutSeconds = 86400.0;

    CliCommand command = CliCommand::none;
    bool json = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
    double timeoutSeconds = defaultTimeoutSeconds;

    // set DEVICE... (or --all, every device found) and its changes.
    std::vector<std::string> devices;
    bool all = false;
    std::optional<int> rate;
    std::optional<bool> preferredLeader;
    std::optional<bool> syncToExternal;
    std::optional<std::string> leader;   // "" for none

    // serve: where it listens. Only this computer unless --listen says
    // otherwise.
    static constexpr int defaultServePort = 9732;
    std::string listenAddress = "127.0.0.1";
    int listenPort = defaultServePort;

    // interfaces set PRIMARY [SECONDARY]: names as listed, "" for none.
    std::string primary;
    std::string secondary;

    // show save|diff|apply FILE; apply --dry-run.
    std::string showFile;
    bool dryRun = false;

    bool changesRate() const { return rate.has_value() || (leader.has_value() && ! leader->empty()); }
};

struct ParsedArguments
{
    CliArguments arguments;
    std::string error;   // not empty: a usage error, said in one line
};

// Parses the arguments after the program's name. --help and --version win
// over any other mistake on the line.
ParsedArguments parseArguments (const std::vector<std::string>& args);

// "quendariset-cli 1.0.0"
std::string versionText();
std::string helpText();
