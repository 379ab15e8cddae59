// The tool's command line: what each accepted line means, and the usage
// error of each line that is not accepted.
#include "cli/CliArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Args = std::vector<std::string>;

// Lets each test pass a braced list of words, which becomes an Args before parseArguments sees it.
ParsedArguments parse (const Args& args)
{
    return parseArguments (args);
}
}

TEST (CliArguments, OptionsGoBeforeOrAfterTheCommand)
{
    // The same meaning in three orders, with both the "--timeout 2.5" and the "--timeout=2.5"
    // forms.
    for (const Args& args : { Args { "--json", "--timeout", "2.5", "list" }, Args { "list", "--timeout=2.5", "--json" },
                              Args { "--timeout", "2.5", "list", "--json" } })
    {
        const auto p = parse (args);
        ASSERT_EQ (p.error, "");
        EXPECT_EQ (p.arguments.command, CliCommand::list);
        EXPECT_TRUE (p.arguments.json);
        EXPECT_DOUBLE_EQ (p.arguments.timeoutSeconds, 2.5);
        EXPECT_FALSE (p.arguments.verbose);
    }
    const auto w = parse ({ "watch", "--verbose" });
    EXPECT_EQ (w.arguments.command, CliCommand::watch);
    EXPECT_TRUE (w.arguments.verbose);
    // Without --timeout, timeoutSeconds keeps its default.
    EXPECT_DOUBLE_EQ (w.arguments.timeoutSeconds, CliArguments::defaultTimeoutSeconds);
}

TEST (CliArguments, SetTakesDevicesOrAllAndTheirChanges)
{
    // An option given before the command still applies to set: "off" reads as false,
    // "--sync-external=on" as true, and --leader, not given, stays unset.
    auto p = parse ({ "--preferred-leader", "off", "set", "Amp-Rack-1", "--rate", "176400", "--sync-external=on" });
    ASSERT_EQ (p.error, "");
    EXPECT_EQ (p.arguments.command, CliCommand::set);
    EXPECT_EQ (p.arguments.devices, Args { "Amp-Rack-1" });
    EXPECT_FALSE (p.arguments.all);
    EXPECT_EQ (p.arguments.rate, 176400);
    EXPECT_EQ (p.arguments.preferredLeader, false);
    EXPECT_EQ (p.arguments.syncToExternal, true);
    EXPECT_FALSE (p.arguments.leader.has_value());

    // "--leader none" is stored as an empty string, which differs from an unset leader (no value),
    // and it does not count as a rate change.
    p = parse ({ "set", "Recorder", "--leader", "none" });
    ASSERT_EQ (p.error, "");
    EXPECT_EQ (p.arguments.leader, std::string());
    EXPECT_FALSE (p.arguments.changesRate());
    // "none" ends a leader, so a rate goes with it.
    EXPECT_EQ (parse ({ "set", "Recorder", "--leader", "none", "--rate", "48000" }).error, "");

    // "--" ends the options, so "-odd-name" is a device name and not an unknown option, while the
    // --leader before it still applies.
    p = parse ({ "set", "--leader", "Stagebox-A", "--", "-odd-name" });
    ASSERT_EQ (p.error, "");
    EXPECT_EQ (p.arguments.devices, Args { "-odd-name" });
    EXPECT_EQ (p.arguments.leader, std::string ("Stagebox-A"));

    // Names are kept as given and in order, even two that differ only by case.
    p = parse ({ "set", "Amp-Rack-1", "Recorder", "amp-rack-1", "--rate", "96000" });
    ASSERT_EQ (p.error, "");
    EXPECT_EQ (p.arguments.devices, (Args { "Amp-Rack-1", "Recorder", "amp-rack-1" }));

    // --all before the command, with no names, leaves devices empty.
    p = parse ({ "--all", "set", "--preferred-leader", "off" });
    ASSERT_EQ (p.error, "");
    EXPECT_TRUE (p.arguments.all);
    EXPECT_TRUE (p.arguments.devices.empty());

    EXPECT_EQ (parse ({ "health", "--json" }).arguments.command, CliCommand::health);
}

TEST (CliArguments, InterfacesSetTakesNamesOrNone)
{
    // An empty primary or secondary stands for "none" or for a name left out.
    struct Case
    {
        Args args;
        std::string primary, secondary;
    } cases[] = {
        { { "interfaces", "set", "Ethernet" }, "Ethernet", "" },
        { { "interfaces", "set", "Ethernet 2", "Wi-Fi" }, "Ethernet 2", "Wi-Fi" },
        { { "interfaces", "set", "none", "Wi-Fi" }, "", "Wi-Fi" },
        { { "interfaces", "set", "Wi-Fi", "none" }, "Wi-Fi", "" },
    };
    for (const auto& c : cases)
    {
        const auto p = parse (c.args);
        // The last word of the line is printed to show which case failed.
        ASSERT_EQ (p.error, "") << c.args.back();
        EXPECT_EQ (p.arguments.command, CliCommand::interfacesSet);
        EXPECT_EQ (p.arguments.primary, c.primary);
        EXPECT_EQ (p.arguments.secondary, c.secondary);
    }
    // "interfaces" on its own is a command of its own, not interfaces set.
    EXPECT_EQ (parse ({ "interfaces", "--json" }).arguments.command, CliCommand::interfaces);
}

TEST (CliArguments, ShowTakesAnActionAndOneFile)
{
    // A file name with a space stays one word.
    const auto save = parse ({ "show", "save", "sound check.json" });
    ASSERT_EQ (save.error, "");
    EXPECT_EQ (save.arguments.command, CliCommand::showSave);
    EXPECT_EQ (save.arguments.showFile, "sound check.json");
    EXPECT_EQ (parse ({ "--json", "show", "diff", "a.json" }).arguments.command, CliCommand::showDiff);
    // --dry-run after the file is accepted here; the error cases show it is refused for diff.
    const auto apply = parse ({ "show", "apply", "a.json", "--dry-run" });
    ASSERT_EQ (apply.error, "");
    EXPECT_EQ (apply.arguments.command, CliCommand::showApply);
    EXPECT_TRUE (apply.arguments.dryRun);
}

TEST (CliArguments, HelpAndVersionWinOverMistakes)
{
    // help and version are set even on a line that is otherwise wrong, and the error stays empty,
    // so no usage error is reported alongside them.
    EXPECT_TRUE (parse ({ "bogus", "--help" }).arguments.help);
    EXPECT_EQ (parse ({ "bogus", "-h" }).error, "");
    EXPECT_TRUE (parse ({ "--rate", "7", "--version" }).arguments.version);
    EXPECT_EQ (versionText(), "quendariset-cli 1.0.0");
    const std::string help = helpText();
    // Each fragment only has to appear somewhere in the help text; their order is not checked.
    for (const char* part : { "list", "watch", "health", "set DEVICE... | --all", "interfaces set PRIMARY [SECONDARY]",
                              "serve [--listen ADDRESS:PORT]", "--timeout SECONDS", "--json", "--verbose", "Exit codes",
                              "  3  a local service" })
        EXPECT_NE (help.find (part), std::string::npos) << part;
}

TEST (CliArguments, ServeListensOnThisComputerUnlessToldWhere)
{
    const struct
    {
        Args args;
        const char* address;
        int port;
    } cases[] = {
        { { "serve" }, "127.0.0.1", 9732 },
        { { "serve", "--listen", "0.0.0.0:9100" }, "0.0.0.0", 9100 },
        { { "--listen=[::1]:0", "serve" }, "::1", 0 },
        { { "serve", "--listen", "monitor.example:65535" }, "monitor.example", 65535 },
    };
    for (const auto& c : cases)
    {
        const auto p = parse (c.args);
        EXPECT_EQ (p.error, "");
        EXPECT_EQ (p.arguments.command, CliCommand::serve);
        EXPECT_EQ (p.arguments.listenAddress, c.address);
        EXPECT_EQ (p.arguments.listenPort, c.port);
    }
}

TEST (CliArguments, EachMistakeIsAUsageErrorThatSaysWhat)
{
    // Covers each rule of the parser: the six accepted rates, timeouts above 0 and up to a day
    // (90000 s is too long), ports 0 to 65535, IPv6 only in brackets, and options that belong to
    // one command.
    const struct
    {
        Args args;
        const char* says;
    } cases[] = {
        { {}, "no command given" },
        { { "lsit" }, "unknown command 'lsit'" },
        { { "list", "extra" }, "list takes no arguments, not 'extra'" },
        { { "watch", "--bogus" }, "unknown option '--bogus'" },
        { { "set" }, "set needs the name of a device" },
        { { "set", "", "--rate", "48000" }, "set needs the name of a device" },
        { { "set", "A", "", "--rate", "48000" }, "set needs the name of a device, not an empty word" },
        { { "set", "A", "--all", "--rate", "48000" }, "set takes device names or --all, not both" },
        { { "list", "--all" }, "belong to set" },
        { { "health", "now" }, "health takes no arguments, not 'now'" },
        { { "show" }, "show takes save, diff or apply, and a file" },
        { { "show", "load", "a.json" }, "show takes save, diff or apply, not 'load'" },
        { { "show", "diff" }, "show diff takes one FILE" },
        { { "show", "save", "a.json", "b.json" }, "show save takes one FILE" },
        { { "show", "diff", "a.json", "--dry-run" }, "--dry-run belongs to show apply" },
        { { "show", "apply", "a.json", "--rate", "48000" }, "belong to set" },
        { { "set", "A" }, "set needs something to change" },
        { { "set", "A", "--rate", "48001" }, "--rate takes 44100, 48000, 88200, 96000, 176400 or 192000, not '48001'" },
        { { "set", "A", "--rate", "32000" }, "not '32000'" },
        { { "set", "A", "--rate" }, "--rate needs a value" },
        { { "set", "A", "--rate", "48000", "--leader", "B" }, "--rate and --leader both set the sample rate" },
        { { "set", "A", "--sync-external", "yes" }, "--sync-external takes on or off, not 'yes'" },
        { { "set", "A", "--leader=" }, "--leader takes a device name or none" },
        { { "list", "--rate", "48000" }, "belong to set" },
        { { "--timeout", "0", "list" }, "--timeout takes a number of seconds above 0" },
        { { "--timeout", "-1", "list" }, "not '-1'" },
        { { "--timeout", "2s", "list" }, "not '2s'" },
        { { "--timeout", "nan", "list" }, "not 'nan'" },
        { { "--timeout", "90000", "list" }, "at most a day" },
        { { "interfaces", "bogus" }, "interfaces takes no arguments but set, not 'bogus'" },
        { { "interfaces", "set" }, "interfaces set takes PRIMARY [SECONDARY]" },
        { { "interfaces", "set", "a", "b", "c" }, "interfaces set takes PRIMARY [SECONDARY]" },
        { { "interfaces", "set", "", "Wi-Fi" }, "interfaces set takes PRIMARY [SECONDARY]" },
        { { "interfaces", "set", "none" }, "needs at least one interface" },
        { { "interfaces", "set", "none", "none" }, "needs at least one interface" },
        { { "interfaces", "set", "Wi-Fi", "Wi-Fi" }, "must differ" },
        { { "serve", "now" }, "serve takes no arguments, not 'now'" },
        { { "list", "--listen", "127.0.0.1:9732" }, "--listen belongs to serve" },
        { { "serve", "--listen", "9732" }, "--listen takes ADDRESS:PORT" },
        { { "serve", "--listen", "127.0.0.1:" }, "not '127.0.0.1:'" },
        { { "serve", "--listen", ":9732" }, "not ':9732'" },
        { { "serve", "--listen", "127.0.0.1:65536" }, "not '127.0.0.1:65536'" },
        { { "serve", "--listen", "127.0.0.1:-1" }, "not '127.0.0.1:-1'" },
        { { "serve", "--listen", "::1:9732" }, "an IPv6 address in brackets" },
        { { "serve", "--listen", "[]:9732" }, "not '[]:9732'" },
    };
    for (const auto& c : cases)
    {
        const auto p = parse (c.args);
        // Checked with find, so a case names only the part of the message it cares about, such as
        // "belong to set".
        EXPECT_NE (p.error.find (c.says), std::string::npos) << "error '" << p.error << "', not '" << c.says << "'";
    }
}
