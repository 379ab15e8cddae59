// The stand-in local ConMon manager: DGCP2 over UDP. It holds the options
// list and the system state, answers connect, keepalive, disconnect and
// SET_CONFIG, and sends the options and system-state events.
#pragma once

#include "host.h"
#include "record.h"
#include "world.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "cmm/cmm_interface_list.h"
#include "cmm/cmm_system_state.h"
#include "cmm/dgcp2_header.h"
#include "cmm/dgcp2_message.h"

namespace quensim {

class ManagerServer
{
  public:
	ManagerServer(Host &host, World &world, Recorder *recorder);

	void receive(const Peer &from, const uint8_t *data, size_t len);

	void set_paused(bool paused) { paused_ = paused; }
	// The service went away: clients and an unfinished change are forgotten.
	void forget_clients();
	// A new system status (timeline), sent to every client.
	void set_status(uint16_t status);
	// A new options list (timeline: an adapter plugged in or taken out),
	// sent to every client.
	void set_options(const std::vector<ManagerInterface> &interfaces);
	// A malformed datagram of the given kind (kMalformedKinds, or "hex":
	// bytes); empty for an unknown kind.
	std::vector<uint8_t> malformed_datagram(const std::string &kind, const std::vector<uint8_t> &bytes) const;
	void send_to_clients(const std::vector<uint8_t> &datagram);

	size_t client_count() const { return clients_.size(); }
	// "status", "interfaces" (the options list: "name", "mac"), "primary"
	// and "secondary" (names of the current configuration, or null).
	nlohmann::json describe() const;
	const cmm_system_state &state() const { return state_; }

  private:
	struct Client
	{
		Peer peer;
		uint16_t client_port = 0;
		uint8_t client_id[DGCP2_CLIENT_ID_SIZE] = {};
		std::string name;
		uint32_t pid = 0;
		uint16_t flag = 0;
		uint16_t next_seqnum = 0;
	};

	enum class Body
	{
		Empty,
		State,
		Version
	};
	void respond(const Peer &to, const dgcp2_header &req, uint16_t status, Body body, nlohmann::json &rec);
	void send_event(Client &c, uint16_t opcode);
	void broadcast_state();
	void update_processes();
	void on_set_config(Client &c, const dgcp2_header &h, const dgcp2_body &body, nlohmann::json &rec);

	Host &host_;
	Recorder *recorder_;
	const ManagerConfig &config_;
	std::map<Peer, Client> clients_;
	cmm_interface_list options_{};
	cmm_system_state state_{};
	bool changing_ = false;
	uint32_t epoch_ = 0;
	bool paused_ = false;
};

} // namespace quensim
