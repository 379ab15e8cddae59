// The stand-in local ConMon server: answers the local messages of its
// clients, relays control messages to the simulated devices and sends the
// devices' status messages to the clients that asked for them.
#pragma once

#include "host.h"
#include "record.h"
#include "world.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "conmon/messages/conmon_clocking.h"
#include "conmon/messages/conmon_instance_id.h"
#include "conmon/messages/conmon_local_message_head.h"
#include "conmon/messages/conmon_local_send_message.h"
#include "conmon/messages/conmon_networks.h"

namespace quensim {

class ConmonServer
{
  public:
	ConmonServer(Host &host, World &world, Recorder *recorder);

	// Looks up the host interfaces named by the scenario for the Connect
	// response's interface records.
	void start();
	// This computer's media-network name, DNS domain name or interfaces
	// changed: the new value goes to every client as an event.
	void set_device_name(const std::string &name);
	void set_dns_domain(const std::string &name);
	void set_networks(const std::vector<std::string> &names, const std::vector<uint32_t> &indexes);

	// One datagram from a client: recorded, validated and answered.
	void receive(const Peer &from, const uint8_t *data, size_t len);

	// Sends a status message of the device (a status type, or all four when
	// message_type is 0) to every client registered for the status channel
	// of other devices that subscribed to the device (or to all devices).
	// The status a control message brings about goes to every registered
	// client, subscribed or not.
	void emit_status(Device &device, uint16_t message_type, bool after_control = false);
	// After a change of a device's preferred switch: elects the clock leader
	// again and sends the clocking status of every device that changed.
	void clocking_changed(Device &device, bool after_control = false);
	// A device joined or left the network.
	void device_online(Device &device);
	void device_offline(Device &device);

	// While paused, everything received is dropped unanswered.
	void set_paused(bool paused) { paused_ = paused; }
	bool paused() const { return paused_; }
	// The server went away: it forgets every client, with its registrations
	// and subscriptions, and drops the answers still on their way (the
	// program closes the port meanwhile).
	void forget_clients();
	// A malformed datagram of the given kind (kMalformedKinds, or "hex":
	// bytes); empty for an unknown kind.
	std::vector<uint8_t> malformed_datagram(const std::string &kind, const std::vector<uint8_t> &bytes);
	void send_to_clients(const std::vector<uint8_t> &datagram) { send_to_all(datagram.data(), datagram.size()); }

	size_t client_count() const { return sessions_.size(); }

  private:
	struct Session
	{
		Peer peer;
		conmon_instance_id id{};
		std::string name;
		bool registered[9][2] = {};
		bool global[9] = {};
		std::set<std::string> named[9];    // per-device subscriptions, lower case
		std::set<std::string> status_sent; // devices whose status went out (lower case)
	};

	// A control message relayed to a device: the device's answer (decided
	// when the message arrives) and, when it is "Response", what it asks for.
	struct DeviceReply
	{
		uint16_t status = 0;
		uint16_t type = 0; // of the body
		uint32_t srate_flags = 0, rate = 0;
		clocking_control_fields clocking{};
	};
	DeviceReply check_control(const Device &device, const conmon_local_send_message_request &req);
	// The device acts on a message it answers with "Response"; returns the
	// status messages it sends because of it (device and type; its own first).
	std::vector<std::pair<Device *, uint16_t>> apply_control(Device &device, const DeviceReply &reply);
	// Once the scenario's answer delay has passed: the device acts, answers
	// and sends its status.
	void answer_later(const Peer &to, const conmon_local_message_head &req, Device &device, const DeviceReply &reply);

	Session *session(const Peer &peer);
	bool wants_status(const Session &s, const Device &d, bool after_control = false) const;
	void send_initial_status(Session &s);
	void send_to(const Peer &to, const uint8_t *data, size_t len);
	void answer(const Peer &to, const conmon_local_message_head &req, uint16_t status, nlohmann::json &rec);
	void send_device_message(Session &s, Device &d, const std::vector<uint8_t> &body);
	void send_subscription_change(const Device &d, bool online);
	void send_to_all(const uint8_t *data, size_t len);
	static conmon_networks lookup_networks(
		Host &host, const std::vector<std::string> &names, const std::vector<uint32_t> &indexes);

	void on_connect(
		const Peer &from, const uint8_t *data, size_t len, const conmon_local_message_head &h, nlohmann::json &rec);
	void on_register(
		Session &s, const uint8_t *data, size_t len, const conmon_local_message_head &h, nlohmann::json &rec);
	void on_subscribe(
		Session &s, const uint8_t *data, size_t len, const conmon_local_message_head &h, nlohmann::json &rec);
	void on_send_message(
		Session &s, const uint8_t *data, size_t len, const conmon_local_message_head &h, nlohmann::json &rec);

	Host &host_;
	World &world_;
	Recorder *recorder_;
	ServerConfig &config_;
	std::map<Peer, Session> sessions_;
	conmon_networks networks_{};
	uint16_t next_process_id_ = 0x100;
	uint32_t epoch_ = 0; // counts forget_clients(): answers still on their way are dropped
	bool paused_ = false;
	bool no_response_ = false; // while handling a request that wants no answer
};

// Decoded form of a body of the platform vendor (for records): version,
// type and the fields of the control and request bodies.
nlohmann::json describe_body(const uint8_t *body, size_t len);

} // namespace quensim
