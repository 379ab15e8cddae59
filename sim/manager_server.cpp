/*
 * Simulates the configuration manager over DGCP2 datagrams. Connected clients are kept in
 * clients_, keyed by peer; each connect or disconnect rebuilds the state's process list from that
 * map and sends the system state to every client. A set-config request marks the state as changing
 * and stores the new interfaces as pending. After change_delay_ms a delayed call moves them to
 * current and sends the state to all clients, unless forget_clients has raised epoch_ or
 * set_status has ended the change first. set_status, set_options, malformed_datagram and
 * send_to_clients are the timeline's ways in.
 */
#include "manager_server.h"

#include "cmm/cmm_messages.h"
#include "cmm/dgcp2_status.h"

#include <cstring>

namespace quensim {

using nlohmann::json;

namespace {

std::string dgcp2_status_text(uint16_t status)
{
	// A status with no name ("?") is shown as its number.
	std::string n = dgcp2_status_name(status);
	return n == "?" ? std::to_string(status) : n;
}

// A wide interface name as 8-bit text for records (other characters as '?').
std::string narrow(const uint16_t *name)
{
	std::string s;
	// Stops at the first zero or after CMM_NAME_CHARS characters, whichever comes first.
	for (size_t i = 0; i < CMM_NAME_CHARS && name[i]; i++)
		s += name[i] < 128 ? char(name[i]) : '?';
	return s;
}

json describe_interfaces(const cmm_interface_list &list)
{
	json a = json::array();
	// The count is capped at CMM_MAX_OPTIONS, so a count read from a datagram never indexes beyond
	// entries.
	for (uint16_t i = 0; i < list.count && i < CMM_MAX_OPTIONS; i++)
		a.push_back({{"name", narrow(list.entries[i].name)}, {"mac", hex_bytes(list.entries[i].mac, CMM_MAC_SIZE)}});
	return a;
}

std::string mac_text(const uint8_t *mac)
{
	char buf[18];
	// 17 characters of "xx:" groups plus the terminator fill the 18 bytes.
	std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
	return buf;
}

cmm_interface_list options_list(const std::vector<ManagerInterface> &interfaces)
{
	cmm_interface_list list{};
	for (const auto &mi : interfaces)
	{
		// Each scenario interface is appended with CMM_MAX_OPTIONS as the list limit.
		cmm_interface e;
		cmm_interface_set(&e, mi.name.c_str(), mi.mac.data());
		cmm_interface_list_append(&list, &e, CMM_MAX_OPTIONS);
	}
	return list;
}

} // namespace

ManagerServer::ManagerServer(Host &host, World &world, Recorder *recorder)
	: host_(host), recorder_(recorder), config_(world.scenario().manager)
{
	options_ = options_list(config_.interfaces);
	state_.status = config_.status;
	std::snprintf(state_.device_name, sizeof state_.device_name, "%s", config_.device_name.c_str());
	// The current configuration always has its two roles; a role without an
	// interface is an entry that is not set.
	for (int index : {config_.primary, config_.secondary})
	{
		cmm_interface e{};
		if (index >= 0 && size_t(index) < config_.interfaces.size())
			cmm_interface_set(&e, config_.interfaces[index].name.c_str(), config_.interfaces[index].mac.data());
		cmm_interface_list_append(&state_.current, &e, CMM_MAX_CONFIG_INTERFACES);
	}
}

// The answer echoes the request's opcode, client port, client id and sequence number. If the body
// cannot be built, nothing is sent and rec gets no "answer".
void ManagerServer::respond(const Peer &to, const dgcp2_header &req, uint16_t status, Body body, json &rec)
{
	dgcp2_message m;
	dgcp2_message_init(&m, CMM_PROTOCOL_VERSION, req.opcode);
	dgcp2_message_set_client(&m, req.client_port, req.client_id);
	dgcp2_message_set_seqnum(&m, req.seqnum);
	dgcp2_message_set_status(&m, status);
	aud_error err = AUD_SUCCESS;
	if (body == Body::State)
	{
		err = cmm_message_write_system_state(&m, &state_);
	}
	else if (body == Body::Version)
	{
		cmm_server_version v{
			uint8_t(config_.version[0]), uint8_t(config_.version[1]), config_.version[2], config_.version[3]};
		err = cmm_message_write_connect_response(&m, &v);
	}
	if (err != AUD_SUCCESS)
	{
		host_.log("manager: cannot build a response body");
		return;
	}
	host_.send(Service::Manager, to, m.data, dgcp2_message_get_length(&m));
	rec["answer"] = dgcp2_status_text(status);
}

void ManagerServer::send_event(Client &c, uint16_t opcode)
{
	dgcp2_message m;
	dgcp2_message_init(&m, CMM_PROTOCOL_VERSION, opcode);
	dgcp2_message_set_client(&m, c.client_port, c.client_id);
	// Each client has its own event sequence, advanced on every event sent to it.
	dgcp2_message_set_seqnum(&m, c.next_seqnum++);
	dgcp2_message_set_status(&m, DGCP2_STATUS_EVENT);
	// OPTIONS carries the options list; every other opcode carries the system state.
	aud_error err = opcode == CMM_OPCODE_OPTIONS ? cmm_message_write_options(&m, &options_)
												 : cmm_message_write_system_state(&m, &state_);
	if (err == AUD_SUCCESS)
		host_.send(Service::Manager, c.peer, m.data, dgcp2_message_get_length(&m));
}

void ManagerServer::update_processes()
{
	// Rebuilt from scratch in map order, which is by peer, and cut off at CMM_MAX_PROCESSES.
	state_.process_count = 0;
	std::memset(state_.processes, 0, sizeof state_.processes);
	for (const auto &entry : clients_)
	{
		if (state_.process_count >= CMM_MAX_PROCESSES)
			break;
		cmm_process &p = state_.processes[state_.process_count++];
		std::snprintf(p.name, sizeof p.name, "%s", entry.second.name.c_str());
		p.pid = entry.second.pid;
		p.flag = entry.second.flag ? 1 : 0;
	}
}

void ManagerServer::broadcast_state()
{
	for (auto &entry : clients_)
		send_event(entry.second, CMM_OPCODE_SYSTEM_STATE);
}

void ManagerServer::receive(const Peer &from, const uint8_t *data, size_t len)
{
	RecordLine line(recorder_, host_.now_ms(), "manager", from, data, len);
	// Each return below leaves its outcome in rec: "dropped", or "answer" through respond.
	json &rec = line.json();

	if (paused_)
	{
		rec["dropped"] = "paused";
		return;
	}
	dgcp2_header h{};
	dgcp2_body body{};
	if (dgcp2_message_parse(data, len, &h, &body) != AUD_SUCCESS)
	{
		// Without a trustworthy header there is nobody to answer.
		rec["dropped"] = "malformed header";
		return;
	}
	rec["version"] = h.version;
	rec["seqnum"] = h.seqnum;
	rec["opcode"] = h.opcode;
	rec["status"] = h.status;
	rec["client_port"] = h.client_port;
	// Responses and events from clients are never answered.
	if (h.status != DGCP2_STATUS_REQUEST)
	{
		rec["dropped"] = "not a request";
		return;
	}
	if (h.version != CMM_PROTOCOL_VERSION)
	{
		// A wrong protocol version is answered with status 16 and no body.
		respond(from, h, 16, Body::Empty, rec);
		return;
	}
	auto it = clients_.find(from);
	// A null c means this peer has not connected.
	Client *c = it == clients_.end() ? nullptr : &it->second;
	switch (h.opcode)
	{
	case CMM_OPCODE_KEEPALIVE:
		respond(from, h, c ? DGCP2_STATUS_RESPONSE : DGCP2_STATUS_NOT_CONNECTED, Body::Empty, rec);
		return;
	case CMM_OPCODE_CONNECT:
	{
		Client n;
		char name[CMM_CLIENT_NAME_SIZE] = {};
		if (cmm_message_read_connect_request(&body, name, sizeof name, &n.pid, &n.flag) != AUD_SUCCESS)
		{
			respond(from, h, DGCP2_STATUS_INVALID_DATA, Body::Empty, rec);
			return;
		}
		rec["request"] = {{"name", name}, {"pid", n.pid}, {"flag", n.flag}};
		// A peer that is already connected may connect again even when the list is full; only new
		// peers are refused.
		if (!c && clients_.size() >= CMM_MAX_PROCESSES)
		{
			respond(from, h, DGCP2_STATUS_TOO_MANY_CLIENTS, Body::Empty, rec);
			return;
		}
		n.peer = from;
		n.name = name;
		n.client_port = h.client_port;
		std::memcpy(n.client_id, h.client_id, sizeof n.client_id);
		// The new record replaces any earlier one for the peer, so its event sequence restarts
		// from Client's default.
		clients_[from] = n;
		update_processes();
		respond(from, h, DGCP2_STATUS_RESPONSE, Body::Version, rec);
		// The client takes events only once connected: the response first.
		send_event(clients_[from], CMM_OPCODE_OPTIONS);
		// The new client is in clients_ by now, so it gets the options event followed by the
		// state.
		broadcast_state();
		host_.log("manager: client \"" + n.name + "\" connected from " + from.text());
		return;
	}
	case CMM_OPCODE_DISCONNECT:
		if (!c)
		{
			respond(from, h, DGCP2_STATUS_NOT_CONNECTED, Body::Empty, rec);
			return;
		}
		// Erased before the process list is rebuilt. The state broadcast then goes only to the
		// clients that remain.
		clients_.erase(it);
		update_processes();
		respond(from, h, DGCP2_STATUS_RESPONSE, Body::Empty, rec);
		broadcast_state();
		return;
	case CMM_OPCODE_SET_CONFIG:
		if (!c)
		{
			respond(from, h, DGCP2_STATUS_NOT_CONNECTED, Body::Empty, rec);
			return;
		}
		on_set_config(*c, h, body, rec);
		return;
	case CMM_OPCODE_OPTIONS:
	case CMM_OPCODE_SYSTEM_STATE:
		// Events of the manager, not requests to it.
		respond(from, h, DGCP2_STATUS_UNSUPPORTED_OPCODE, Body::Empty, rec);
		return;
	default: respond(from, h, DGCP2_STATUS_UNRECOGNISED_OPCODE, Body::Empty, rec); return;
	}
}

void ManagerServer::on_set_config(Client &c, const dgcp2_header &h, const dgcp2_body &body, json &rec)
{
	uint16_t flags = 0;
	cmm_interface_list wanted{};
	bool lock = false;
	if (cmm_message_read_set_config_request(&body, &flags, &wanted, &lock) != AUD_SUCCESS)
	{
		// Every answer from here on, refusals included, carries the current system state.
		respond(c.peer, h, DGCP2_STATUS_INVALID_DATA, Body::State, rec);
		return;
	}
	rec["request"] = {{"flags", flags}, {"interfaces", describe_interfaces(wanted)}, {"lock", lock}};
	// A non-zero refuse_status in the scenario refuses every set-config with that status.
	if (config_.refuse_status)
	{
		respond(c.peer, h, config_.refuse_status, Body::State, rec);
		return;
	}
	if (changing_)
	{
		// One change at a time.
		respond(c.peer, h, DGCP2_STATUS_INVALID_STATE, Body::State, rec);
		return;
	}
	// With bit 0 of flags clear there is nothing to apply: the current state is sent back
	// unchanged.
	if (!(flags & 1))
	{
		respond(c.peer, h, DGCP2_STATUS_RESPONSE, Body::State, rec);
		return;
	}
	// Every chosen interface must be one of the options, and not chosen twice.
	cmm_interface_list next{};
	// Walks exactly CMM_MAX_CONFIG_INTERFACES slots. A slot beyond wanted.count, or one not set,
	// becomes an entry that is not set. For one wanted MAC that matches an option, next is [that
	// option, not set].
	for (uint16_t i = 0; i < CMM_MAX_CONFIG_INTERFACES; i++)
	{
		cmm_interface e{};
		if (i < wanted.count && cmm_interface_is_set(&wanted.entries[i]))
		{
			const cmm_interface *option = cmm_interface_list_find_mac(&options_, wanted.entries[i].mac);
			// Rejects a MAC that is not among the options, and a second slot whose MAC equals the
			// first slot's.
			if (!option ||
				(i == 1 && next.count == 1 && cmm_interface_is_set(&next.entries[0]) &&
					std::memcmp(next.entries[0].mac, option->mac, CMM_MAC_SIZE) == 0))
			{
				respond(c.peer, h, DGCP2_STATUS_INVALID_DATA, Body::State, rec);
				return;
			}
			// The option itself is copied, so the stored name comes from options_ and not from the
			// request.
			e = *option;
		}
		cmm_interface_list_append(&next, &e, CMM_MAX_CONFIG_INTERFACES);
	}
	changing_ = true;
	state_.status = CMM_SYSTEM_STATUS_CHANGING;
	state_.pending = next;
	// Only the requester sees the changing status now, in this answer's state body. The other
	// clients hear about it only when the change is committed.
	respond(c.peer, h, DGCP2_STATUS_RESPONSE, Body::State, rec);
	// forget_clients raises epoch_ and set_status can clear changing_. Either one makes this
	// delayed commit do nothing.
	const uint32_t epoch = epoch_;
	host_.after(config_.change_delay_ms, [this, epoch]() {
		if (epoch != epoch_ || !changing_)
			return;
		changing_ = false;
		state_.current = state_.pending;
		state_.pending = cmm_interface_list{};
		state_.status = CMM_SYSTEM_STATUS_READY;
		broadcast_state();
	});
}

void ManagerServer::set_status(uint16_t status)
{
	state_.status = status;
	// Any status other than changing drops the pending change. Setting changing keeps it, and
	// starts no commit of its own.
	if (status != CMM_SYSTEM_STATUS_CHANGING)
	{
		changing_ = false;
		state_.pending = cmm_interface_list{};
	}
	broadcast_state();
}

void ManagerServer::set_options(const std::vector<ManagerInterface> &interfaces)
{
	options_ = options_list(interfaces);
	// Clients get the new options, but the current configuration is not checked against them.
	for (auto &entry : clients_)
		send_event(entry.second, CMM_OPCODE_OPTIONS);
}

json ManagerServer::describe() const
{
	json options = json::array();
	for (uint16_t i = 0; i < options_.count && i < CMM_MAX_OPTIONS; i++)
		options.push_back({{"name", narrow(options_.entries[i].name)}, {"mac", mac_text(options_.entries[i].mac)}});
	auto role = [this](uint16_t i) -> json {
		// A role whose entry is missing or not set is shown as null.
		if (i >= state_.current.count || !cmm_interface_is_set(&state_.current.entries[i]))
			return nullptr;
		return narrow(state_.current.entries[i].name);
	};
	return json{{"status", state_.status}, {"interfaces", options}, {"primary", role(0)}, {"secondary", role(1)}};
}

void ManagerServer::forget_clients()
{
	clients_.clear();
	update_processes();
	if (changing_)
	{
		// A pending change is dropped, and the status goes back to the scenario's, or to ready
		// when the scenario itself says changing.
		changing_ = false;
		state_.pending = cmm_interface_list{};
		state_.status =
			config_.status == CMM_SYSTEM_STATUS_CHANGING ? uint16_t(CMM_SYSTEM_STATUS_READY) : config_.status;
	}
	// Raising epoch_ cancels any commit that was scheduled before this call.
	epoch_++;
}

std::vector<uint8_t> ManagerServer::malformed_datagram(const std::string &kind, const std::vector<uint8_t> &bytes) const
{
	std::vector<uint8_t> msg;
	dgcp2_message m;
	// Every kind except "hex" starts from a real system-state event built from the current state.
	// An unknown kind returns an empty vector.
	dgcp2_message_init(&m, CMM_PROTOCOL_VERSION, CMM_OPCODE_SYSTEM_STATE);
	dgcp2_message_set_status(&m, DGCP2_STATUS_EVENT);
	cmm_message_write_system_state(&m, &state_);
	const size_t len = dgcp2_message_get_length(&m);
	if (kind == "hex")
	{
		msg = bytes;
	}
	else if (kind == "short")
	{
		// One byte shorter than a header.
		msg.assign(m.data, m.data + DGCP2_HEADER_SIZE - 1);
	}
	else if (kind == "bad_length")
	{
		msg.assign(m.data, m.data + len);
		// One byte more than the header's length field states.
		msg.push_back(0);
	}
	else if (kind == "truncated_event")
	{
		// A system-state event whose body ends early (length field adjusted).
		dgcp2_header h{};
		dgcp2_header_read(m.data, len, &h);
		// The length field claims a header and 6 body bytes, and the datagram is cut to that
		// length.
		h.length = uint16_t(DGCP2_HEADER_SIZE + 6);
		dgcp2_header_write(&h, m.data, sizeof m.data);
		msg.assign(m.data, m.data + h.length);
	}
	else if (kind == "bad_opcode" || kind == "bad_version" || kind == "bad_status")
	{
		// Changes one header field and keeps the rest of the event as it was.
		dgcp2_header h{};
		dgcp2_header_read(m.data, len, &h);
		if (kind == "bad_opcode")
			h.opcode = 0x0777;
		else if (kind == "bad_version")
			h.version = 0x2002;
		else
			h.status = 0x0777;
		dgcp2_header_write(&h, m.data, sizeof m.data);
		msg.assign(m.data, m.data + len);
	}
	return msg;
}

void ManagerServer::send_to_clients(const std::vector<uint8_t> &datagram)
{
	// The datagram goes out unchanged to every connected client's peer.
	for (auto &entry : clients_)
		host_.send(Service::Manager, entry.first, datagram.data(), datagram.size());
}

} // namespace quensim
