// The command line of quendariset-cli read into CliArguments (options
// before or after the command, each checked against the command), and its
// help and version texts.

#include "cli/CliArguments.h"

#include "controller/DeviceRequests.h"

#include <cerrno>
#include <cstdlib>

namespace
{
const char* const programName = "quendariset-cli";
// The word that stands for "no leader" and "no interface".
const char* const noneWord = "none";

// Only the exact lowercase words "on" and "off" are accepted; "ON", "1" or "yes" return false and
// leave out untouched.
bool parseSwitch (const std::string& text, bool& out)
{
    if (text == "on")
        out = true;
    else if (text == "off")
        out = false;
    else
        return false;
    return true;
}

// Accepts whatever strtod reads in full, such as "2.5" or "1e2", and refuses "", "5s" (text left
// over), "0", negatives, values above longestTimeoutSeconds such as "90000", and numbers too large
// for a double.
bool parseSeconds (const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno only when it fails, so a value left over from an earlier call would
    // otherwise refuse good input.
    errno = 0;
    const double value = std::strtod (text.c_str(), &end);
    // Written as !(value > 0.0) rather than value <= 0.0 so that "nan", which compares false both
    // ways, is refused too; "inf" is refused by the upper bound.
    if (errno != 0 || end == nullptr || *end != '\0' || ! (value > 0.0) || value > CliArguments::longestTimeoutSeconds)
        return false;
    out = value;
    return true;
}

// Compares the text with the decimal form of each supported rate, so "48000" matches but "048000",
// "48000.0" and " 48000" do not.
bool parseRate (const std::string& text, int& out)
{
    for (int rate : supportedSampleRates)
        if (text == std::to_string (rate))
        {
            out = rate;
            return true;
        }
    return false;
}

// ADDR:PORT, ADDR an IPv4 address or a host name, or an IPv6 address in
// brackets ("[::1]:9732"); PORT 0 (any free port) to 65535.
bool parseListen (const std::string& text, std::string& address, int& port)
{
    constexpr long highestPort = 65535;
    // The last colon splits host from port, so the colons inside a bracketed IPv6 address stay in
    // the host: "[::1]:9732" gives "[::1]" and "9732".
    const std::size_t colon = text.rfind (':');
    // Refuses "9732" (no colon), ":9732" (no host) and "localhost:" (no port).
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    std::string host = text.substr (0, colon);
    const std::string digits = text.substr (colon + 1);
    // Five digits at most and nothing but digits, so strtol below cannot overflow and no sign or
    // space gets through; "99999" passes here and fails the next check.
    if (digits.size() > 5 || digits.find_first_not_of ("0123456789") != std::string::npos)
        return false;
    const long number = std::strtol (digits.c_str(), nullptr, 10);
    if (number > highestPort)
        return false;
    // host has at least one character here, because the colon is not at position 0.
    if (host.front() == '[')
    {
        // Refuses "[]" (nothing between the brackets) and "[::1" (no closing bracket).
        if (host.size() < 3 || host.back() != ']')
            return false;
        host = host.substr (1, host.size() - 2);
    }
    else if (host.find (':') != std::string::npos)
    {
        return false;   // an IPv6 address needs its brackets
    }
    // Both outputs are written only on success, so a refused --listen leaves the defaults in
    // place.
    address = host;
    port = static_cast<int> (number);
    return true;
}

// Options that take a value, and the command they belong to (none: any).
struct ValueOption
{
    const char* name;
    // none lets the option go with any command; set or serve is recorded by takeOptionWithValue
    // and checked in checkAgainstCommand once the command is known.
    CliCommand only;
};
// Names are matched exactly, so "--rate=48000" must be split at '=' before it is looked up here.
const ValueOption valueOptions[] = { { "--timeout", CliCommand::none },         { "--rate", CliCommand::set },
                                     { "--preferred-leader", CliCommand::set }, { "--sync-external", CliCommand::set },
                                     { "--leader", CliCommand::set },           { "--listen", CliCommand::serve } };

// Returns a pointer into the static table, which lives as long as the program, or nullptr for a
// name not in it.
const ValueOption* findValueOption (const std::string& name)
{
    for (const auto& o : valueOptions)
        if (name == o.name)
            return &o;
    return nullptr;
}

// Takes one value option; the error, or "" when it was good.
std::string takeValue (CliArguments& a, const std::string& name, const std::string& value)
{
    // Each branch either stores the value and returns "" or returns a one-line error that quotes
    // the value; when an option is given twice, the last good value wins.
    if (name == "--timeout")
        return parseSeconds (value, a.timeoutSeconds)
                   ? ""
                   : "--timeout takes a number of seconds above 0 (at most a day), not '" + value + "'";
    if (name == "--rate")
    {
        // Parsed into a local so that a refused rate leaves a.rate empty rather than holding a
        // half-read value.
        int rate = 0;
        if (! parseRate (value, rate))
            return "--rate takes 44100, 48000, 88200, 96000, 176400 or 192000, not '" + value + "'";
        a.rate = rate;
        return "";
    }
    if (name == "--listen")
    {
        return parseListen (value, a.listenAddress, a.listenPort)
                   ? ""
                   : "--listen takes ADDRESS:PORT (an IPv6 address in brackets), not '" + value + "'";
    }
    if (name == "--leader")
    {
        // An empty value is refused, so only the word none yields the empty leader.
        if (value.empty())
            return "--leader takes a device name or none";
        // none becomes the empty string; the optional is still engaged, so set counts it as a
        // change, while changesRate treats it as no rate change.
        a.leader = value == noneWord ? std::string() : value;
        return "";
    }
    // Only --preferred-leader and --sync-external get this far, since every other known name has
    // returned above.
    bool on = false;
    if (! parseSwitch (value, on))
        return name + " takes on or off, not '" + value + "'";
    (name == "--preferred-leader" ? a.preferredLeader : a.syncToExternal) = on;
    return "";
}

// set's words: device names (none with --all); the error, or "".
std::string takeSetWords (CliArguments& a, const std::vector<std::string>& words)
{
    // words holds at least the command word, because takeWords returns before calling when it is
    // empty, so this cannot wrap; extra counts the names after "set".
    const std::size_t extra = words.size() - 1;
    a.command = CliCommand::set;
    // All flags have been read before the words are looked at, so --all counts wherever it stands
    // on the line.
    if (a.all)
        return extra == 0 ? "" : "set takes device names or --all, not both";
    if (extra == 0)
        return "set needs the name of a device, or --all";
    // Names are kept in the order given; a name given twice is kept twice.
    for (std::size_t i = 1; i < words.size(); ++i)
    {
        if (words[i].empty())
            return "set needs the name of a device, not an empty word";
        a.devices.push_back (words[i]);
    }
    return "";
}

// interfaces, or interfaces set PRIMARY [SECONDARY]; the error, or "".
std::string takeInterfacesWords (CliArguments& a, const std::vector<std::string>& words)
{
    // extra counts the words after "interfaces": "interfaces set eth0" gives 2 and "interfaces set
    // eth0 eth1" gives 3.
    const std::size_t extra = words.size() - 1;
    a.command = CliCommand::interfaces;
    if (extra == 0)
        return "";
    if (words[1] != "set")
        return "interfaces takes no arguments but set, not '" + words[1] + "'";
    a.command = CliCommand::interfacesSet;
    // Refuses "interfaces set" alone, four or more words after "interfaces", and any empty name.
    if (extra < 2 || extra > 3 || words[2].empty() || (extra == 3 && words[3].empty()))
        return "interfaces set takes PRIMARY [SECONDARY]";
    a.primary = words[2] == noneWord ? std::string() : words[2];
    // The secondary stays empty when it is absent or given as none.
    a.secondary = extra == 3 && words[3] != noneWord ? words[3] : std::string();
    // "interfaces set none none" clears both, and is refused.
    if (a.primary.empty() && a.secondary.empty())
        return "interfaces set needs at least one interface";
    // Both being empty is caught above, so this only catches the same name given twice, as in
    // "interfaces set eth0 eth0"; the comparison is case-sensitive.
    if (a.primary == a.secondary)
        return "the primary and the secondary interface must differ";
    return "";
}

// show save|diff|apply FILE; the error, or "".
std::string takeShowWords (CliArguments& a, const std::vector<std::string>& words)
{
    const std::size_t extra = words.size() - 1;
    if (extra == 0)
        return "show takes save, diff or apply, and a file";
    const std::string& action = words[1];
    // The action is checked before the file, so the error below can name the action, as in "show
    // save takes one FILE".
    if (action == "save")
        a.command = CliCommand::showSave;
    else if (action == "diff")
        a.command = CliCommand::showDiff;
    else if (action == "apply")
        a.command = CliCommand::showApply;
    else
        return "show takes save, diff or apply, not '" + action + "'";
    // Refuses a missing FILE, an empty FILE and any word after FILE.
    if (extra != 2 || words[2].empty())
        return "show " + action + " takes one FILE";
    a.showFile = words[2];
    return "";
}

// The command and its words; the error, or "".
std::string takeWords (CliArguments& a, const std::vector<std::string>& words)
{
    // Reached when the line held only options; --help and --version have already returned before
    // this is called.
    if (words.empty())
        return "no command given";

    const std::string& command = words[0];
    if (command == "list" || command == "watch" || command == "health" || command == "serve")
    {
        a.command = command == "list"     ? CliCommand::list
                    : command == "watch"  ? CliCommand::watch
                    : command == "health" ? CliCommand::health
                                          : CliCommand::serve;
        // Only the first extra word is quoted in the error.
        return words.size() == 1 ? "" : command + " takes no arguments, not '" + words[1] + "'";
    }
    if (command == "set")
        return takeSetWords (a, words);
    if (command == "interfaces")
        return takeInterfacesWords (a, words);
    if (command == "show")
        return takeShowWords (a, words);
    return "unknown command '" + command + "'";
}

// The options as they are taken, and the first error.
struct OptionReader
{
    // The result being filled; flags and values are written straight into it as they are read.
    CliArguments& a;
    // The first error on the line; fail drops every later one.
    std::string error;
    // Set by --all and by any set-only value option, even one whose value is refused, so a
    // set-only option after another command is still reported.
    bool setOptionGiven = false;
    bool serveOptionGiven = false;

    // Called with takeValue's result directly: "" means success and leaves error as it is.
    void fail (const std::string& why)
    {
        if (error.empty())
            error = why;
    }

    // An option without a value; false when it is not one.
    bool takeFlag (const std::string& arg)
    {
        // Each flag just sets its field, so giving one twice changes nothing.
        if (arg == "--json")
            a.json = true;
        else if (arg == "--verbose")
            a.verbose = true;
        else if (arg == "--help" || arg == "-h")
            a.help = true;
        else if (arg == "--version")
            a.version = true;
        else if (arg == "--dry-run")
            a.dryRun = true;
        else if (arg == "--all")
        {
            a.all = true;
            setOptionGiven = true;
        }
        else
            return false;
        return true;
    }

    // --name VALUE or --name=VALUE, args[i] the option; moves i past the
    // value it takes from the next argument.
    void takeOptionWithValue (const std::vector<std::string>& args, std::size_t& i)
    {
        const std::string& arg = args[i];
        // The name runs up to the first '=': "--rate=48000" gives "--rate" and "48000", and
        // "--rate=" gives an empty value that takeValue refuses. A flag written with '=', such as
        // "--json=1", fails takeFlag's exact match and ends up here as an unknown option.
        const std::size_t equals = arg.find ('=');
        const std::string name = arg.substr (0, equals);
        const ValueOption* option = findValueOption (name);
        if (option == nullptr)
        {
            fail ("unknown option '" + arg + "'");
            return;
        }
        std::string value;
        if (equals != std::string::npos)
            value = arg.substr (equals + 1);
        else if (i + 1 < args.size())
            value = args[++i];
        else
        {
            fail (name + " needs a value");
            return;
        }
        // Recorded before the value is checked, so checkAgainstCommand still sees the option.
        setOptionGiven = setOptionGiven || option->only == CliCommand::set;
        serveOptionGiven = serveOptionGiven || option->only == CliCommand::serve;
        fail (takeValue (a, name, value));
    }

    // The options that belong to a command other than the one given, and
    // set without a change or with two rates.
    void checkAgainstCommand()
    {
        // Runs only after a clean read, so a.command holds the command that was actually given.
        if (setOptionGiven && a.command != CliCommand::set)
            fail ("--all, --rate, --preferred-leader, --sync-external and --leader belong to set");
        if (serveOptionGiven && a.command != CliCommand::serve)
            fail ("--listen belongs to serve");
        if (a.dryRun && a.command != CliCommand::showApply)
            fail ("--dry-run belongs to show apply");
        if (a.command == CliCommand::set)
        {
            // --leader none counts as a change here, since its optional is engaged.
            if (! a.rate && ! a.preferredLeader && ! a.syncToExternal && ! a.leader)
                fail ("set needs something to change: --rate, --preferred-leader, --sync-external or --leader");
            else if (a.rate && a.leader && ! a.leader->empty())
                fail ("--rate and --leader both set the sample rate: give one of them");
        }
    }
};
}

// Two passes: the loop takes every flag and option wherever it stands and collects the rest as
// words, and only then are the words read as a command and the options checked against it.
ParsedArguments parseArguments (const std::vector<std::string>& args)
{
    ParsedArguments parsed;
    // options refers to parsed.arguments, so everything it reads lands in the returned result.
    OptionReader options { parsed.arguments, {} };
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        // "-" alone, any argument not starting with '-', and everything after "--" are words, so a
        // file named "-x" can be given as "show save -- -x".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-')
            words.push_back (arg);
        else if (arg == "--")
            optionsEnded = true;
        else if (! options.takeFlag (arg))
            options.takeOptionWithValue (args, i);
    }

    // Returned without parsed.error, so any option error already recorded is dropped and --help or
    // --version is answered anyway.
    if (parsed.arguments.help || parsed.arguments.version)
        return parsed;

    // An option error found earlier is kept in place of an error in the words, because fail keeps
    // only the first.
    options.fail (takeWords (parsed.arguments, words));
    if (options.error.empty())
        options.checkAgainstCommand();
    parsed.error = options.error;
    return parsed;
}

std::string versionText()
{
    // The program name and QUEN_CLI_VERSION, with one space between them.
    return std::string (programName) + " " + QUEN_CLI_VERSION;
}

std::string helpText()
{
    // Begins with the version line, so --help also shows the version.
    return versionText()
           + "\n"
             "Reads and changes the clocking of the audio-network devices from a terminal\n"
             "or a script, through the same local services as the Quendariset window (which\n"
             "may stay open meanwhile).\n"
             "\n"
             "Usage:\n"
             "  quendariset-cli list [--json]\n"
             "  quendariset-cli watch [--json]\n"
             "  quendariset-cli health [--json]\n"
             "  quendariset-cli set DEVICE... | --all [--rate HZ] [--preferred-leader on|off]\n"
             "                             [--sync-external on|off] [--leader NAME|none]\n"
             "  quendariset-cli interfaces [--json]\n"
             "  quendariset-cli interfaces set PRIMARY [SECONDARY]\n"
             "  quendariset-cli serve [--listen ADDRESS:PORT]\n"
             "  quendariset-cli show save FILE\n"
             "  quendariset-cli show diff FILE [--json]\n"
             "  quendariset-cli show apply FILE [--dry-run] [--json]\n"
             "\n"
             "Commands:\n"
             "  list         the devices and their clocking, once each device found has\n"
             "               reported its status; devices that do not are named on\n"
             "               standard error\n"
             "  watch        each change as it happens, one line each, until Ctrl+C\n"
             "               (SIGINT) or SIGTERM\n"
             "  health       the clock health once every device found has reported: the\n"
             "               problems and notes (no leader, several leaders, mixed rates,\n"
             "               ...), or one line when all is well\n"
             "  set          sends the changes to each DEVICE (its name in any letter case;\n"
             "               --all: every device found, but the leader NAME of --leader)\n"
             "               and waits until each device confirms each change\n"
             "  interfaces   the configuration manager's interfaces with this computer's\n"
             "               adapters, the primary and secondary marked; \"interfaces set\"\n"
             "               chooses them (names as listed, or none)\n"
             "  serve        until SIGINT or SIGTERM, answers HTTP GET (read-only): /metrics\n"
             "               (Prometheus), /health (health --json; status 503 while a\n"
             "               problem is found), /devices (list --json); on 127.0.0.1 port\n"
             "               9732 unless --listen gives another address (said on standard\n"
             "               error: anyone who reaches it can read the devices)\n"
             "  show save    writes the clocking of every device, as reported, to the\n"
             "               show file FILE (JSON)\n"
             "  show diff    what differs between FILE and the network, device by device\n"
             "               and setting by setting (exit 0 when nothing does, 1 otherwise)\n"
             "  show apply   puts back what differs (preferred leaders, then rates, then\n"
             "               the rest) and waits until each device confirms each change;\n"
             "               --dry-run prints the changes and sends nothing\n"
             "\n"
             "Options, before or after the command:\n"
             "  --json                   JSON: list, health, interfaces and show diff\n"
             "                           print one document, watch one object a line,\n"
             "                           set one outcome a device, show apply one a\n"
             "                           change\n"
             "  --timeout SECONDS        the longest each wait lasts (default 10)\n"
             "  --verbose                the controller's log on standard error\n"
             "  --help, -h               this help\n"
             "  --version                the version\n"
             "Options of set:\n"
             "  --all                    every device found (in place of names)\n"
             "  --rate HZ                44100, 48000, 88200, 96000, 176400 or 192000\n"
             "  --preferred-leader on|off\n"
             "  --sync-external on|off   (devices that offer an external clock)\n"
             "  --leader NAME|none       the device whose sample rate DEVICE follows: its\n"
             "                           rate is asked of DEVICE now; none ends it\n"
             "Options of serve:\n"
             "  --listen ADDRESS:PORT    where to listen (default 127.0.0.1:9732; PORT 0:\n"
             "                           any free port; [::1]:9732 for IPv6)\n"
             "\n"
             "Exit codes:\n"
             "  0  done, and every change confirmed (health: no problem)\n"
             "  1  a change refused or not confirmed in time, or a device that did not\n"
             "     report its status (the device and the reason on standard error);\n"
             "     health: a problem found; serve: it cannot listen there\n"
             "  2  usage error\n"
             "  3  a local service does not answer: the control server (UDP 8900), or for\n"
             "     interfaces the configuration manager (UDP 8850)\n"
             "  4  no device (or interface) of that name\n"
             "  5  the show file cannot be read, is not a show file, or cannot be written\n"
             "     (the place in the file is named); nothing was sent\n"
             "\n"
             "Results go to standard output, errors to standard error. To try it without\n"
             "hardware, start quendariset-sim first.\n";
}
