// quendariset-cli: the device controller from a terminal or a script.
#include "cli/CliArguments.h"
#include "cli/CliDriver.h"
#include "cli/CliHost.h"
#include "cli/CliPlatform.h"
#include "cli/CliSession.h"
#include "controller/Controller.h"

#include <iostream>

namespace
{
// The names the two services know this program by, beside the window's:
// serve, which runs for weeks, apart from the commands that come and go.
const char* const clientName = "Quendariset CLI";
const char* const serveClientName = "Quendariset CLI serve";
}

int main (int argc, char** argv)
{
    prepareProcess();
    const ParsedArguments parsed = parseArguments (programArguments (argc, argv));
    const CliArguments& arguments = parsed.arguments;
    if (arguments.help)
    {
        std::cout << helpText() << std::flush;
        return exitDone;
    }
    if (arguments.version)
    {
        std::cout << versionText() << std::endl;
        return exitDone;
    }
    if (! parsed.error.empty())
    {
        std::cerr << "quendariset-cli: " << parsed.error << "\nTry 'quendariset-cli --help'." << std::endl;
        return exitUsage;
    }

    installStopHandlers();
    CliHost host (arguments.verbose ? &std::cerr : nullptr);
    Controller::Options options;
    options.clientName = arguments.command == CliCommand::serve ? serveClientName : clientName;
    // Only the interface commands need the manager before anything else.
    options.waitForManager = arguments.command == CliCommand::interfaces
                             || arguments.command == CliCommand::interfacesSet;
    Controller controller (host, options);
    SocketDriver driver (controller, host);
    CliSession session (controller, host, driver, arguments, std::cout, std::cerr);
    return session.run();
}
