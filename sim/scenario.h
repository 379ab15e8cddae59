// The simulated world: the two local services and the devices behind them,
// as read from a scenario file (JSON).
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quensim {

using Id8 = std::array<uint8_t, 8>;
using Mac = std::array<uint8_t, 6>;
using Ipv4 = std::array<uint8_t, 4>;

struct ScenarioError : std::runtime_error
{
	using std::runtime_error::runtime_error;
};

// How a device answers a control message relayed by the server.
enum class Answer
{
	Response, // apply it, answer "Response", emit the new status
	None,     // send no answer at all
	Timeout,  // answer "Timeout" once the request's response timeout has passed
	Error     // answer with a fixed error status (Device::answer_status)
};

struct BodyVersions
{
	uint16_t srate = 0x0734;
	uint16_t clocking = 0x0734;
	uint16_t interface = 0x0734;
	uint16_t manf_versions = 0x0734;
};

struct Device
{
	std::string name; // media-network name (at most 31 bytes, any but NUL)
	// The DNS-SD instance name when the scenario gives a longer name (up to
	// 63 bytes, a DNS label): name is then its first 31 bytes, as the 32-byte
	// name field of the control messages holds it. Empty: name.
	std::string advert_name;
	std::string host; // host name of its adverts (first label)
	Id8 device_id{};
	uint16_t process_id = 0;
	Id8 manufacturer_id{};
	Id8 model_id{};
	std::string model_name;
	std::vector<Ipv4> addresses; // first = primary interface
	uint32_t sample_rate = 48000;
	std::vector<uint32_t> rates; // the rates it accepts
	bool sync_to_external = false;
	bool preferred = false;
	uint16_t external_sync_state = 3;
	Mac clock_id{};
	BodyVersions versions;
	Answer answer = Answer::Response;
	uint16_t answer_status = 8; // with Answer::Error
	uint32_t lose_statuses = 0; // the next this many statuses it sends are lost on their way
	bool online = true;
	bool advertise = true;
	uint16_t cmc_port = 8800;
	uint16_t arc_port = 4440;
	uint32_t channels = 0;
	// Devices elect one clock leader per domain; devices of different
	// domains never follow each other ("" is a domain like any other).
	std::string clock_domain;

	// Kept while the simulator runs.
	Mac leader_clock_id{};
	uint16_t seqnum = 0;
};

struct ServerConfig
{
	uint16_t version = 0x1503;
	uint16_t flags = 1; // bit 0: honours the no-response flag
	std::string device_name = "Quen-Host";
	std::string dns_domain;
	Id8 device_id{}; // of this computer's own device
	bool named_channel_messages = true;
	bool subscription_records = true;
	uint32_t extra_a = 0, extra_b = 0; // the Connect response's two further values
	// Interface records of the Connect response: host interface names
	// (looked up when the server starts) or fixed indexes.
	std::vector<std::string> network_interfaces;
	std::vector<uint32_t> network_indexes;
};

struct ManagerInterface
{
	std::string name;
	Mac mac{};
};

struct ManagerConfig
{
	uint16_t status = 1; // starting system status
	std::string device_name = "Quen-Host";
	std::array<uint16_t, 4> version{{1, 0, 0, 1}};
	std::vector<ManagerInterface> interfaces; // the options list
	int primary = -1;                         // index into interfaces, -1 = none
	int secondary = -1;
	uint32_t change_delay_ms = 1000; // "Changing" to "Ready"
	uint16_t refuse_status = 0;      // non-zero: SET_CONFIG answered with this status
};

// A status flood: every device named (all, when none is) changes its
// sample rate per_second times a second for the event's duration, back and
// forth between two rates it accepts.
struct Flood
{
	std::vector<std::string> devices; // empty = every device
	uint32_t per_second = 10;
	std::array<uint32_t, 2> sample_rates{{48000, 44100}};
};

// The kinds of malformed datagram a timeline event can send; "mixed" sends
// each of them in turn.
extern const std::array<const char *, 6> kMalformedKinds;

struct TimelineEvent
{
	uint32_t at_ms = 0;
	std::string action;             // set, leave, join, pause, vanish, restart, malformed, flood,
									// manager_status, manager_options, device_name, dns_domain, networks
	std::string device;             // for device actions
	std::string service = "conmon"; // for pause, vanish, restart, malformed
	uint32_t duration_ms = 0;       // pause, vanish: 0 = for good; restart: time away; flood: how long
	std::string malformed;          // short, bad_version, bad_length, bad_opcode, bad_status, truncated_event,
									// mixed (each of those in turn), hex
	std::vector<uint8_t> bytes;     // malformed "hex"
	uint32_t count = 1;             // malformed: datagrams to each client
	Flood flood;
	// "set": any of these that are present
	bool has_rate = false, has_preferred = false, has_sync = false, has_ext_state = false, has_answer = false,
		 has_domain = false;
	uint32_t sample_rate = 0;
	bool preferred = false, sync_to_external = false;
	uint16_t external_sync_state = 0;
	Answer answer = Answer::Response;
	uint16_t answer_status = 0;
	std::string clock_domain;
	uint16_t manager_status = 0;
	std::vector<ManagerInterface> manager_interfaces; // manager_options: the new options list
	std::string text;                                 // device_name, dns_domain: the new name
	std::vector<std::string> network_interfaces;      // networks: as in ServerConfig
	std::vector<uint32_t> network_indexes;
};

struct Scenario
{
	std::string name;
	std::string description; // one line for the simulator's --help
	ServerConfig server;
	ManagerConfig manager;
	std::vector<Device> devices;
	std::vector<TimelineEvent> timeline; // sorted by at_ms, stable
	// Devices that are only advertised (DNS-SD): the ConMon server does not
	// know them, so they never report a status.
	std::vector<Device> advert_only;
	std::string leader; // name of the clock leader when no device of its domain is preferred
	// Network time of a device's answer to a control message: it goes out
	// this long after the request arrived.
	uint32_t answer_delay_ms = 5;
};

// Reads a scenario; throws ScenarioError with a readable reason.
Scenario load_scenario_text(const std::string &json_text);
Scenario load_scenario_file(const std::string &path);

// Device names compare like the tool compares them: ASCII case-insensitive.
bool same_name(const std::string &a, const std::string &b);

// Text forms used in scenario files and records.
std::string hex_bytes(const uint8_t *data, size_t len);
std::string ipv4_text(const Ipv4 &a);

} // namespace quensim
