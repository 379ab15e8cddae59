/*
 * Simulates a conmon local server for the clients that reach this host. receive() reads and checks
 * each datagram's head, writes what happened into a record line, and hands the request to the
 * handler for its opcode. Sessions are kept per peer and hold registrations, subscriptions and the
 * set of devices whose full status was already sent. Send Message requests are judged at once by
 * check_control, and acted on by answer_later, now or after the scenario's delay; epoch_ lets
 * timers see that forget_clients ran meanwhile. The world's device events call
 * device_online/device_offline, which push subscription changes and status messages to the
 * sessions that asked for them.
 */
#include "conmon_server.h"

#include "status_bodies.h"

#include "conmon/messages/conmon_channel_type.h"
#include "conmon/messages/conmon_clocking.h"
#include "conmon/messages/conmon_local_channel_message.h"
#include "conmon/messages/conmon_local_connect.h"
#include "conmon/messages/conmon_local_device_name.h"
#include "conmon/messages/conmon_local_register.h"
#include "conmon/messages/conmon_local_send_message.h"
#include "conmon/messages/conmon_local_status.h"
#include "conmon/messages/conmon_local_subscribe.h"
#include "conmon/messages/conmon_local_validate.h"
#include "conmon/messages/conmon_message_head.h"
#include "conmon/messages/conmon_srate.h"
#include "conmon/messages/conmon_status_body.h"
#include "conmon/messages/conmon_subscription.h"
#include "conmon/messages/conmon_vendor_id.h"

#include <algorithm>
#include "net.h"
#include <cstring>

namespace quensim {

using nlohmann::json;

namespace {

// Cap on how long a Timeout answer waits: one hour, 3,600,000 ms.
const uint64_t kMaxResponseTimeoutMs = 3600 * 1000;

// Lowers ASCII letters only; bytes 0x80 and up stay as they are. Named subscriptions and
// status_sent hold names in this form, so device names match without regard to ASCII case.
std::string lower(const std::string &s)
{
	std::string r = s;
	for (auto &c : r)
		if (c >= 'A' && c <= 'Z')
			c = char(c - 'A' + 'a');
	return r;
}

std::string status_text(uint16_t status)
{
	const char *n = conmon_local_status_name(status);
	// Falls back to the number in the masked status bits when the library has no name for it.
	return n ? n : std::to_string(status & CONMON_LOCAL_STATUS_MASK);
}

// CLEAR_REMOTE is named here before the library lookup. Unknown opcodes print as four hex digits,
// e.g. 0x0777; "0x" plus four digits plus the terminator fits buf[8].
std::string opcode_text(uint16_t opcode)
{
	if (opcode == CONMON_LOCAL_OPCODE_CLEAR_REMOTE)
		return "CLEAR_REMOTE";
	const char *n = conmon_local_opcode_name(opcode);
	if (n)
		return n;
	char buf[8];
	std::snprintf(buf, sizeof buf, "0x%04x", opcode);
	return buf;
}

std::string hex16(uint16_t v)
{
	char buf[8];
	std::snprintf(buf, sizeof buf, "0x%04x", v);
	return buf;
}

// JSON view of the conmon message carried inside a Send Message request; device and vendor ids
// show as 8-byte hex.
json describe_head(const conmon_message_head &h)
{
	return json{{"first_word", h.first_word}, {"length", h.length}, {"seqnum", h.seqnum},
		{"process_id", h.source.process_id}, {"device_id", hex_bytes(h.source.device_id.data, 8)},
		{"vendor_id", hex_bytes(h.vendor_id.data, 8)}};
}

} // namespace

// Decodes a status body for the record line. The version and type must be readable, or only an
// error is returned. Bytes 4..7 form a big-endian parameter, e.g. 00 00 BB 80 gives 48000. Only
// sample-rate and clocking control bodies get their fields, and only when their reader succeeds.
json describe_body(const uint8_t *body, size_t len)
{
	json j;
	uint16_t version = 0, type = 0;
	if (status_body_version(body, len, &version) != AUD_SUCCESS || status_body_type(body, len, &type) != AUD_SUCCESS)
	{
		j["error"] = "shorter than a body head";
		return j;
	}
	j["version"] = hex16(version);
	j["type"] = type;
	const char *name = status_body_type_name(type);
	if (name)
		j["type_name"] = name;
	if (len >= 8)
		j["parameter"] = (uint32_t(body[4]) << 24) | (uint32_t(body[5]) << 16) | (uint32_t(body[6]) << 8) | body[7];
	if (type == SRATE_CONTROL)
	{
		uint32_t flags = 0, rate = 0;
		if (srate_control_body_read(body, len, &flags, &rate) == AUD_SUCCESS)
		{
			j["flags"] = flags;
			j["rate"] = rate;
		}
	}
	else if (type == CLOCKING_CONTROL)
	{
		clocking_control_fields f{};
		if (clocking_control_body_read(body, len, &f) == AUD_SUCCESS)
		{
			j["flags"] = f.flags;
			j["sync_to_external"] = f.sync_to_external;
			j["preferred"] = f.preferred;
		}
	}
	return j;
}

// config_ starts from the scenario's server settings; the setters below change config_ and tell
// the connected clients.
ConmonServer::ConmonServer(Host &host, World &world, Recorder *recorder)
	: host_(host), world_(world), recorder_(recorder), config_(world.scenario().server)
{}

// Names are turned into interface indexes first, in order, then the explicit indexes are appended.
// An index of 0 (an unknown name) and anything past CONMON_MAX_NETWORKS are dropped without a
// word, except that unknown names are logged.
conmon_networks ConmonServer::lookup_networks(
	Host &host, const std::vector<std::string> &names, const std::vector<uint32_t> &indexes)
{
	conmon_networks nets{};
	auto add = [&nets](uint32_t index) {
		if (index != 0 && nets.count < CONMON_MAX_NETWORKS)
			nets.networks[nets.count++].interface_index = index;
	};
	for (const auto &name : names)
	{
		unsigned index = if_nametoindex(name.c_str());
		if (index == 0)
			host.log("conmon: no interface \"" + name + "\" here, left out of the interface records");
		add(index);
	}
	for (uint32_t index : indexes)
		add(index);
	return nets;
}

// Interfaces are looked up here rather than in the constructor, so Connect responses carry
// networks_ only once start has run.
void ConmonServer::start()
{
	networks_ = lookup_networks(host_, config_.network_interfaces, config_.network_indexes);
}

// Reaches every connected session, whether or not it registered for anything.
void ConmonServer::send_to_all(const uint8_t *data, size_t len)
{
	for (auto &entry : sessions_)
		send_to(entry.first, data, len);
}

// The event carries seqnum 0. If the build fails, config_ still holds the new name but no client
// is told.
void ConmonServer::set_device_name(const std::string &name)
{
	config_.device_name = name;
	uint8_t buf[CONMON_LOCAL_HEAD_SIZE + CONMON_NAME_SIZE];
	size_t len = 0;
	if (conmon_local_build_device_name(buf, sizeof buf, config_.version, 0, CONMON_LOCAL_OPCODE_DEVICE_NAME_CHANGED,
			CONMON_LOCAL_STATUS_EVENT, name.c_str(), &len) == AUD_SUCCESS)
		send_to_all(buf, len);
}

void ConmonServer::set_dns_domain(const std::string &name)
{
	config_.dns_domain = name;
	uint8_t buf[CONMON_LOCAL_HEAD_SIZE + CONMON_DNS_DOMAIN_NAME_SIZE];
	size_t len = 0;
	if (conmon_local_build_dns_domain_name_changed(buf, sizeof buf, config_.version, name.c_str(), &len) == AUD_SUCCESS)
		send_to_all(buf, len);
}

void ConmonServer::set_networks(const std::vector<std::string> &names, const std::vector<uint32_t> &indexes)
{
	networks_ = lookup_networks(host_, names, indexes);
	// 16 head bytes plus one record of the older size for each possible network.
	uint8_t buf[16 + CONMON_MAX_NETWORKS * CONMON_NETWORK_OLD_RECORD_SIZE];
	size_t len = 0;
	if (conmon_local_build_networks_changed(buf, sizeof buf, config_.version, &networks_, &len) == AUD_SUCCESS)
		send_to_all(buf, len);
}

// nullptr for a peer that never connected or has disconnected.
ConmonServer::Session *ConmonServer::session(const Peer &peer)
{
	auto it = sessions_.find(peer);
	return it == sessions_.end() ? nullptr : &it->second;
}

void ConmonServer::send_to(const Peer &to, const uint8_t *data, size_t len)
{
	host_.send(Service::Conmon, to, data, len);
}

// A head-only reply echoing the request's seqnum and opcode. When the request wanted no response,
// only the status it would have carried is recorded.
void ConmonServer::answer(const Peer &to, const conmon_local_message_head &req, uint16_t status, json &rec)
{
	if (no_response_)
	{
		rec["answer"] = "none wanted (" + status_text(status) + ")";
		return;
	}
	uint8_t buf[CONMON_LOCAL_HEAD_SIZE];
	size_t len = 0;
	conmon_local_build_head_only(buf, sizeof buf, config_.version, req.seqnum, req.opcode, status, &len);
	send_to(to, buf, len);
	rec["answer"] = status_text(status);
}

// Every path fills rec, so each datagram, dropped or answered, leaves one record line.
void ConmonServer::receive(const Peer &from, const uint8_t *data, size_t len)
{
	RecordLine line(recorder_, host_.now_ms(), "conmon", from, data, len);
	json &rec = line.json();

	if (paused_)
	{
		rec["dropped"] = "paused";
		return;
	}
	// Without a readable head there is no seqnum to echo, so nothing is sent back.
	conmon_local_message_head h{};
	if (conmon_local_message_head_read(data, len, &h) != AUD_SUCCESS)
	{
		rec["valid"] = status_text(CONMON_LOCAL_STATUS_INVALID_SIZE);
		rec["dropped"] = "too short to answer";
		return;
	}
	rec["version"] = hex16(h.version);
	rec["length"] = h.length;
	rec["seqnum"] = h.seqnum;
	rec["opcode"] = h.opcode;
	rec["opcode_name"] = opcode_text(h.opcode);
	rec["status"] = hex16(h.status);

	const uint16_t kind = h.status & CONMON_LOCAL_STATUS_MASK;
	// Validation runs before the kind check so that dropped responses and events are recorded with
	// their verdict too.
	const uint16_t verdict = conmon_local_message_validate(data, len);
	rec["valid"] = verdict == 0 ? std::string("valid") : status_text(verdict);
	if (kind != CONMON_LOCAL_STATUS_REQUEST)
	{
		// Responses and events are not for a server; answering them could
		// start an endless exchange.
		rec["dropped"] = "not a request";
		return;
	}
	// A request that wants no response gets none, whatever happens to it.
	no_response_ = (h.status & CONMON_LOCAL_STATUS_FLAGS_NO_RESPONSE) == CONMON_LOCAL_STATUS_FLAGS_NO_RESPONSE &&
		(config_.flags & CONMON_LOCAL_SERVER_FLAG_NO_RESPONSE);
	// Clears no_response_ on every return from receive, so the next datagram and any later timer
	// start from false. answer_later captures the flag while it is still set.
	struct Reset
	{
		bool &flag;
		~Reset() { flag = false; }
	} reset{no_response_};
	auto reply = [&](uint16_t status) { answer(from, h, status, rec); };

	// An invalid request gets its verdict back as the status, except Disconnect and Clear Remote,
	// which never get an answer.
	if (verdict != 0)
	{
		if (h.opcode != CONMON_LOCAL_OPCODE_DISCONNECT && h.opcode != CONMON_LOCAL_OPCODE_CLEAR_REMOTE)
			reply(verdict);
		return;
	}

	// Connect comes before the session lookup because it is what creates the session.
	if (h.opcode == CONMON_LOCAL_OPCODE_CONNECT)
	{
		on_connect(from, data, len, h, rec);
		return;
	}
	Session *s = session(from);
	switch (h.opcode)
	{
	// Removes the session if there is one; no answer either way.
	case CONMON_LOCAL_OPCODE_DISCONNECT:
		if (s)
			sessions_.erase(from);
		rec["answer"] = "none";
		return;
	// Drops remote registrations for channel types from 1 up and every subscription, including
	// type 0. Emptying status_sent means that registering again resends full status. Local
	// registrations stay.
	case CONMON_LOCAL_OPCODE_CLEAR_REMOTE:
		if (s)
		{
			for (int t = 1; t < CONMON_NUM_CHANNEL_TYPES; t++)
			{
				s->registered[t][CONMON_SOURCE_REMOTE] = false;
				s->global[t] = false;
				s->named[t].clear();
			}
			s->global[0] = false;
			s->named[0].clear();
			s->status_sent.clear();
		}
		rec["answer"] = "none";
		return;
	default: break;
	}
	// Any other opcode from a peer without a session gets INVALID_STATE.
	if (!s)
	{
		// Only a connected client may ask anything but Connect.
		reply(CONMON_LOCAL_STATUS_INVALID_STATE);
		return;
	}
	switch (h.opcode)
	{
	case CONMON_LOCAL_OPCODE_NULL: reply(CONMON_LOCAL_STATUS_RESPONSE); break;
	case CONMON_LOCAL_OPCODE_REGISTER:
	case CONMON_LOCAL_OPCODE_DEREGISTER:
		// The Response goes out before the status messages, so the client sees its registration
		// confirmed first.
		on_register(*s, data, len, h, rec);
		reply(CONMON_LOCAL_STATUS_RESPONSE);
		send_initial_status(*s);
		break;
	case CONMON_LOCAL_OPCODE_SUBSCRIBE:
	case CONMON_LOCAL_OPCODE_UNSUBSCRIBE:
		// on_subscribe sends its own answer, plain or with subscription records.
		on_subscribe(*s, data, len, h, rec);
		send_initial_status(*s);
		break;
	case CONMON_LOCAL_OPCODE_SEND_MESSAGE: on_send_message(*s, data, len, h, rec); break;
	// Reached by valid opcodes with no case above.
	default:
		// Valid requests this server does not offer (Set Device Name, remote
		// control, metering, channel-form sends).
		reply(CONMON_LOCAL_STATUS_NOT_SUPPORTED);
		break;
	}
}

void ConmonServer::on_connect(
	const Peer &from, const uint8_t *data, size_t len, const conmon_local_message_head &h, json &rec)
{
	conmon_local_connect_request req{};
	if (conmon_local_read_connect_request(data, len, &req) != AUD_SUCCESS)
	{
		answer(from, h, CONMON_LOCAL_STATUS_INVALID_DATA, rec);
		return;
	}
	rec["request"] = {{"client_name", req.client_name}};
	if (req.has_timeout)
		rec["request"]["timeout"] = req.timeout;
	// A server older than 0x1400 cannot read the newer Connect: it says so in
	// its own version, and the client tries again in that version.
	if (config_.version < CONMON_LOCAL_VERSION_1400 && h.version >= CONMON_LOCAL_VERSION_1400)
	{
		answer(from, h, CONMON_LOCAL_STATUS_INVALID_SIZE, rec);
		return;
	}
	// The new session replaces any earlier one from the same peer, wiping its registrations and
	// subscriptions. Only the process id carries over.
	Session s;
	s.peer = from;
	s.name = req.client_name;
	std::memcpy(s.id.device_id.data, config_.device_id.data(), CONMON_DEVICE_ID_SIZE);
	// A client connecting again from the same port keeps its instance id.
	if (Session *old = session(from))
		s.id.process_id = old->id.process_id;
	else
		s.id.process_id = next_process_id_++;
	sessions_[from] = s;

	conmon_local_connect_response resp{};
	resp.server_flags = config_.flags;
	// snprintf truncates names longer than the fixed response fields.
	std::snprintf(resp.device_name, sizeof resp.device_name, "%s", config_.device_name.c_str());
	std::snprintf(resp.dns_domain_name, sizeof resp.dns_domain_name, "%s", config_.dns_domain.c_str());
	resp.instance_id = s.id;
	resp.additional[0] = config_.extra_a;
	resp.additional[1] = config_.extra_b;
	resp.networks = networks_;
	std::vector<uint8_t> buf(CONMON_LOCAL_MESSAGE_MAX);
	size_t out_len = 0;
	if (conmon_local_build_connect_response(buf.data(), buf.size(), config_.version, h.seqnum, &resp, &out_len) !=
		AUD_SUCCESS)
	{
		answer(from, h, CONMON_LOCAL_STATUS_INTERNAL_ERROR, rec);
		return;
	}
	// A Connect is answered with the full response built here, not a head-only one.
	if (no_response_)
		rec["answer"] = "none wanted (Response)";
	else
		send_to(from, buf.data(), out_len);
	if (!no_response_)
		rec["answer"] = "Response";
	rec["instance"] = {{"device_id", hex_bytes(s.id.device_id.data, 8)}, {"process_id", s.id.process_id}};
	host_.log("conmon: client \"" + s.name + "\" connected from " + from.text());
}

// A failed read or an out-of-range channel type or source changes nothing, yet receive still
// answers Response. Source indexes 0 and 1 are the only ones kept.
void ConmonServer::on_register(
	Session &s, const uint8_t *data, size_t len, const conmon_local_message_head &h, json &rec)
{
	(void)h;
	conmon_local_register_request req{};
	if (conmon_local_read_register_request(data, len, &req) != AUD_SUCCESS)
		return; // validation has checked the layout already
	rec["request"] = {{"register", req.do_register != 0}, {"channel_type", req.channel_type}, {"source", req.source},
		{"port", req.port}};
	if (req.channel_type < CONMON_NUM_CHANNEL_TYPES && req.source < 2)
		s.registered[req.channel_type][req.source] = req.do_register != 0;
}

// Names are stored lowered. Unsubscribing a name that was never subscribed is a no-op that still
// gets Response.
void ConmonServer::on_subscribe(
	Session &s, const uint8_t *data, size_t len, const conmon_local_message_head &h, json &rec)
{
	conmon_local_subscribe_request req{};
	if (conmon_local_read_subscribe_request(data, len, &req) != AUD_SUCCESS ||
		req.channel_type >= CONMON_NUM_CHANNEL_TYPES)
	{
		answer(s.peer, h, CONMON_LOCAL_STATUS_INVALID_DATA, rec);
		return;
	}
	const std::string name = req.device_name;
	rec["request"] = {{"subscribe", req.subscribe != 0}, {"channel_type", req.channel_type}, {"device_name", name},
		{"port", req.port}};
	const uint16_t t = req.channel_type;
	// An empty name means every device of that channel type.
	if (!req.subscribe)
	{
		if (name.empty())
			s.global[t] = false;
		else
			s.named[t].erase(lower(name));
		answer(s.peer, h, CONMON_LOCAL_STATUS_RESPONSE, rec);
		return;
	}
	if (name.empty())
		s.global[t] = true;
	else
		s.named[t].insert(lower(name));

	// Without subscription records the client gets a plain head-only Response.
	if (!config_.subscription_records)
	{
		answer(s.peer, h, CONMON_LOCAL_STATUS_RESPONSE, rec);
		return;
	}
	// The response lists the subscriptions it made, with the devices'
	// instance ids, so that the client can name the senders of plain
	// channel messages.
	std::vector<conmon_subscription> records;
	// An online device gets a record with its instance id and UNICAST status. A missing or offline
	// one is listed as UNRESOLVED under the given name.
	auto add_record = [&](const Device *d, const std::string &record_name) {
		conmon_subscription r{};
		r.mask =
			CONMON_SUBSCRIPTION_HAS_CHANNEL_TYPE | CONMON_SUBSCRIPTION_HAS_DEVICE_NAME | CONMON_SUBSCRIPTION_HAS_STATUS;
		r.channel_type = t;
		std::snprintf(r.device_name, sizeof r.device_name, "%s", record_name.c_str());
		if (d && d->online)
		{
			r.mask |= CONMON_SUBSCRIPTION_HAS_INSTANCE_ID;
			std::memcpy(r.instance_id.device_id.data, d->device_id.data(), 8);
			r.instance_id.process_id = d->process_id;
			r.status = CONMON_SUBSCRIPTION_STATUS_UNICAST;
		}
		else
		{
			r.status = CONMON_SUBSCRIPTION_STATUS_UNRESOLVED;
		}
		records.push_back(r);
	};
	// How many records fit in one message. A subscription to every device lists online devices up
	// to this count and leaves the rest out.
	const size_t max_records =
		(CONMON_LOCAL_MESSAGE_MAX - CONMON_SUBSCRIPTION_LIST_PREFIX) / CONMON_SUBSCRIPTION_RECORD_SIZE;
	if (name.empty())
	{
		for (const auto &d : world_.devices())
			if (d.online && records.size() < max_records)
				add_record(&d, d.name);
	}
	else
	{
		const Device *d = world_.find(name);
		// The record uses the device's own spelling when it is found, otherwise the name as the
		// client sent it.
		add_record(d, d ? d->name : name);
	}
	std::vector<uint8_t> buf(CONMON_LOCAL_MESSAGE_MAX);
	size_t out_len = 0;
	if (conmon_local_build_subscription_list(buf.data(), buf.size(), config_.version, h.seqnum,
			CONMON_LOCAL_OPCODE_SUBSCRIBE, 1, records.data(), uint16_t(records.size()), &out_len) != AUD_SUCCESS)
	{
		answer(s.peer, h, CONMON_LOCAL_STATUS_INTERNAL_ERROR, rec);
		return;
	}
	rec["records"] = records.size();
	if (no_response_)
	{
		rec["answer"] = "none wanted (Response)";
		return;
	}
	send_to(s.peer, buf.data(), out_len);
	rec["answer"] = "Response";
}

void ConmonServer::on_send_message(
	Session &s, const uint8_t *data, size_t len, const conmon_local_message_head &h, json &rec)
{
	conmon_local_send_message_request req{};
	if (conmon_local_read_send_message_request(data, len, &req) != AUD_SUCCESS)
	{
		answer(s.peer, h, CONMON_LOCAL_STATUS_INVALID_DATA, rec);
		return;
	}
	// The request is recorded in full before it is judged, so refused requests still show their
	// body.
	json r{{"channel_type", req.channel_type}};
	// Channel type 0 is the device-name form, which carries a name and a response timeout.
	if (req.channel_type == 0)
	{
		r["device"] = req.device_name;
		r["timeout_s"] = req.timeout_seconds;
		r["timeout_us"] = req.timeout_microseconds;
	}
	r["conmon"] = describe_head(req.head);
	// The body is decoded only under the platform vendor id; its hex is always recorded.
	if (conmon_vendor_id_is_platform(&req.head.vendor_id))
		r["body"] = describe_body(req.body, req.body_length);
	r["body_hex"] = hex_bytes(req.body, req.body_length);
	rec["request"] = r;

	if (req.channel_type != 0)
	{
		// Sending on a channel to an address is not offered here.
		answer(s.peer, h, CONMON_LOCAL_STATUS_NOT_SUPPORTED, rec);
		return;
	}
	Device *d = world_.find(req.device_name);
	if (!d || !d->online)
	{
		answer(s.peer, h, CONMON_LOCAL_STATUS_NOT_FOUND, rec);
		return;
	}
	// The scenario decides how the device reacts. None never answers and starts no timer.
	switch (d->answer)
	{
	case Answer::None: rec["answer"] = "none (device silent)"; return;
	case Answer::Timeout:
	{
		if (no_response_)
		{
			rec["answer"] = "none wanted (device times out)";
			return;
		}
		// The server gives up on the device once the caller's response
		// timeout has passed (at most an hour).
		uint64_t ms = uint64_t(req.timeout_seconds) * 1000 + req.timeout_microseconds / 1000;
		if (ms > kMaxResponseTimeoutMs)
			ms = kMaxResponseTimeoutMs;
		const Peer to = s.peer;
		const conmon_local_message_head head = h;
		const uint32_t epoch = epoch_;
		// The timer answers only if no forget_clients ran meanwhile and the client is still
		// connected. Its own json is discarded, since the request's record line was written
		// already.
		host_.after(ms, [this, to, head, epoch]() {
			if (epoch != epoch_ || !session(to))
				return;
			json late;
			answer(to, head, CONMON_LOCAL_STATUS_TIMEOUT, late);
		});
		rec["answer"] = "Timeout after " + std::to_string(ms) + " ms";
		return;
	}
	case Answer::Error:
	case Answer::Response: break;
	}
	// The device's answer is known now (it depends on the request and the
	// rates it accepts only), but the device acts on the message, answers
	// and sends the status it brings about once the message has crossed the
	// network.
	const DeviceReply reply = check_control(*d, req);
	rec["answer"] = no_response_ ? "none wanted (" + status_text(reply.status) + ")" : status_text(reply.status);
	if (world_.scenario().answer_delay_ms)
		rec["answer_delay_ms"] = world_.scenario().answer_delay_ms;
	answer_later(s.peer, h, *d, reply);
}

// The status starts as INVALID_DATA, which every early return below keeps unless it sets another.
// An Error device answers with its scenario status; a foreign vendor id gives NOT_SUPPORTED. A
// rate change to a rate the device lacks is refused, e.g. 96000 against rates {44100, 48000} gives
// INVALID_DATA. Body types with no case give NOT_SUPPORTED.
ConmonServer::DeviceReply ConmonServer::check_control(const Device &d, const conmon_local_send_message_request &req)
{
	DeviceReply reply;
	reply.status = CONMON_LOCAL_STATUS_INVALID_DATA;
	if (d.answer == Answer::Error)
	{
		reply.status = d.answer_status;
		return reply;
	}
	if (!conmon_vendor_id_is_platform(&req.head.vendor_id))
	{
		reply.status = CONMON_LOCAL_STATUS_NOT_SUPPORTED;
		return reply;
	}
	if (req.body_length < STATUS_BODY_HEAD_SIZE ||
		status_body_type(req.body, req.body_length, &reply.type) != AUD_SUCCESS)
		return reply;
	switch (reply.type)
	{
	case SRATE_CONTROL:
		if (srate_control_body_read(req.body, req.body_length, &reply.srate_flags, &reply.rate) != AUD_SUCCESS)
			return reply;
		if ((reply.srate_flags & SRATE_CONTROL_FLAG_RATE) &&
			std::find(d.rates.begin(), d.rates.end(), reply.rate) == d.rates.end())
			return reply;
		break;
	case CLOCKING_CONTROL:
		if (req.body_length < CLOCKING_CONTROL_BODY_SIZE ||
			clocking_control_body_read(req.body, req.body_length, &reply.clocking) != AUD_SUCCESS)
			return reply;
		break;
	case INTERFACE_REQUEST:
	case MANF_VERSIONS_REQUEST: break;
	default: reply.status = CONMON_LOCAL_STATUS_NOT_SUPPORTED; return reply;
	}
	reply.status = CONMON_LOCAL_STATUS_RESPONSE;
	return reply;
}

// Applies an accepted control and lists which status each device should now send. The controlled
// device is always first, which answer_later relies on to mark it as after_control.
std::vector<std::pair<Device *, uint16_t>> ConmonServer::apply_control(Device &d, const DeviceReply &reply)
{
	std::vector<std::pair<Device *, uint16_t>> status_of;
	if (reply.status != CONMON_LOCAL_STATUS_RESPONSE)
		return status_of;
	switch (reply.type)
	{
	case SRATE_CONTROL:
		if (reply.srate_flags & SRATE_CONTROL_FLAG_RATE)
			d.sample_rate = reply.rate;
		status_of.push_back({&d, SRATE_STATUS});
		break;
	case CLOCKING_CONTROL:
	{
		const clocking_control_fields &f = reply.clocking;
		// Each flag selects which field of the control body applies; an unflagged field leaves the
		// device unchanged.
		if (f.flags & CLOCKING_CONTROL_FLAG_SYNC_TO_EXTERNAL)
			d.sync_to_external = f.sync_to_external != 0;
		bool preferred_changed = false;
		if (f.flags & CLOCKING_CONTROL_FLAG_PREFERRED)
		{
			// Only a real change of the preferred setting runs an election; the devices elect
			// returns, other than d, then report clocking too.
			preferred_changed = d.preferred != (f.preferred != 0);
			d.preferred = f.preferred != 0;
		}
		status_of.push_back({&d, CLOCKING_STATUS});
		// A new preferred leader can move the clock leader: the devices
		// whose leader changed report their clocking too.
		if (preferred_changed)
			for (Device *other : world_.elect())
				if (other != &d)
					status_of.push_back({other, CLOCKING_STATUS});
		break;
	}
	case INTERFACE_REQUEST: status_of.push_back({&d, INTERFACE_STATUS}); break;
	case MANF_VERSIONS_REQUEST: status_of.push_back({&d, MANF_VERSIONS_STATUS}); break;
	default: break;
	}
	return status_of;
}

void ConmonServer::answer_later(
	const Peer &to, const conmon_local_message_head &req, Device &device, const DeviceReply &reply)
{
	// Copied now because receive's Reset clears no_response_ before a delayed act runs.
	const bool no_response = no_response_;
	Device *d = &device;
	auto act = [this, to, req, d, reply, no_response]() {
		// A device that left meanwhile never got the message.
		if (!d->online)
			return;
		const auto status_of = apply_control(*d, reply);
		json unrecorded; // the request's record line holds the answer already
		// The client may have disconnected while the message was in flight; its answer is then
		// dropped, but status still goes to the others.
		if (!no_response && session(to))
			answer(to, req, reply.status, unrecorded);
		// The device's own status goes to every client registered for
		// status from other devices; that of devices that now follow
		// another leader only to their subscribers.
		for (size_t i = 0; i < status_of.size(); i++)
			emit_status(*status_of[i].first, status_of[i].second, i == 0);
	};
	const uint32_t delay = world_.scenario().answer_delay_ms;
	// With no delay everything happens inside receive, before it returns.
	if (delay == 0)
	{
		act();
		return;
	}
	// The same delay for every answer: a device's answers leave in the
	// order its requests came, and those of different requests in flight
	// each wait on their own timer, not one behind the other.
	const uint32_t epoch = epoch_;
	host_.after(delay, [this, epoch, act]() {
		if (epoch == epoch_) // else the server restarted meanwhile
			act();
	});
}

// A session must have registered for remote status on the status channel. A status that follows a
// control then goes out regardless of subscriptions; other statuses need a global or matching
// named subscription.
bool ConmonServer::wants_status(const Session &s, const Device &d, bool after_control) const
{
	const int t = CONMON_CHANNEL_TYPE_STATUS;
	if (!s.registered[t][CONMON_SOURCE_REMOTE])
		return false;
	return after_control || s.global[t] || s.named[t].count(lower(d.name)) != 0;
}

void ConmonServer::send_device_message(Session &s, Device &d, const std::vector<uint8_t> &body)
{
	// An empty body means the device has no status of that type.
	if (body.empty())
		return;
	// A busy network loses datagrams: this one never arrives.
	if (d.lose_statuses > 0)
	{
		d.lose_statuses--;
		return;
	}
	conmon_message_head head{};
	// The seqnum belongs to the device, not the session: two sessions receiving the same status
	// get consecutive numbers.
	head.seqnum = ++d.seqnum;
	std::memcpy(head.source.device_id.data, d.device_id.data(), 8);
	head.source.process_id = d.process_id;
	std::memcpy(head.vendor_id.data, conmon_platform_vendor_id, CONMON_VENDOR_ID_SIZE);
	uint8_t message[CONMON_MESSAGE_HEAD_SIZE + CONMON_MESSAGE_BODY_MAX];
	size_t message_len = 0;
	if (conmon_message_build(message, sizeof message, &head, body.data(), body.size(), &message_len) != AUD_SUCCESS)
		return;
	uint8_t buf[CONMON_LOCAL_MESSAGE_MAX];
	size_t len = 0;
	aud_error err;
	// The plain channel form carries 0 where the name would be, leaving the client to know the
	// sender by the instance id in the conmon head.
	if (config_.named_channel_messages)
		err = conmon_local_build_named_channel_message(buf, sizeof buf, config_.version, CONMON_CHANNEL_TYPE_STATUS,
			CONMON_SOURCE_REMOTE, d.name.c_str(), message, message_len, &len);
	else
		err = conmon_local_build_channel_message(buf, sizeof buf, config_.version, CONMON_CHANNEL_TYPE_STATUS,
			CONMON_SOURCE_REMOTE, 0, message, message_len, &len);
	if (err == AUD_SUCCESS)
		send_to(s.peer, buf, len);
}

void ConmonServer::emit_status(Device &d, uint16_t type, bool after_control)
{
	if (!d.online)
		return;
	for (auto &entry : sessions_)
	{
		Session &s = entry.second;
		if (!wants_status(s, d, after_control))
			continue;
		// Type 0 means every type in kStatusTypes. Marking status_sent keeps send_initial_status
		// from sending the same set again.
		if (type == 0)
		{
			for (uint16_t t : kStatusTypes)
				send_device_message(s, d, build_status_body(d, t));
			s.status_sent.insert(lower(d.name));
		}
		else
		{
			send_device_message(s, d, build_status_body(d, type));
		}
	}
}

// Sends full status once per device per session, covering devices the session became interested in
// by its latest register or subscribe. Devices it was already sent are skipped.
void ConmonServer::send_initial_status(Session &s)
{
	for (auto &d : world_.devices())
	{
		if (!d.online || !wants_status(s, d) || s.status_sent.count(lower(d.name)))
			continue;
		for (uint16_t t : kStatusTypes)
			send_device_message(s, d, build_status_body(d, t));
		s.status_sent.insert(lower(d.name));
	}
}

void ConmonServer::clocking_changed(Device &device, bool after_control)
{
	// The election runs first, so the device's clocking status already reflects the new leader.
	std::vector<Device *> changed = world_.elect();
	emit_status(device, CLOCKING_STATUS, after_control);
	for (Device *d : changed)
		if (d != &device)
			emit_status(*d, CLOCKING_STATUS);
}

// Channel types start at 1, so type-0 subscriptions are never told of changes. A session gets one
// SUBSCRIPTIONS_CHANGED message, with seqnum 0, for each channel type it follows the device on.
void ConmonServer::send_subscription_change(const Device &d, bool online)
{
	if (!config_.subscription_records)
		return;
	for (auto &entry : sessions_)
	{
		Session &s = entry.second;
		for (uint16_t t = 1; t < CONMON_NUM_CHANNEL_TYPES; t++)
		{
			if (!s.global[t] && !s.named[t].count(lower(d.name)))
				continue;
			conmon_subscription r{};
			r.mask = CONMON_SUBSCRIPTION_HAS_CHANNEL_TYPE | CONMON_SUBSCRIPTION_HAS_DEVICE_NAME |
				CONMON_SUBSCRIPTION_HAS_STATUS;
			r.channel_type = t;
			std::snprintf(r.device_name, sizeof r.device_name, "%s", d.name.c_str());
			if (online)
			{
				r.mask |= CONMON_SUBSCRIPTION_HAS_INSTANCE_ID;
				std::memcpy(r.instance_id.device_id.data, d.device_id.data(), 8);
				r.instance_id.process_id = d.process_id;
				r.status = CONMON_SUBSCRIPTION_STATUS_UNICAST;
			}
			else
			{
				r.status = CONMON_SUBSCRIPTION_STATUS_UNRESOLVED;
			}
			uint8_t buf[CONMON_SUBSCRIPTION_LIST_PREFIX + CONMON_SUBSCRIPTION_RECORD_SIZE];
			size_t len = 0;
			if (conmon_local_build_subscription_list(buf, sizeof buf, config_.version, 0,
					CONMON_LOCAL_OPCODE_SUBSCRIPTIONS_CHANGED, 1, &r, 1, &len) == AUD_SUCCESS)
				send_to(s.peer, buf, len);
		}
	}
}

// The subscription change comes first so clients learn the instance id before the status messages
// that carry it.
void ConmonServer::device_online(Device &device)
{
	send_subscription_change(device, true);
	emit_status(device, 0);
	clocking_changed(device);
}

void ConmonServer::device_offline(Device &device)
{
	// Forgetting what was sent means a device that comes back gets its full status sent again.
	for (auto &entry : sessions_)
		entry.second.status_sent.erase(lower(device.name));
	send_subscription_change(device, false);
	// The others follow a new leader if it was the one that left.
	for (Device *d : world_.elect())
		emit_status(*d, CLOCKING_STATUS);
}

// Bumping the epoch makes every pending timer of the old sessions do nothing.
void ConmonServer::forget_clients()
{
	sessions_.clear();
	epoch_++;
}

// Builds test datagrams that break the protocol in one named way each. An unknown kind gives an
// empty vector.
std::vector<uint8_t> ConmonServer::malformed_datagram(const std::string &kind, const std::vector<uint8_t> &bytes)
{
	std::vector<uint8_t> msg;
	uint8_t buf[CONMON_LOCAL_MESSAGE_MAX];
	size_t len = 0;
	if (kind == "hex")
	{
		msg = bytes;
	}
	else if (kind == "short")
	{
		conmon_local_build_head_only(
			buf, sizeof buf, config_.version, 0, CONMON_LOCAL_OPCODE_NULL, CONMON_LOCAL_STATUS_RESPONSE, &len);
		// A valid head minus its last byte.
		msg.assign(buf, buf + len - 1);
	}
	else if (kind == "bad_version")
	{
		// A head claiming version 0x2000.
		conmon_local_build_head_only(
			buf, sizeof buf, 0x2000, 0, CONMON_LOCAL_OPCODE_NULL, CONMON_LOCAL_STATUS_RESPONSE, &len);
		msg.assign(buf, buf + len);
	}
	else if (kind == "bad_opcode")
	{
		// Opcode 0x0777 sent as an event.
		conmon_local_build_head_only(buf, sizeof buf, config_.version, 0, 0x0777, CONMON_LOCAL_STATUS_EVENT, &len);
		msg.assign(buf, buf + len);
	}
	else if (kind == "bad_status")
	{
		// A Networks Changed event relabelled as a Response.
		conmon_networks none{};
		conmon_local_build_networks_changed(buf, sizeof buf, config_.version, &none, &len);
		conmon_local_message_set_status(buf, len, CONMON_LOCAL_STATUS_RESPONSE);
		msg.assign(buf, buf + len);
	}
	else if (kind == "bad_length" || kind == "truncated_event")
	{
		// A status message of the first device, then spoiled: one byte more
		// than its length field says, or cut so that the carried message
		// runs past its end (length field adjusted to match).
		const Device *d = nullptr;
		// The loop keeps overwriting d, so it ends on the last online device of the world. With
		// none, the body is 16 zero bytes and the name is empty.
		for (const auto &dev : world_.devices())
			if (dev.online)
				d = &dev;
		uint8_t message[CONMON_MESSAGE_HEAD_SIZE + CONMON_MESSAGE_BODY_MAX];
		size_t message_len = 0;
		conmon_message_head head{};
		std::memcpy(head.vendor_id.data, conmon_platform_vendor_id, CONMON_VENDOR_ID_SIZE);
		std::vector<uint8_t> body = d ? build_status_body(*d, SRATE_STATUS) : std::vector<uint8_t>(16);
		if (d)
		{
			std::memcpy(head.source.device_id.data, d->device_id.data(), 8);
			head.source.process_id = d->process_id;
		}
		conmon_message_build(message, sizeof message, &head, body.data(), body.size(), &message_len);
		conmon_local_build_named_channel_message(buf, sizeof buf, config_.version, CONMON_CHANNEL_TYPE_STATUS,
			CONMON_SOURCE_REMOTE, d ? d->name.c_str() : "", message, message_len, &len);
		if (kind == "bad_length")
		{
			msg.assign(buf, buf + len);
			msg.push_back(0);
		}
		else
		{
			// Example: a 120-byte message becomes 116. The head's length field is rewritten to
			// 116, so the outer length agrees, but the carried message still claims bytes beyond
			// the end.
			len -= 4;
			conmon_local_message_head hh{};
			conmon_local_message_head_read(buf, sizeof buf, &hh);
			hh.length = uint16_t(len);
			conmon_local_message_head_write(buf, sizeof buf, &hh);
			msg.assign(buf, buf + len);
		}
	}
	return msg;
}

} // namespace quensim
