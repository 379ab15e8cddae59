// quendariset-sim: stands in for the local ConMon server, the local ConMon
// manager and a network of devices, so that the tool can be tried and tested
// without hardware.
#if QUEN_SIM_ADVERTS
#include "advertiser.h"
#endif
#include "net.h"
#include "record.h"
#include "runtime.h"
#include "scenario.h"
#include "scenario_files.h"
#include "simulator.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#if QUEN_SIM_ADVERTS
#include <sys/stat.h>
#include <dirent.h>
#endif

namespace {

// Set by the SIGINT and SIGTERM handler and read by rt.run as its stop flag. A sig_atomic_t is the
// type a signal handler may write.
volatile std::sig_atomic_t g_stop = 0;
// Set by the SIGUSR1 handler; StateFile::check clears it and writes the state.
volatile std::sig_atomic_t g_write_state = 0;

#if QUEN_SIM_ADVERTS
// true when this process runs in one of the named network namespaces that
// "ip netns" (and so scripts/netns.sh) makes: only there may adverts go out,
// so that multicast DNS never reaches the machine's real interfaces.
bool in_private_network_namespace()
{
	// Compares the device and inode of this process's network namespace with each namespace file
	// kept under /run/netns. If that folder is missing, no named namespace exists and the answer
	// is false.
	struct stat self
	{};
	if (stat("/proc/self/ns/net", &self) != 0)
		return false;
	DIR *dir = opendir("/run/netns");
	if (!dir)
		return false;
	bool found = false;
	while (dirent *e = readdir(dir))
	{
		// Skips "." and "..", and any hidden entry.
		if (e->d_name[0] == '.')
			continue;
		struct stat ns
		{};
		const std::string path = std::string("/run/netns/") + e->d_name;
		// Two files are one namespace only if both st_ino and st_dev match; an entry whose stat
		// fails is skipped.
		if (stat(path.c_str(), &ns) == 0 && ns.st_ino == self.st_ino && ns.st_dev == self.st_dev)
		{
			found = true;
			break;
		}
	}
	closedir(dir);
	return found;
}
#endif

// Only raises the flag: the loop notices it after its current pass and main then writes the state
// and returns.
void on_signal(int)
{
	g_stop = 1;
}

#ifdef SIGUSR1
void on_state_signal(int)
{
	g_write_state = 1;
}
#endif

// Replaces path by a file holding text, in one step: written whole under
// another name, then renamed over it, so that a reader never sees half of it.
bool write_whole(const std::string &path, const std::string &text)
{
	// The temporary file sits beside path, so the rename replaces path in one step.
	const std::string tmp = path + ".tmp";
	{
		std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
		out << text;
		// If the write or flush fails, nothing is renamed: path keeps its old content and the .tmp
		// file is left behind.
		if (!out.flush())
			return false;
	}
#ifdef _WIN32
	// Windows' rename refuses to replace a file.
	return MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
	return std::rename(tmp.c_str(), path.c_str()) == 0;
#endif
}

// The --state-file: written on request and at exit. Where there is no
// SIGUSR1 (Windows), a file named like it plus ".request" asks for it; it is
// looked for a few times a second and removed when the state is written.
class StateFile
{
  public:
	// Keeps references to the simulator and the runtime, so both must outlive this object; in main
	// they are declared before it.
	StateFile(std::string path, const quensim::Simulator &sim, quensim::Runtime &rt)
		: path_(std::move(path)), sim_(sim), rt_(rt)
	{}
	// An empty path means no --state-file was given, and write and check then do nothing.
	bool wanted() const { return !path_.empty(); }
	void write()
	{
		// Indent 1, no escaping of non-ASCII, and invalid UTF-8 replaced instead of thrown. A
		// failure is only logged and the program goes on.
		if (wanted() &&
			!write_whole(path_, sim_.state().dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"))
			rt_.log("cannot write the state to " + path_);
	}
	// After each pass of the loop.
	void check()
	{
		if (!wanted())
			return;
		if (g_write_state)
		{
			// Cleared before writing, so a signal that arrives during the write asks for another
			// one.
			g_write_state = 0;
			write();
		}
#ifndef SIGUSR1
		const auto now = std::chrono::steady_clock::now();
		// Looks for the request file at most once every kRequestLook (200 ms), however often the
		// loop passes.
		if (now < next_look_)
			return;
		next_look_ = now + kRequestLook;
		const std::string request = path_ + ".request";
		std::error_code ec;
		// The error_code overloads never throw: a file-system error counts as no request, and a
		// failed remove only means the state is written again 200 ms later.
		if (std::filesystem::exists(request, ec))
		{
			write();
			std::filesystem::remove(request, ec);
		}
#endif
	}

  private:
	std::string path_;
	const quensim::Simulator &sim_;
	quensim::Runtime &rt_;
#ifndef SIGUSR1
	static constexpr std::chrono::milliseconds kRequestLook{200};
	std::chrono::steady_clock::time_point next_look_{};
#endif
};

// The folder of the scenarios that come with the simulator.
std::filesystem::path shipped_scenarios()
{
	// The shipped scenarios sit in a folder found from the program's own folder and the
	// compile-time QUEN_SIM_SOURCE_SCENARIOS.
	return quensim::scenario_folder(quensim::program_folder(), QUEN_SIM_SOURCE_SCENARIOS);
}

void usage(std::FILE *out)
{
	std::fprintf(out,
		"usage: quendariset-sim [options]\n"
		"Stands in for the control-and-monitoring server, the configuration manager and\n"
		"a network of audio devices, so that Quendariset can be tried without hardware.\n"
		"\n"
		"  --scenario NAME|FILE   devices, services and timeline: one of the scenarios\n"
		"                         below by name, or a scenario file (default: default)\n"
		"  --conmon-port N        ConMon server port (default 8900; 0 = any free port)\n"
		"  --manager-port N       ConMon manager port (default 8850; 0 = any free port)\n"
		"  --bind ADDRESS         loopback address both services listen on (default 127.0.0.1)\n"
		"  --server-version V     the ConMon server's protocol version (e.g. 0x1300)\n"
		"  --plain-channel-messages  status as Channel Messages instead of Named Channel Messages\n"
		"  --answer-delay-ms N    network time of a device's answer to a control message\n"
		"                         (default: the scenario's answer_delay_ms, else 5)\n"
		"  --flood-duration-ms N  how long every flood of the timeline lasts\n"
		"  --advertise            publish every device over DNS-SD (only inside the project's namespace)\n"
		"  --record FILE          one JSON line per datagram received\n"
		"  --port-file FILE       write the ports in use (\"conmon N\", \"manager N\") once listening\n"
#ifdef SIGUSR1
		"  --state-file FILE      write the devices and the manager as JSON on SIGUSR1 and at exit\n"
#else
		"  --state-file FILE      write the devices and the manager as JSON at exit and whenever\n"
		"                         FILE.request exists (it is removed then)\n"
#endif
		"  --verbose              log every send failure\n"
		"  --help, -h             this text\n"
		"\n"
		"Scenario files (JSON; sim/README.md describes every field): the server, the manager,\n"
		"the devices (each may name its \"clock_domain\": one clock leader per domain),\n"
		"\"answer_delay_ms\" (default 5) and a timeline of actions at \"at_ms\": set (sample_rate,\n"
		"preferred, sync_to_external, external_sync_state, answer, clock_domain), leave, join,\n"
		"pause, vanish, restart (service, duration_ms), malformed (service, kind or \"mixed\",\n"
		"count), flood (devices, per_second, duration_ms, sample_rates), manager_status,\n"
		"manager_options, device_name, dns_domain, networks.\n");
	// After the fixed text comes the list of scenarios, each with its name and description.
	const std::filesystem::path folder = shipped_scenarios();
	const auto list = quensim::list_scenarios(folder);
	std::fprintf(out, "\nScenarios (%s):\n", folder.string().c_str());
	if (list.empty())
		std::fprintf(out, "  (none found)\n");
	// Every name is padded to the longest one, so that the descriptions start in one column.
	size_t width = 0;
	for (const auto &e : list)
		width = std::max(width, e.name.size());
	// Name, then the description in lines of at most 79 characters.
	const size_t indent = width + 4;
	for (const auto &e : list)
	{
		std::string text = (e.readable ? "" : "cannot be read: ") + e.description;
		std::fprintf(out, "  %-*s  ", int(width), e.name.c_str());
		// The description starts at indent: two spaces, the padded name, then two more. For width
		// 7 that is 2 + 7 + 2 = 11 = indent.
		size_t column = indent;
		size_t start = 0;
		while (start < text.size())
		{
			size_t end = text.find(' ', start);
			if (end == std::string::npos)
				end = text.size();
			const std::string word = text.substr(start, end - start);
			// A word that would pass column 79 goes to a new, indented line, but the first word on
			// a line never moves, so an overlong word stays where it is. With column 70 and a
			// 9-letter word, 70 + 1 + 9 = 80 > 79, so it wraps.
			if (column > indent && column + 1 + word.size() > 79)
			{
				std::fprintf(out, "\n%*s", int(indent), "");
				column = indent;
			}
			else if (column > indent)
			{
				std::fputc(' ', out);
				column++;
			}
			std::fputs(word.c_str(), out);
			column += word.size();
			// end + 1 skips the space. Two spaces in a row give an empty word, which still prints
			// one separating space.
			start = end + 1;
		}
		std::fputc('\n', out);
	}
}

bool parse_number(const char *text, uint32_t max, uint32_t &out)
{
	char *end = nullptr;
	unsigned long long v = std::strtoull(text, &end, 10);
	// Rejects empty text, trailing characters, a leading '-' (strtoull would accept it and negate)
	// and values above max. On overflow strtoull returns its largest value, which fails the max
	// test. "60001" fails when max is 60000.
	if (!*text || *end || *text == '-' || v > max)
		return false;
	out = uint32_t(v);
	return true;
}

bool parse_port(const char *text, uint16_t &out)
{
	char *end = nullptr;
	unsigned long v = std::strtoul(text, &end, 10);
	// Rejects empty text, trailing characters and values above 65535. 0 is accepted, and the usage
	// text gives it as any free port.
	if (!*text || *end || v > 65535)
		return false;
	out = uint16_t(v);
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	// Without --scenario, default.json from the shipped folder is loaded.
	std::string scenario_path = (shipped_scenarios() / "default.json").string();
	std::string record_path, port_file, state_path;
	// -1 means the option was not given, so the scenario's own value stays.
	int64_t answer_delay = -1, flood_duration = -1;
	uint16_t conmon_port = 8900, manager_port = 8850;
	std::string bind_text = "127.0.0.1";
	// -1 means not given. Otherwise the value has already passed the 0x1000 to 0x1FFF check.
	long server_version = -1;
	bool plain = false, advertise = false, verbose = false;

	for (int i = 1; i < argc; i++)
	{
		std::string a = argv[i];
		// Returns the next argument and advances i past it, so the loop does not read it again as
		// an option. If none is left, the program ends with status 2.
		auto value = [&]() -> const char * {
			if (i + 1 >= argc)
			{
				std::fprintf(stderr, "quendariset-sim: %s needs a value\n", a.c_str());
				std::exit(2);
			}
			return argv[++i];
		};
		if (a == "--scenario")
		{
			// resolve_scenario accepts a shipped scenario's name or a file path.
			scenario_path = quensim::resolve_scenario(value(), shipped_scenarios());
		}
		else if (a == "--conmon-port")
		{
			if (!parse_port(value(), conmon_port))
			{
				std::fprintf(stderr, "quendariset-sim: bad port\n");
				return 2;
			}
		}
		else if (a == "--manager-port")
		{
			if (!parse_port(value(), manager_port))
			{
				std::fprintf(stderr, "quendariset-sim: bad port\n");
				return 2;
			}
		}
		else if (a == "--bind")
		{
			bind_text = value();
		}
		else if (a == "--server-version")
		{
			char *end = nullptr;
			const char *v = value();
			// Base 0 accepts hexadecimal "0x1300", decimal or octal. The value must fit in 16 bits
			// with a top digit of 1: 0x1300 passes, while 0x2000 fails because 0x2000 & 0xF000 is
			// 0x2000.
			server_version = std::strtol(v, &end, 0);
			if (!*v || *end || (server_version & ~0xFFFFL) || (server_version & 0xF000) != 0x1000)
			{
				std::fprintf(stderr, "quendariset-sim: the server version must be 0x1000 to 0x1FFF\n");
				return 2;
			}
		}
		else if (a == "--answer-delay-ms" || a == "--flood-duration-ms")
		{
			const bool delay = a == "--answer-delay-ms";
			uint32_t v = 0;
			// An answer takes at most a minute; a flood lasts at least 1 ms.
			if (!parse_number(value(), delay ? 60000 : 0xFFFFFFFF, v) || (!delay && v == 0))
			{
				std::fprintf(stderr, "quendariset-sim: bad %s\n", delay ? "delay" : "duration");
				return 2;
			}
			(delay ? answer_delay : flood_duration) = int64_t(v);
		}
		else if (a == "--state-file")
		{
			state_path = value();
		}
		else if (a == "--plain-channel-messages")
		{
			plain = true;
		}
		else if (a == "--advertise")
		{
			advertise = true;
		}
		else if (a == "--record")
		{
			record_path = value();
		}
		else if (a == "--port-file")
		{
			port_file = value();
		}
		else if (a == "--verbose")
		{
			verbose = true;
		}
		else if (a == "--help" || a == "-h")
		{
			usage(stdout);
			return 0;
		}
		else
		{
			std::fprintf(stderr, "quendariset-sim: unknown option %s\n", a.c_str());
			usage(stderr);
			return 2;
		}
	}

	quensim::Scenario scenario;
	try
	{
		// Only a ScenarioError is caught here; it ends the program with status 2. Option errors
		// also exit with 2, and a failure to listen exits with 1.
		scenario = quensim::load_scenario_file(scenario_path);
	}
	catch (const quensim::ScenarioError &e)
	{
		std::fprintf(stderr, "quendariset-sim: %s: %s\n", scenario_path.c_str(), e.what());
		return 2;
	}
	// Command-line values override the loaded scenario before the simulator is made.
	if (server_version >= 0)
		scenario.server.version = uint16_t(server_version);
	if (plain)
	{
		scenario.server.named_channel_messages = false;
		// Plain channel messages carry no sender name: the client learns the
		// names from the subscription records.
		scenario.server.subscription_records = true;
	}
	if (answer_delay >= 0)
		scenario.answer_delay_ms = uint32_t(answer_delay);
	// One --flood-duration-ms replaces the duration of every flood event in the timeline.
	if (flood_duration > 0)
		for (auto &ev : scenario.timeline)
			if (ev.action == "flood")
				ev.duration_ms = uint32_t(flood_duration);
	in_addr bind_addr{};
	// The services are local ones: they never listen beyond the loopback
	// network.
	if (inet_pton(AF_INET, bind_text.c_str(), &bind_addr) != 1 || (ntohl(bind_addr.s_addr) >> 24) != 127)
	{
		std::fprintf(stderr, "quendariset-sim: %s is not a loopback address (127.x.x.x)\n", bind_text.c_str());
		return 2;
	}

	quensim::Recorder recorder;
	// Without --record the recorder stays closed, and the simulator is given nullptr instead.
	if (!record_path.empty() && !recorder.open(record_path))
	{
		std::fprintf(stderr, "quendariset-sim: cannot write %s\n", record_path.c_str());
		return 2;
	}

	quensim::Runtime rt;
	aud_error err = rt.init(verbose);
	// The host-order loopback address from --bind is used for both services. A port of 0 lets the
	// runtime choose, and service_port reports the choice later.
	if (err == AUD_SUCCESS)
		err = rt.open_service(quensim::Service::Conmon, ntohl(bind_addr.s_addr), conmon_port);
	if (err == AUD_SUCCESS)
		err = rt.open_service(quensim::Service::Manager, ntohl(bind_addr.s_addr), manager_port);
	if (err != AUD_SUCCESS)
	{
		std::fprintf(stderr, "quendariset-sim: cannot listen on %s (ports %u, %u): %s\n", bind_text.c_str(),
			conmon_port, manager_port, aud_error_get_name(err));
		return 1;
	}

	// Adverts without a device behind them: only the advertiser knows them.
	const std::vector<quensim::Device> advert_only = std::move(scenario.advert_only);
	quensim::Simulator sim(rt, std::move(scenario), recorder.is_open() ? &recorder : nullptr);
	// The receiver holds sim by reference. sim lives until main returns, after rt.run has ended.
	rt.set_receiver([&sim](quensim::Service s, const quensim::Peer &from, const uint8_t *data, size_t len) {
		sim.receive(s, from, data, len);
	});

#if QUEN_SIM_ADVERTS
	std::unique_ptr<quensim::Advertiser> adverts;
	// Outside a named namespace, --advertise falls back to running without adverts instead of
	// failing.
	if (advertise && !in_private_network_namespace())
	{
		rt.log("adverts are published only inside a private network namespace (scripts/netns.sh); "
			   "running without adverts");
		advertise = false;
	}
	if (advertise)
	{
		adverts.reset(new quensim::Advertiser([&rt](const std::string &l) { rt.log(l); }));
		// Set as listener so that the simulator's later changes reach the adverts; at start only
		// devices that are online are published.
		sim.set_listener(adverts.get());
		for (const auto &d : sim.world().devices())
			if (d.online)
				adverts->publish(d);
		for (const auto &d : advert_only)
			adverts->publish(d);
	}
#else
	if (advertise)
	{
		rt.log("this build publishes no adverts; running without adverts");
		advertise = false;
	}
#endif

	StateFile state(state_path, sim, rt);
	std::signal(SIGINT, on_signal);
	std::signal(SIGTERM, on_signal);
#ifdef SIGUSR1
	// The handler is installed only when a state file was asked for.
	if (state.wanted())
		std::signal(SIGUSR1, on_state_signal);
#endif
#ifdef SIGPIPE
	// Ignored so that writing to a closed pipe or socket returns an error instead of ending the
	// process.
	std::signal(SIGPIPE, SIG_IGN);
#endif

	// Starts only after the adverts, the signal handlers and the state file are set up.
	sim.start();
	rt.log("ConMon server on " + bind_text + ":" + std::to_string(rt.service_port(quensim::Service::Conmon)) +
		", manager on " + bind_text + ":" + std::to_string(rt.service_port(quensim::Service::Manager)) + ", " +
		std::to_string(sim.world().devices().size()) + " devices" + (advertise ? ", advertised" : ", no adverts") +
		(advertise && !advert_only.empty() ? ", " + std::to_string(advert_only.size()) + " adverts only" : ""));

	// Written after both sockets are open, so the file holds the real ports even when 0 was given.
	if (!port_file.empty())
	{
		// Written whole under another name, then renamed, so a reader never
		// sees half of it.
		const std::string tmp = port_file + ".tmp";
		{
			std::ofstream out(tmp);
			out << "conmon " << rt.service_port(quensim::Service::Conmon) << "\n"
				<< "manager " << rt.service_port(quensim::Service::Manager) << "\n";
		}
		std::rename(tmp.c_str(), port_file.c_str());
	}

	// Runs until g_stop is set, calling state.check after each pass.
	rt.run(g_stop, [&state]() { state.check(); });
	rt.log("stopping");
	// The state is also written at exit, after the loop has stopped.
	state.write();
	// The listener is cleared before the advertiser is destroyed, so the simulator is left holding
	// no pointer to it.
	sim.set_listener(nullptr);
#if QUEN_SIM_ADVERTS
	adverts.reset();
#endif
	return 0;
}
