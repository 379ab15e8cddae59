#include "advertiser.h"

#include "browse/db_txt_builder.h"
#include "browse/db_txt_keys.h"
#include "conmon/messages/conmon_vendor_id.h"

#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <cstdio>

namespace quensim {

namespace {

// "_netaudio-cmc._udp." without its final dot, as registrations take it.
std::string reg_type(const char *type)
{
	std::string t = type;
	if (!t.empty() && t.back() == '.')
		t.pop_back();
	return t;
}

// A TXT record built in DNS wire form, as the daemon's string list.
struct Txt
{
	db_txt_builder *b = nullptr;
	Txt() { db_txt_builder_new(&b); }
	~Txt() { db_txt_builder_delete(b); }

	AvahiStringList *list() const
	{
		AvahiStringList *l = nullptr;
		if (avahi_string_list_parse(db_txt_builder_get_data(b), db_txt_builder_get_length(b), &l) != 0)
			return nullptr;
		return l;
	}
};

// A name as the log shows it: bytes outside printable ASCII as \xNN, so that
// a hostile name cannot drive the terminal the simulator writes to.
std::string shown(const std::string &name)
{
	std::string out;
	for (unsigned char c : name)
	{
		if (c >= 0x20 && c < 0x7f)
		{
			out += char(c);
			continue;
		}
		char esc[8];
		std::snprintf(esc, sizeof esc, "\\x%02x", c);
		out += esc;
	}
	return out;
}

// Whether a name is strict UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF): the daemon's bus aborts the whole program on
// anything else, so such a name is never handed to the client library.
bool valid_utf8(const std::string &text)
{
	const auto *p = reinterpret_cast<const unsigned char *>(text.data());
	const auto *end = p + text.size();
	while (p < end)
	{
		const unsigned c = *p;
		size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
		if (n == 4 || size_t(end - p) <= n)
			return false; // not a first byte, or cut short
		uint32_t cp = n == 0 ? c : c & (0x3F >> n);
		for (size_t i = 1; i <= n; i++)
		{
			if ((p[i] & 0xC0) != 0x80)
				return false;
			cp = cp << 6 | (p[i] & 0x3F);
		}
		static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
		if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
			return false;
		p += n + 1;
	}
	return true;
}

} // namespace

// On the client's thread, with its lock held.
void Advertiser::on_group(AvahiEntryGroup *, AvahiEntryGroupState state, void *context)
{
	const Group *g = static_cast<const Group *>(context);
	if (state == AVAHI_ENTRY_GROUP_COLLISION)
		g->owner->log_("advert of " + shown(g->name) + ": its name or host name is taken on the network");
	else if (state == AVAHI_ENTRY_GROUP_FAILURE)
		g->owner->log_("advert of " + shown(g->name) + " failed");
}

// On the client's thread with its lock held (or in avahi_client_new). The
// daemon went: the groups go with the client, and a new client waits for
// the daemon. It is there (again): every device still advertised is
// published.
void Advertiser::on_client(AvahiClient *client, AvahiClientState state, void *context)
{
	Advertiser *self = static_cast<Advertiser *>(context);
	if (state == AVAHI_CLIENT_S_RUNNING)
	{
		for (auto &[name, g] : self->groups_)
			if (!g->group && !self->commit(client, *g))
				self->log_("advert of " + shown(name) + " not published again");
		if (self->daemon_lost_)
			self->log_("avahi daemon back: adverts published again");
		self->daemon_lost_ = false;
	}
	else if (state == AVAHI_CLIENT_FAILURE && avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED)
	{
		self->log_("avahi daemon gone: adverts wait for it");
		self->daemon_lost_ = true;
		for (auto &[name, g] : self->groups_)
		{
			if (g->group)
				avahi_entry_group_free(g->group);
			g->group = nullptr;
		}
		avahi_client_free(client);
		int error = 0;
		self->client_ =
			avahi_client_new(avahi_threaded_poll_get(self->poll_), AVAHI_CLIENT_NO_FAIL, on_client, self, &error);
		if (!self->client_)
			self->log_(std::string("cannot wait for the avahi daemon: ") + avahi_strerror(error));
	}
}

Advertiser::Advertiser(Log log) : log_(std::move(log))
{
	poll_ = avahi_threaded_poll_new();
	if (!poll_)
	{
		log_("cannot make the DNS-SD client's poll loop");
		return;
	}
	int error = 0;
	client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), on_client, this, &error);
	if (!client_)
	{
		log_(std::string("cannot reach the avahi daemon: ") + avahi_strerror(error));
		return;
	}
	if (avahi_threaded_poll_start(poll_) < 0)
		log_("cannot start the DNS-SD client's thread");
}

Advertiser::~Advertiser()
{
	if (poll_)
		avahi_threaded_poll_stop(poll_);
	groups_.clear();
	if (client_)
		avahi_client_free(client_); // frees its groups: the adverts go
	if (poll_)
		avahi_threaded_poll_free(poll_);
}

bool Advertiser::fill(Group &g, const Device &d)
{
	char number[32];
	Txt cmc;
	db_txt_builder_add(cmc.b, DB_TXT_KEY_CMCP_VERS, "1.2.0");
	db_txt_builder_add(cmc.b, DB_TXT_KEY_CMCP_MIN, "1.0.0");
	db_txt_builder_add(cmc.b, DB_TXT_KEY_SERVER_VERS, "4.2.1");
	db_txt_builder_add(cmc.b, DB_TXT_KEY_ID, hex_bytes(d.device_id.data(), 8).c_str());
	std::snprintf(number, sizeof number, "%u", d.process_id);
	db_txt_builder_add(cmc.b, DB_TXT_KEY_PROCESS, number);
	db_txt_builder_add_id8_hex(cmc.b, DB_TXT_KEY_VID, conmon_platform_vendor_id);
	db_txt_builder_add(cmc.b, DB_TXT_KEY_VBA, "0.0.0.0");
	db_txt_builder_add_id8_hex(cmc.b, DB_TXT_KEY_MF, d.manufacturer_id.data());
	db_txt_builder_add_id8_hex(cmc.b, DB_TXT_KEY_MODEL, d.model_id.data());
	std::snprintf(number, sizeof number, "%x", d.channels);
	db_txt_builder_add(cmc.b, DB_TXT_KEY_CHANNELS, number);

	Txt arc;
	db_txt_builder_add(arc.b, DB_TXT_KEY_ARCP_VERS, "2.8.1");
	db_txt_builder_add(arc.b, DB_TXT_KEY_ARCP_MIN, "2.0.0");
	db_txt_builder_add(arc.b, DB_TXT_KEY_ROUTER_VERS, "4.1.0");
	db_txt_builder_add(arc.b, DB_TXT_KEY_ROUTER_INFO, "quendariset-sim");
	db_txt_builder_add_id8_hex(arc.b, DB_TXT_KEY_MF, d.manufacturer_id.data());
	db_txt_builder_add_id8_hex(arc.b, DB_TXT_KEY_MODEL, d.model_id.data());

	const std::string host = d.host + ".local";
	struct Service
	{
		const char *type;
		uint16_t port;
		AvahiStringList *txt;
	};
	Service services[] = {
		{DB_SERVICE_CONMON_DEVICE, d.cmc_port, cmc.list()}, {DB_SERVICE_MEDIA_DEVICE, d.arc_port, arc.list()}};
	bool ok = true;
	for (auto &s : services)
	{
		const int err = avahi_entry_group_add_service_strlst(g.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
			AvahiPublishFlags(0), (d.advert_name.empty() ? d.name : d.advert_name).c_str(), reg_type(s.type).c_str(),
			nullptr, host.c_str(), s.port, s.txt);
		avahi_string_list_free(s.txt);
		if (err < 0)
		{
			log_("advert of " + shown(d.name) + " (" + reg_type(s.type) + ") failed: " + avahi_strerror(err));
			ok = false;
		}
	}

	// Resolving a service also looks up its host's address, so the host name
	// needs an address record.
	if (!d.addresses.empty())
	{
		AvahiAddress address{};
		if (!avahi_address_parse(ipv4_text(d.addresses[0]).c_str(), AVAHI_PROTO_INET, &address))
		{
			ok = false;
		}
		else
		{
			const int err = avahi_entry_group_add_address(
				g.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AVAHI_PUBLISH_NO_REVERSE, host.c_str(), &address);
			if (err < 0)
			{
				log_("address record of " + host + " failed: " + avahi_strerror(err));
				ok = false;
			}
		}
	}
	return ok;
}

bool Advertiser::publish(const Device &d)
{
	if (!d.advertise)
		return true;
	if (!client_)
		return false;
	const std::string &name = d.advert_name.empty() ? d.name : d.advert_name;
	if (!valid_utf8(name))
	{
		log_("advert of " + shown(name) + " skipped: DNS-SD names are UTF-8 (the device still reports its status)");
		return false;
	}
	avahi_threaded_poll_lock(poll_);
	auto &slot = groups_[d.name];
	if (slot)
	{
		avahi_threaded_poll_unlock(poll_);
		return true; // published already
	}
	slot.reset(new Group{this, d.name, &d, nullptr});
	// While the daemon is away the device waits to be published.
	bool ok = !client_ || avahi_client_get_state(client_) != AVAHI_CLIENT_S_RUNNING || commit(client_, *slot);
	if (!ok)
		groups_.erase(d.name);
	avahi_threaded_poll_unlock(poll_);
	return ok;
}

bool Advertiser::commit(AvahiClient *client, Group &g)
{
	g.group = avahi_entry_group_new(client, on_group, &g);
	bool ok = g.group != nullptr;
	if (!ok)
		log_("advert of " + shown(g.name) + ": " + avahi_strerror(avahi_client_errno(client)));
	else
		ok = fill(g, *g.device);
	if (ok)
	{
		const int err = avahi_entry_group_commit(g.group);
		if (err < 0)
		{
			log_("advert of " + shown(g.name) + " not committed: " + avahi_strerror(err));
			ok = false;
		}
	}
	if (!ok && g.group)
	{
		avahi_entry_group_free(g.group);
		g.group = nullptr;
	}
	return ok;
}

void Advertiser::withdraw(const Device &d)
{
	if (!client_)
		return;
	avahi_threaded_poll_lock(poll_);
	auto it = groups_.find(d.name);
	if (it != groups_.end())
	{
		if (it->second->group)
			avahi_entry_group_free(it->second->group);
		groups_.erase(it);
	}
	avahi_threaded_poll_unlock(poll_);
}

} // namespace quensim
