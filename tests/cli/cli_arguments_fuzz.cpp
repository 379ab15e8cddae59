// Any command line (arguments separated by NUL bytes): the parser ends with
// a command or a usage error, and what it accepts holds together.
#include "cli/CliArguments.h"
#include "controller/DeviceRequests.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Splits the input at each zero byte into words; the program name is not among them, as the tests'
// own lines show.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Starts with one empty word, so empty input gives {""}, and "a\0\0b" gives {"a", "", "b"}.
    std::vector<std::string> args (1);
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back (static_cast<char> (data[i]));
    }

    const ParsedArguments parsed = parseArguments (args);
    const CliArguments& a = parsed.arguments;
    // A rejected line, or one asking for help or the version, needs no command, so only accepted
    // lines are checked.
    if (! parsed.error.empty() || a.help || a.version)
        return 0;

    // For set, exactly one of --all or device names, and at least one change; for interfaces set,
    // the two names differ and are not both "none".
    const bool holds = a.command != CliCommand::none && a.timeoutSeconds > 0.0
                       && a.timeoutSeconds <= CliArguments::longestTimeoutSeconds
                       && (! a.rate || isSupportedSampleRate (*a.rate))
                       && (a.command != CliCommand::set
                           || ((a.all != ! a.devices.empty())
                               && (a.rate || a.preferredLeader || a.syncToExternal || a.leader)))
                       && (a.command != CliCommand::interfacesSet
                           || (a.primary != a.secondary && ! (a.primary.empty() && a.secondary.empty())));
    // abort makes the fuzzer keep this input as a failing case.
    if (! holds)
        std::abort();
    return 0;
}
