/*
 * Turns a scenario's JSON text into a Scenario: server, manager, devices, throwaway adverts,
 * leader, answer delay and timeline, each checked as it is read. Every failed check throws
 * ScenarioError naming the member by path, such as "devices[2].rates", and a JSON type error from
 * the library is rewrapped as a ScenarioError too. A member that is absent or null takes its
 * default. Devices without an address, id or host name get ones derived from their position in the
 * list, so that they differ. The order of reading matters: the server before the manager, whose
 * name defaults to the server's, and the devices before everything that names a device.
 */
#include "scenario.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include "net.h"
#include "aud/aud_hex.h"
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quensim {

using nlohmann::json;

namespace {

[[noreturn]] void fail(const std::string &where, const std::string &what)
{
	// Being [[noreturn]], it lets a caller such as parse_answer end without a return.
	throw ScenarioError(where + ": " + what);
}

// Hex digits, optionally separated by ':' or '-', into exactly n bytes.
std::vector<uint8_t> parse_hex(const std::string &where, const std::string &text, size_t n)
{
	std::vector<uint8_t> out;
	// hi holds a high nibble waiting for its low one, -1 when none: "0a:1B" gives 0x0a then 0x1b.
	int hi = -1;
	for (char c : text)
	{
		if (c == ':' || c == '-' || c == ' ')
			continue;
		int d = aud_hex_digit(c);
		if (d < 0)
			fail(where, "\"" + text + "\" is not hexadecimal");
		if (hi < 0)
		{
			hi = d;
		}
		else
		{
			out.push_back(uint8_t(hi << 4 | d));
			hi = -1;
		}
	}
	// An odd count of digits leaves hi set. n of 0 takes any whole number of bytes; otherwise
	// "02:00:5e" with n 6 fails, being 3 bytes.
	if (hi >= 0 || (n && out.size() != n))
		fail(where, "\"" + text + "\" must be " + std::to_string(n) + " bytes of hexadecimal");
	return out;
}

template <size_t N> std::array<uint8_t, N> hex_array(const std::string &where, const std::string &text)
{
	// parse_hex has already checked there are exactly N bytes, so the copy fills the array.
	auto v = parse_hex(where, text, N);
	std::array<uint8_t, N> a{};
	std::copy(v.begin(), v.end(), a.begin());
	return a;
}

// An 8-byte identifier as adverts write it: "_" and hex digits, or text of
// at most 8 characters padded with zero bytes ("Quen" gives "Quen" + 4 zeros).
Id8 id8_text(const std::string &where, const std::string &text)
{
	Id8 id{};
	// "_0102" gives 01 02 and six zero bytes; both forms pad with zeros up to 8.
	if (!text.empty() && text[0] == '_')
	{
		auto v = parse_hex(where, text.substr(1), 0);
		if (v.size() > 8)
			fail(where, "at most 8 bytes");
		std::copy(v.begin(), v.end(), id.begin());
		return id;
	}
	if (text.size() > 8)
		fail(where, "\"" + text + "\" is longer than 8 characters");
	std::copy(text.begin(), text.end(), id.begin());
	return id;
}

const size_t kMaxDomainLength = 31;
const size_t kMaxNameLength = 31;       // a device's name on the wire, without its NUL
const size_t kMaxAdvertNameLength = 63; // a DNS-SD instance name (one DNS label)
const size_t kMaxModelLength = 127;     // a model name in a status, without its NUL
// The throwaway adverts of a scenario: as many as an advertising host can
// make, each its own device on the DNS-SD side.
const uint64_t kMaxThrowawayAdverts = 4096;
// Bounds of what a scenario may ask for, so that a typing error cannot make
// the simulator hang itself: a burst of malformed datagrams, the changes a
// second of a flooding device, the network time of an answer.
const uint64_t kMaxMalformedCount = 1000000;
const uint64_t kMaxFloodPerSecond = 1000;
const uint64_t kMaxAnswerDelayMs = 60000;

const json *member(const json &obj, const char *key)
{
	auto it = obj.find(key);
	// A null value counts as absent, so "key": null takes the default.
	return it == obj.end() || it->is_null() ? nullptr : &*it;
}

std::string get_string(
	const json &obj, const char *key, const std::string &where, const std::string &def, size_t max_len)
{
	const json *v = member(obj, key);
	if (!v)
		return def;
	if (!v->is_string())
		fail(where + "." + key, "must be a string");
	std::string s = v->get<std::string>();
	if (s.size() > max_len)
		fail(where + "." + key, "longer than " + std::to_string(max_len) + " characters");
	return s;
}

uint64_t get_uint(const json &obj, const char *key, const std::string &where, uint64_t def, uint64_t max)
{
	const json *v = member(obj, key);
	if (!v)
		return def;
	uint64_t n = 0;
	// Only unsigned JSON numbers pass here; a negative or fractional number fails below.
	if (v->is_number_unsigned())
	{
		n = v->get<uint64_t>();
	}
	else if (v->is_string())
	{
		// "0x1503" style for versions and ids
		const std::string s = v->get<std::string>();
		char *end = nullptr;
		errno = 0;
		// Base 0 reads "0x1503" as hex, "010" as octal 8 and "15" as decimal. *end rejects
		// trailing text such as "12ms", errno rejects values too big for 64 bits, and the minus
		// test rejects "-1", which strtoull would wrap to a huge value.
		n = std::strtoull(s.c_str(), &end, 0);
		if (s.empty() || *end || errno || s[0] == '-')
			fail(where + "." + key, "\"" + s + "\" is not a number");
	}
	else
	{
		fail(where + "." + key, "must be a non-negative number");
	}
	// Callers cast the result to a narrower type, which max has already bounded.
	if (n > max)
		fail(where + "." + key, "above " + std::to_string(max));
	return n;
}

// Text given as hex digits ("name_hex": "1b5b324a"), for names that JSON
// cannot hold (invalid UTF-8): any bytes but NUL, which ends a name on the
// wire. Empty when absent.
std::string get_bytes(const json &obj, const char *key, const std::string &where, size_t max_len)
{
	const json *v = member(obj, key);
	if (!v)
		return "";
	if (!v->is_string())
		fail(where + "." + key, "must be a string of hex digits");
	// The text must be whole bytes of hex, as parse_hex checks with n 0.
	const auto bytes = parse_hex(where + "." + key, v->get<std::string>(), 0);
	if (bytes.size() > max_len)
		fail(where + "." + key, "longer than " + std::to_string(max_len) + " bytes");
	if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end())
		fail(where + "." + key, "holds a zero byte");
	return std::string(bytes.begin(), bytes.end());
}

bool get_bool(const json &obj, const char *key, const std::string &where, bool def)
{
	const json *v = member(obj, key);
	if (!v)
		return def;
	if (!v->is_boolean())
		fail(where + "." + key, "must be true or false");
	return v->get<bool>();
}

Ipv4 parse_ipv4(const std::string &where, const std::string &text)
{
	Ipv4 a{};
	// inet_pton takes only dotted IPv4 text and writes the first octet first.
	if (inet_pton(AF_INET, text.c_str(), a.data()) != 1)
		fail(where, "\"" + text + "\" is not an IPv4 address");
	return a;
}

Answer parse_answer(const std::string &where, const json &obj, uint16_t &status)
{
	// answer_status is read whatever the answer, with 8 as its default and 0x0FFF as its largest
	// value.
	std::string a = get_string(obj, "answer", where, "response", 16);
	status = uint16_t(get_uint(obj, "answer_status", where, 8, 0x0FFF));
	if (a == "response")
		return Answer::Response;
	if (a == "none")
		return Answer::None;
	if (a == "timeout")
		return Answer::Timeout;
	if (a == "error")
	{
		if (status < 3)
			fail(where + ".answer_status", "an error status is 3 or above");
		return Answer::Error;
	}
	// Any other word fails, so no value is returned here.
	fail(where + ".answer", "one of response, none, timeout, error");
}

void check_object(const json &v, const std::string &where)
{
	if (!v.is_object())
		fail(where, "must be an object");
}

// The interfaces of the server's interface records: host interface names
// (looked up when used) or indexes, at most two.
void read_networks(
	const json &obj, const std::string &where, std::vector<std::string> &names, std::vector<uint32_t> &indexes)
{
	const json *n = member(obj, "networks");
	if (!n)
		return;
	// Names or indexes are appended to what the vectors already hold; an absent member leaves them
	// as they are.
	if (!n->is_array() || n->size() > 2)
		fail(where, "a list of at most 2 interfaces");
	for (const json &e : *n)
	{
		// Names of 1 to 15 characters, or indexes that fit 32 bits.
		if (e.is_string() && !e.get<std::string>().empty() && e.get<std::string>().size() < 16)
			names.push_back(e.get<std::string>());
		else if (e.is_number_unsigned() && e.get<uint64_t>() <= 0xFFFFFFFF)
			indexes.push_back(e.get<uint32_t>());
		else
			fail(where, "interface names or indexes");
	}
}

void read_server(const json &root, Scenario &sc)
{
	const json *s = member(root, "server");
	if (!s)
		return;
	check_object(*s, "server");
	ServerConfig &c = sc.server;
	// Each default is the value the ServerConfig already holds.
	c.version = uint16_t(get_uint(*s, "version", "server", c.version, 0xFFFF));
	// Only the top nibble is checked: 0x1503 passes, 0x2000 fails.
	if ((c.version & 0xF000) != 0x1000)
		fail("server.version", "must be 0x1000 to 0x1FFF");
	c.flags = uint16_t(get_uint(*s, "flags", "server", c.flags, 0xFFFF));
	c.device_name = get_string(*s, "device_name", "server", c.device_name, 31);
	c.dns_domain = get_string(*s, "dns_domain", "server", c.dns_domain, 255);
	if (const json *id = member(*s, "device_id"))
		c.device_id = hex_array<8>("server.device_id", id->get<std::string>());
	std::string form = get_string(*s, "channel_messages", "server", "named", 8);
	if (form != "named" && form != "plain")
		fail("server.channel_messages", "\"named\" or \"plain\"");
	c.named_channel_messages = form == "named";
	c.subscription_records = get_bool(*s, "subscription_records", "server", c.subscription_records);
	// extra_a and extra_b default to 0, not to what the config held.
	c.extra_a = uint32_t(get_uint(*s, "extra_a", "server", 0, 0xFFFFFFFF));
	c.extra_b = uint32_t(get_uint(*s, "extra_b", "server", 0, 0xFFFFFFFF));
	read_networks(*s, "server.networks", c.network_interfaces, c.network_indexes);
}

// The manager's options list: at most 16 interfaces, each MAC address once.
std::vector<ManagerInterface> read_manager_interfaces(const json &list, const std::string &where)
{
	// Two entries may share a name, but not a MAC.
	if (!list.is_array() || list.size() > 16)
		fail(where, "a list of at most 16 interfaces");
	std::vector<ManagerInterface> out;
	for (size_t i = 0; i < list.size(); i++)
	{
		std::string w = where + "[" + std::to_string(i) + "]";
		const json &e = list[i];
		check_object(e, w);
		ManagerInterface mi;
		mi.name = get_string(e, "name", w, "", 63);
		// The MAC is required: an absent one gives empty text, which is not 6 bytes.
		mi.mac = hex_array<6>(w + ".mac", get_string(e, "mac", w, "", 32));
		for (const auto &other : out)
			if (other.mac == mi.mac)
				fail(w + ".mac", "used twice");
		out.push_back(mi);
	}
	return out;
}

int manager_interface_index(const ManagerConfig &m, const json &v, const std::string &where)
{
	// -1 stands for no interface.
	if (v.is_null())
		return -1;
	if (!v.is_string())
		fail(where, "the name of an interface or null");
	std::string name = v.get<std::string>();
	// The name match is exact and case-sensitive, unlike same_name, and the first entry with that
	// name wins.
	for (size_t i = 0; i < m.interfaces.size(); i++)
		if (m.interfaces[i].name == name)
			return int(i);
	fail(where, "no interface named \"" + name + "\"");
}

void read_manager(const json &root, Scenario &sc)
{
	ManagerConfig &m = sc.manager;
	const json *s = member(root, "manager");
	if (s)
	{
		check_object(*s, "manager");
		m.status = uint16_t(get_uint(*s, "status", "manager", m.status, 0xFFFF));
		// The manager's name defaults to the server's, so read_server has to run first.
		m.device_name = get_string(*s, "device_name", "manager", sc.server.device_name, 31);
		if (const json *v = member(*s, "version"))
		{
			if (!v->is_array() || v->size() != 4)
				fail("manager.version", "four numbers");
			for (size_t i = 0; i < 4; i++)
			{
				// The first two numbers must fit 8 bits, the last two 16 bits.
				if (!(*v)[i].is_number_unsigned() || (*v)[i].get<uint64_t>() > (i < 2 ? 255u : 65535u))
					fail("manager.version", "two 8-bit and two 16-bit numbers");
				m.version[i] = (*v)[i].get<uint16_t>();
			}
		}
		m.change_delay_ms = uint32_t(get_uint(*s, "change_delay_ms", "manager", m.change_delay_ms, 3600000));
		m.refuse_status = uint16_t(get_uint(*s, "refuse_status", "manager", 0, 0xFFFF));
		// 1 and 2 are refused; 0 accepts and 3 and above refuse with that status.
		if (m.refuse_status == 1 || m.refuse_status == 2)
			fail("manager.refuse_status", "0 (accept) or an error status");
		if (const json *list = member(*s, "interfaces"))
			m.interfaces = read_manager_interfaces(*list, "manager.interfaces");
		// Read after the interfaces, so a name refers to the list just read, or to the configured
		// one when "interfaces" is absent.
		if (const json *p = member(*s, "primary"))
			m.primary = manager_interface_index(m, *p, "manager.primary");
		if (const json *p = member(*s, "secondary"))
			m.secondary = manager_interface_index(m, *p, "manager.secondary");
	}
	else
	{
		m.device_name = sc.server.device_name;
	}
	// The two default interfaces only come when there is no "manager" member at all; a manager
	// object without interfaces keeps the configured list.
	if (m.interfaces.empty() && !s)
	{
		m.interfaces.push_back({"Ethernet", {{0x02, 0x00, 0x5e, 0x00, 0x00, 0x01}}});
		m.interfaces.push_back({"Ethernet 2", {{0x02, 0x00, 0x5e, 0x00, 0x00, 0x02}}});
		m.primary = 0;
	}
}

void read_device(const json &e, size_t i, Device &d)
{
	std::string w = "devices[" + std::to_string(i) + "]";
	check_object(e, w);
	d.name = get_string(e, "name", w, "", kMaxAdvertNameLength);
	// A name given in neither form is required, so an empty "name" falls back to "name_hex".
	if (d.name.empty())
		d.name = get_bytes(e, "name_hex", w, kMaxAdvertNameLength);
	if (d.name.empty())
		fail(w + ".name", "required");
	// A 40-byte name keeps all 40 bytes as advert_name, while name is cut to its first 31.
	if (d.name.size() > kMaxNameLength)
	{
		d.advert_name = d.name;
		d.name.resize(kMaxNameLength); // cut as a byte field cuts, whatever the character
	}
	// From here on, errors name the device instead of its index.
	w = "device \"" + d.name + "\"";
	d.host = get_string(e, "host", w, "", 31);
	// Each character that is not a letter or digit becomes '-': "Stage Box 1" gives "Stage-Box-1",
	// while a name with a leading space gives a leading '-' and fails the check below.
	if (d.host.empty())
	{
		for (char c : d.name)
			d.host += std::isalnum((unsigned char)c) ? c : '-';
	}
	// The host name becomes a DNS label and a program argument of the
	// address publisher: letters, digits and inner hyphens only.
	if (d.host.front() == '-' || d.host.back() == '-' ||
		!std::all_of(d.host.begin(), d.host.end(), [](char c) { return std::isalnum((unsigned char)c) || c == '-'; }))
		fail(w + ".host", "\"" + d.host + "\" is not a host name (letters, digits, inner '-')");
	std::string id = get_string(e, "device_id", w, "", 32);
	if (id.empty())
	{
		// The last two bytes are i + 1, high byte first: devices[0] ends 00 01 and devices[299]
		// ends 01 2c.
		d.device_id = Id8{{0x00, 0x1d, 0xc1, 0xff, 0xfe, 0x00, uint8_t((i + 1) >> 8), uint8_t(i + 1)}};
	}
	else
	{
		d.device_id = hex_array<8>(w + ".device_id", id);
	}
	d.process_id = uint16_t(get_uint(e, "process_id", w, 0, 0xFFFF));
	// 17 characters leave room for "_" and 16 hex digits.
	d.manufacturer_id = id8_text(w + ".manufacturer", get_string(e, "manufacturer", w, "", 17));
	d.model_id = id8_text(w + ".model_id", get_string(e, "model_id", w, "", 17));
	d.model_name = get_string(e, "model", w, "", kMaxModelLength);
	if (d.model_name.empty())
		d.model_name = get_bytes(e, "model_hex", w, kMaxModelLength);
	if (const json *a = member(e, "addresses"))
	{
		if (!a->is_array() || a->empty() || a->size() > 2)
			fail(w + ".addresses", "one or two IPv4 addresses");
		for (const json &x : *a)
		{
			if (!x.is_string())
				fail(w + ".addresses", "IPv4 addresses as text");
			d.addresses.push_back(parse_ipv4(w + ".addresses", x.get<std::string>()));
		}
	}
	else
	{
		std::string text = get_string(e, "address", w, "", 15);
		// Without an address: 192.0.2.10 onwards while that range lasts,
		// then 198.18.x.y, so that large scenarios never share an address.
		if (text.empty() && i < 245)
			d.addresses.push_back(Ipv4{{192, 0, 2, uint8_t(10 + i)}});
		else if (text.empty())
			d.addresses.push_back(Ipv4{{198, 18, uint8_t((i + 1) >> 8), uint8_t(i + 1)}});
		else
			d.addresses.push_back(parse_ipv4(w + ".address", text));
	}
	if (const json *r = member(e, "rates"))
	{
		if (!r->is_array() || r->empty())
			fail(w + ".rates", "a list of sample rates");
		for (const json &x : *r)
		{
			if (!x.is_number_unsigned() || x.get<uint64_t>() == 0 || x.get<uint64_t>() > 0xFFFFFFFF)
				fail(w + ".rates", "sample rates in Hz");
			d.rates.push_back(x.get<uint32_t>());
		}
	}
	else
	{
		d.rates = {44100, 48000, 88200, 96000, 176400, 192000};
	}
	// The default of 48000 must be one of the rates, so a rates list without 48000 needs its own
	// sample_rate.
	d.sample_rate = uint32_t(get_uint(e, "sample_rate", w, 48000, 0xFFFFFFFF));
	if (std::find(d.rates.begin(), d.rates.end(), d.sample_rate) == d.rates.end())
		fail(w + ".sample_rate", "not one of its rates");
	d.sync_to_external = get_bool(e, "sync_to_external", w, false);
	d.preferred = get_bool(e, "preferred", w, false);
	d.external_sync_state = uint16_t(get_uint(e, "external_sync_state", w, 3, 0xFFFF));
	std::string clock = get_string(e, "clock_id", w, "", 32);
	if (clock.empty())
		std::copy(d.device_id.begin() + 2, d.device_id.end(), d.clock_id.begin());
	else
		d.clock_id = hex_array<6>(w + ".clock_id", clock);
	if (const json *v = member(e, "body_versions"))
	{
		check_object(*v, w + ".body_versions");
		std::string vw = w + ".body_versions";
		// Each version defaults to the value the device already holds.
		d.versions.srate = uint16_t(get_uint(*v, "srate", vw, d.versions.srate, 0xFFFF));
		d.versions.clocking = uint16_t(get_uint(*v, "clocking", vw, d.versions.clocking, 0xFFFF));
		d.versions.interface = uint16_t(get_uint(*v, "interface", vw, d.versions.interface, 0xFFFF));
		d.versions.manf_versions = uint16_t(get_uint(*v, "manf_versions", vw, d.versions.manf_versions, 0xFFFF));
	}
	d.answer = parse_answer(w, e, d.answer_status);
	d.lose_statuses = uint32_t(get_uint(e, "lose_statuses", w, 0, 0xFFFF));
	d.online = get_bool(e, "online", w, true);
	d.advertise = get_bool(e, "advertise", w, true);
	d.cmc_port = uint16_t(get_uint(e, "cmc_port", w, 8800, 0xFFFF));
	d.arc_port = uint16_t(get_uint(e, "arc_port", w, 4440, 0xFFFF));
	d.channels = uint32_t(get_uint(e, "channels", w, 0, 0xFFFFFFFF));
	d.clock_domain = get_string(e, "clock_domain", w, "", kMaxDomainLength);
}

// "throwaway_adverts": {"count": N, "prefix": "Junk-"}: N devices named
// prefix and a number, advertised only. Each has a host name, an address
// (198.19.x.y) and a device id of its own.
void read_throwaway_adverts(const json &root, Scenario &sc)
{
	const json *t = member(root, "throwaway_adverts");
	if (!t)
		return;
	const std::string w = "throwaway_adverts";
	check_object(*t, w);
	const uint64_t count = get_uint(*t, "count", w, 0, kMaxThrowawayAdverts);
	// A prefix of at most 27 characters leaves room for up to four digits, as 4096 has, within the
	// 31 of a name.
	const std::string prefix = get_string(*t, "prefix", w, "Throwaway-", kMaxNameLength - 4);
	if (prefix.empty() ||
		!std::all_of(prefix.begin(), prefix.end(), [](char c) { return std::isalnum((unsigned char)c) || c == '-'; }) ||
		prefix.front() == '-')
		fail(w + ".prefix", "letters, digits and '-', not first");
	for (uint64_t i = 0; i < count; i++)
	{
		Device d;
		// The numbers differ, so throwaway names never clash with each other; only the server's
		// devices are checked, case-insensitively.
		d.name = prefix + std::to_string(i + 1);
		d.host = d.name;
		// As with devices, the last two bytes are i + 1 high byte first; the address follows the
		// same rule, so Throwaway-256 gets 198.19.1.0.
		d.device_id = Id8{{0x02, 0x00, 0x5e, 0xff, 0xfe, 0xaa, uint8_t((i + 1) >> 8), uint8_t(i + 1)}};
		d.addresses.push_back(Ipv4{{198, 19, uint8_t((i + 1) >> 8), uint8_t(i + 1)}});
		for (const auto &o : sc.devices)
			if (same_name(o.name, d.name))
				fail(w, "\"" + d.name + "\" is also a device of the server");
		sc.advert_only.push_back(d);
	}
}

const Device *find_device(const Scenario &sc, const std::string &name)
{
	// Names match case-insensitively; the pointer points into sc.devices and is only held while
	// that list stays unchanged.
	for (const auto &d : sc.devices)
		if (same_name(d.name, name))
			return &d;
	return nullptr;
}

// A flood's devices (each must accept both of its rates), changes a second
// and duration.
void read_flood(const json &e, const std::string &w, const Scenario &sc, TimelineEvent &ev)
{
	Flood &f = ev.flood;
	if (const json *list = member(e, "devices"))
	{
		if (!list->is_array() || list->empty())
			fail(w + ".devices", "a list of device names");
		for (const json &n : *list)
		{
			if (!n.is_string() || !find_device(sc, n.get<std::string>()))
				fail(w + ".devices", "no device named " + n.dump());
			f.devices.push_back(n.get<std::string>());
		}
	}
	// per_second defaults to the Flood's own value, bounded by kMaxFloodPerSecond.
	f.per_second = uint32_t(get_uint(e, "per_second", w, f.per_second, kMaxFloodPerSecond));
	if (f.per_second == 0)
		fail(w + ".per_second", "at least 1");
	// read_event reads duration_ms before it calls here, so the check sees the event's value.
	if (ev.duration_ms == 0)
		fail(w + ".duration_ms", "a flood needs a duration");
	if (const json *r = member(e, "sample_rates"))
	{
		auto rate = [](const json &x) {
			return x.is_number_unsigned() && x.get<uint64_t>() > 0 && x.get<uint64_t>() <= 0xFFFFFFFF;
		};
		if (!r->is_array() || r->size() != 2 || !rate((*r)[0]) || !rate((*r)[1]) || (*r)[0] == (*r)[1])
			fail(w + ".sample_rates", "two different sample rates in Hz");
		// Without "sample_rates" the Flood's default pair is checked below.
		f.sample_rates = {{(*r)[0].get<uint32_t>(), (*r)[1].get<uint32_t>()}};
	}
	for (const auto &d : sc.devices)
	{
		// With no devices listed the flood covers every device, so every device must accept both
		// rates.
		if (!f.devices.empty() && std::none_of(f.devices.begin(), f.devices.end(), [&](const std::string &n) {
				return same_name(n, d.name);
			}))
			continue;
		for (uint32_t rate : f.sample_rates)
			if (std::find(d.rates.begin(), d.rates.end(), rate) == d.rates.end())
				fail(w + ".sample_rates", std::to_string(rate) + " is not one of the rates of \"" + d.name + "\"");
	}
}

void read_event(const json &e, size_t i, Scenario &sc)
{
	std::string w = "timeline[" + std::to_string(i) + "]";
	check_object(e, w);
	TimelineEvent ev;
	// at_ms defaults to 0, the start of the run.
	ev.at_ms = uint32_t(get_uint(e, "at_ms", w, 0, 0xFFFFFFFF));
	ev.action = get_string(e, "action", w, "", 32);
	static const char *const actions[] = {"set", "leave", "join", "pause", "vanish", "restart", "malformed", "flood",
		"manager_status", "manager_options", "device_name", "dns_domain", "networks"};
	if (std::find(std::begin(actions), std::end(actions), ev.action) == std::end(actions))
		fail(w + ".action",
			"\"" + ev.action +
				"\" is not one of set, leave, join, pause, vanish, restart, malformed, flood, manager_status, "
				"manager_options, device_name, dns_domain, networks");
	if (ev.action == "set" || ev.action == "leave" || ev.action == "join")
	{
		// Only these three actions name a device, and it must be one of the server's devices read
		// above.
		ev.device = get_string(e, "device", w, "", 31);
		if (!find_device(sc, ev.device))
			fail(w + ".device", "no device named \"" + ev.device + "\"");
	}
	// service is read for every action and defaults to "conmon".
	ev.service = get_string(e, "service", w, "conmon", 8);
	if (ev.service != "conmon" && ev.service != "manager")
		fail(w + ".service", "\"conmon\" or \"manager\"");
	ev.duration_ms = uint32_t(get_uint(e, "duration_ms", w, 0, 0xFFFFFFFF));
	if (ev.action == "set")
	{
		// Each has_ flag marks a field the event changes; absent fields keep the device's value.
		if (member(e, "sample_rate"))
		{
			ev.has_rate = true;
			ev.sample_rate = uint32_t(get_uint(e, "sample_rate", w, 0, 0xFFFFFFFF));
		}
		if (member(e, "preferred"))
		{
			ev.has_preferred = true;
			ev.preferred = get_bool(e, "preferred", w, false);
		}
		if (member(e, "sync_to_external"))
		{
			ev.has_sync = true;
			ev.sync_to_external = get_bool(e, "sync_to_external", w, false);
		}
		if (member(e, "external_sync_state"))
		{
			ev.has_ext_state = true;
			ev.external_sync_state = uint16_t(get_uint(e, "external_sync_state", w, 0, 0xFFFF));
		}
		if (member(e, "answer"))
		{
			ev.has_answer = true;
			ev.answer = parse_answer(w, e, ev.answer_status);
		}
		if (member(e, "clock_domain"))
		{
			ev.has_domain = true;
			ev.clock_domain = get_string(e, "clock_domain", w, "", kMaxDomainLength);
		}
		if (!ev.has_rate && !ev.has_preferred && !ev.has_sync && !ev.has_ext_state && !ev.has_answer && !ev.has_domain)
			fail(w, "\"set\" changes nothing");
	}
	if (ev.action == "flood")
		read_flood(e, w, sc, ev);
	if (ev.action == "malformed")
	{
		ev.malformed = get_string(e, "kind", w, "", 32);
		// Besides the kinds of kMalformedKinds, "mixed" and "hex" are accepted.
		if (std::find(kMalformedKinds.begin(), kMalformedKinds.end(), ev.malformed) == kMalformedKinds.end() &&
			ev.malformed != "mixed" && ev.malformed != "hex")
			fail(w + ".kind",
				"one of short, bad_version, bad_length, bad_opcode, bad_status, "
				"truncated_event, mixed, hex");
		ev.count = uint32_t(get_uint(e, "count", w, 1, kMaxMalformedCount));
		if (ev.count == 0)
			fail(w + ".count", "at least 1");
		if (ev.malformed == "hex")
		{
			// The text limit of 2 * 6940 digits allows at most 6940 bytes.
			ev.bytes = parse_hex(w + ".hex", get_string(e, "hex", w, "", 2 * 6940), 0);
			if (ev.bytes.empty())
				fail(w + ".hex", "required");
		}
	}
	if (ev.action == "manager_status")
		ev.manager_status = uint16_t(get_uint(e, "status", w, 1, 0xFFFF));
	if (ev.action == "manager_options")
	{
		const json *list = member(e, "interfaces");
		if (!list)
			fail(w + ".interfaces", "required");
		ev.manager_interfaces = read_manager_interfaces(*list, w + ".interfaces");
	}
	// Both actions keep their name in ev.text, with the same limits as the server's device_name
	// and dns_domain.
	if (ev.action == "device_name")
		ev.text = get_string(e, "name", w, "", 31);
	if (ev.action == "dns_domain")
		ev.text = get_string(e, "name", w, "", 255);
	if (ev.action == "networks")
		read_networks(e, w + ".networks", ev.network_interfaces, ev.network_indexes);
	// Events go in file order here and are sorted once the whole timeline is read.
	sc.timeline.push_back(ev);
}

} // namespace

const std::array<const char *, 6> kMalformedKinds = {
	{"short", "bad_version", "bad_length", "bad_opcode", "bad_status", "truncated_event"}};

// Compares byte by byte with ASCII case folding: "Mixer" equals "MIXER", while names of different
// lengths never match.
bool same_name(const std::string &a, const std::string &b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); i++)
		if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
			return false;
	return true;
}

std::string hex_bytes(const uint8_t *data, size_t len)
{
	// Two lowercase digits per byte: {0x0a, 0xff} gives "0aff", and no bytes give empty text.
	static const char digits[] = "0123456789abcdef";
	std::string s;
	s.reserve(len * 2);
	for (size_t i = 0; i < len; i++)
	{
		s += digits[data[i] >> 4];
		s += digits[data[i] & 15];
	}
	return s;
}

std::string ipv4_text(const Ipv4 &a)
{
	// INET_ADDRSTRLEN has room for the longest dotted address and its NUL.
	char buf[INET_ADDRSTRLEN];
	inet_ntop(AF_INET, a.data(), buf, sizeof buf);
	return buf;
}

Scenario load_scenario_text(const std::string &text)
{
	json root;
	try
	{
		// Syntax errors and value errors both come out as ScenarioError, with different prefixes.
		root = json::parse(text);
	}
	catch (const json::exception &e)
	{
		throw ScenarioError(std::string("not valid JSON: ") + e.what());
	}
	try
	{
		check_object(root, "scenario");
		Scenario sc;
		sc.name = get_string(root, "name", "scenario", "", 64);
		sc.description = get_string(root, "description", "scenario", "", 200);
		read_server(root, sc);
		read_manager(root, sc);
		const json *devs = member(root, "devices");
		if (devs)
		{
			if (!devs->is_array())
				fail("devices", "must be a list");
			for (size_t i = 0; i < devs->size(); i++)
			{
				Device d;
				read_device((*devs)[i], i, d);
				// Each device is checked against those before it, both by name
				// (case-insensitively) and by device_id.
				for (const auto &o : sc.devices)
				{
					if (same_name(o.name, d.name))
						fail("device \"" + d.name + "\"", "name used twice");
					if (o.device_id == d.device_id)
						fail("device \"" + d.name + "\"", "device_id used twice");
				}
				sc.devices.push_back(d);
			}
		}
		// After the devices, since throwaway names must not repeat a device's name.
		read_throwaway_adverts(root, sc);
		sc.leader = get_string(root, "leader", "scenario", "", 31);
		sc.answer_delay_ms =
			uint32_t(get_uint(root, "answer_delay_ms", "scenario", sc.answer_delay_ms, kMaxAnswerDelayMs));
		// After the devices, so the leader can be looked up among them.
		if (!sc.leader.empty() && !find_device(sc, sc.leader))
			fail("leader", "no device named \"" + sc.leader + "\"");
		if (const json *tl = member(root, "timeline"))
		{
			if (!tl->is_array())
				fail("timeline", "must be a list");
			for (size_t i = 0; i < tl->size(); i++)
				read_event((*tl)[i], i, sc);
			// Stable, so events with the same at_ms keep their order in the file.
			std::stable_sort(sc.timeline.begin(), sc.timeline.end(),
				[](const TimelineEvent &a, const TimelineEvent &b) { return a.at_ms < b.at_ms; });
		}
		return sc;
	}
	catch (const json::exception &e)
	{
		throw ScenarioError(std::string("unexpected value: ") + e.what());
	}
}

Scenario load_scenario_file(const std::string &path)
{
	std::ifstream in(path);
	// A path that cannot be opened fails the same way as bad content, with a ScenarioError.
	if (!in)
		throw ScenarioError("cannot read " + path);
	std::stringstream ss;
	ss << in.rdbuf();
	return load_scenario_text(ss.str());
}

} // namespace quensim
