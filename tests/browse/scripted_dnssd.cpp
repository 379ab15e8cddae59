// The scripted DNS-SD layer of scripted_dnssd.h.
#include "scripted_dnssd.h"

#include <deque>
#include <functional>
#include <list>

#include "aud/aud_socket.h"

// One scripted operation of any kind; which reply pointer is set depends on kind. Replies are
// queued closures run by medianet_dnssd_process; processing and deleted let a reply delete its own
// operation, deferring the free until processing returns.
struct medianet_dnssd
{
	// advert is what medianet_dnssd_register creates; a watch gets no socket, no replies and no
	// process errors.
	enum Kind
	{
		browse,
		resolve,
		advert,
		watch
	} kind;
	aud_event_loop *loop = nullptr;
	std::string type;
	std::string name;
	uint32_t if_index = 0;
	medianet_dnssd_browse_reply browse_reply = nullptr;
	medianet_dnssd_resolve_reply resolve_reply = nullptr;
	medianet_dnssd_register_reply register_reply = nullptr;
	medianet_dnssd_service_up up = nullptr;
	void *context = nullptr;
	aud_socket_handler on_readable = nullptr;
	void *handler_context = nullptr;
	// A made-up number from g_next_socket (1000 and up, never reused), not a real descriptor;
	// watches keep AUD_SOCKET_INVALID.
	aud_socket sock = AUD_SOCKET_INVALID;
	std::deque<std::function<void(medianet_dnssd *)>> replies;
	// Nonzero makes each later process call fail with this number without running the queued
	// replies.
	int32_t process_error = 0;
	bool processing = false;
	bool deleted = false;
};

namespace scripted {
namespace {

Service g_service;
// Owns every operation; release removes one from the list and frees it.
std::list<medianet_dnssd *> g_ops;
int g_next_socket = 1000;
// Non-null while a pump call is deferred on that loop, so readable does not queue a second one.
aud_event_loop *g_pumped_loop = nullptr; // where the readiness call is queued

// Returns the oldest live operation of kind; an empty type or name matches any, so with two
// browses of one type only the first gets replies.
medianet_dnssd *find(medianet_dnssd::Kind kind, const std::string &type, const std::string &name)
{
	for (auto *op : g_ops)
		if (!op->deleted && op->kind == kind && (type.empty() || op->type == type) &&
			(name.empty() || op->name == name))
			return op;
	return nullptr;
}

bool has_news(const medianet_dnssd *op)
{
	return !op->deleted && op->kind != medianet_dnssd::watch && (!op->replies.empty() || op->process_error);
}

// Once a pass: the readable handler of every operation with news, as long
// as there are any.
void pump(aud_cause cause, aud_event_loop *loop, uint32_t, void *)
{
	// Cleared first: this deferred call is used up, so a reply queued from here on needs a new
	// one; a cause other than FIRED runs no handlers.
	g_pumped_loop = nullptr;
	if (cause != AUD_CAUSE_FIRED)
		return;
	// Snapshot taken before any handler runs, because a handler can delete an operation and so
	// change g_ops.
	std::vector<medianet_dnssd *> ready;
	for (auto *op : g_ops)
		if (has_news(op) && op->loop == loop)
			ready.push_back(op);
	for (auto *op : ready)
		op->on_readable(AUD_CAUSE_FIRED, op->sock, AUD_SOCKET_KIND_READ, op->handler_context);
	// Deferred again after a pass that found news, so replies a handler left unprocessed get
	// another pass.
	if (!ready.empty() && aud_event_loop_defer(loop, pump, nullptr, nullptr) == AUD_SUCCESS)
		g_pumped_loop = loop;
}

void readable(medianet_dnssd *op)
{
	if (!g_pumped_loop && aud_event_loop_defer(op->loop, pump, nullptr, nullptr) == AUD_SUCCESS)
		g_pumped_loop = op->loop;
}

void queue(medianet_dnssd *op, std::function<void(medianet_dnssd *)> reply)
{
	op->replies.push_back(std::move(reply));
	readable(op);
}

// False when no live browse of type exists, so a test can tell the reply went nowhere; every reply
// reports error 0 and domain "local.".
bool browse_reply(const std::string &type, uint32_t flags, const std::string &name, uint32_t if_index)
{
	medianet_dnssd *op = find(medianet_dnssd::browse, type, "");
	if (!op)
		return false;
	queue(op, [=](medianet_dnssd *o) {
		o->browse_reply(o, flags, if_index, 0, name.c_str(), o->type.c_str(), "local.", o->context);
	});
	return true;
}

void release(medianet_dnssd *op)
{
	g_ops.remove(op);
	delete op;
}

aud_error create(aud_event_loop *loop, medianet_dnssd::Kind kind, const char *type, const char *name, void *context,
	aud_socket_handler on_readable, void *handler_context, medianet_dnssd **out, int32_t *out_dns_error)
{
	if (out_dns_error)
		*out_dns_error = 0;
	// *out is set null before any failure past this point, so callers never see a stale handle; a
	// missing or stopped service fails with the not-running number.
	if (!out)
		return AUD_ERR_INVALIDPARAMETER;
	*out = nullptr;
	if (!g_service.available || !g_service.running)
	{
		if (out_dns_error)
			*out_dns_error = MEDIANET_DNSSD_ERR_SERVICE_NOT_RUNNING;
		return AUD_ERR_DNSSDFAIL;
	}
	auto *op = new medianet_dnssd{};
	op->kind = kind;
	op->loop = loop;
	op->type = type ? type : "";
	op->name = name ? name : "";
	op->context = context;
	op->on_readable = on_readable;
	op->handler_context = handler_context;
	op->sock = kind == medianet_dnssd::watch ? AUD_SOCKET_INVALID : (aud_socket)g_next_socket++;
	g_ops.push_back(op);
	*out = op;
	return AUD_SUCCESS;
}

} // namespace

// Tests change availability and read call counts through this before and between calls.
Service &service()
{
	return g_service;
}

// Frees every operation, including one deleted while processing, and restores the service
// defaults; no handle may be used afterwards.
void reset()
{
	for (auto *op : g_ops)
		delete op;
	g_ops.clear();
	g_service = Service{};
	g_pumped_loop = nullptr;
}

unsigned int live_operations()
{
	unsigned int n = 0;
	for (auto *op : g_ops)
		n += !op->deleted && op->kind != medianet_dnssd::watch;
	return n;
}

unsigned int live_watches()
{
	unsigned int n = 0;
	for (auto *op : g_ops)
		n += !op->deleted && op->kind == medianet_dnssd::watch;
	return n;
}

bool appear(const std::string &type, const std::string &name, uint32_t if_index)
{
	return browse_reply(type, MEDIANET_DNSSD_FLAG_ADD, name, if_index);
}

bool disappear(const std::string &type, const std::string &name, uint32_t if_index)
{
	return browse_reply(type, 0, name, if_index);
}

bool all_for_now(const std::string &type)
{
	return browse_reply(type, MEDIANET_DNSSD_FLAG_ALL_FOR_NOW, "", 0);
}

bool resolved(const std::string &name, const std::string &host, uint16_t port, const std::vector<std::string> &txt)
{
	medianet_dnssd *op = find(medianet_dnssd::resolve, "", name);
	if (!op)
		return false;
	// Each entry is prefixed by its length byte: {"id=42"} gives six bytes, 5 then "id=42"; the
	// port goes out in network order.
	std::string record;
	for (const auto &e : txt)
		record += char(e.size()) + e;
	queue(op, [=](medianet_dnssd *o) {
		// With type "_netaudio-cmc._udp." and name "desk" this is
		// "desk._netaudio-cmc._udp.local.".
		std::string full = name + "." + o->type + "local.";
		o->resolve_reply(o, 0, o->if_index, 0, full.c_str(), host.c_str(), htons(port), uint16_t(record.size()),
			reinterpret_cast<const unsigned char *>(record.data()), o->context);
	});
	return true;
}

// Marks the service stopped; live non-watch operations either fail at their next process call or
// receive one error reply shaped for their kind, adverts through register_reply.
void go_away(int32_t dns_error, bool through_process)
{
	g_service.running = false;
	for (auto *op : g_ops)
	{
		if (op->deleted || op->kind == medianet_dnssd::watch)
			continue;
		if (through_process)
		{
			op->process_error = dns_error;
			readable(op);
			continue;
		}
		queue(op, [=](medianet_dnssd *o) {
			if (o->kind == medianet_dnssd::browse)
				o->browse_reply(o, 0, 0, dns_error, "", o->type.c_str(), "local.", o->context);
			else if (o->kind == medianet_dnssd::resolve)
				o->resolve_reply(o, 0, 0, dns_error, "", "", 0, 0, nullptr, o->context);
			else
				o->register_reply(o, 0, dns_error, o->name.c_str(), o->type.c_str(), "local.", o->context);
		});
	}
}

// Only marks the service running; watches are told only when watch_says, and failed operations are
// not revived (process_error stays).
void come_back(bool watch_says)
{
	g_service.running = true;
	if (!watch_says)
		return;
	// Snapshot taken because an up callback may create or delete operations.
	std::vector<medianet_dnssd *> watches;
	for (auto *op : g_ops)
		if (!op->deleted && op->kind == medianet_dnssd::watch)
			watches.push_back(op);
	for (auto *op : watches)
		op->up(op->context);
}

} // namespace scripted

using scripted::create;

extern "C" {

aud_error medianet_dnssd_browse(aud_event_loop *loop, const char *type, medianet_dnssd_browse_reply reply,
	void *context, aud_socket_handler on_readable, void *handler_context, medianet_dnssd **out, int32_t *out_dns_error)
{
	if (!loop || !type || !reply || !on_readable)
		return AUD_ERR_INVALIDPARAMETER;
	// Counted before create, so attempts refused for a missing service count too; invalid
	// parameters do not.
	scripted::g_service.browse_calls++;
	aud_error err =
		create(loop, medianet_dnssd::browse, type, nullptr, context, on_readable, handler_context, out, out_dns_error);
	if (err == AUD_SUCCESS)
		(*out)->browse_reply = reply;
	return err;
}

aud_error medianet_dnssd_resolve(aud_event_loop *loop, uint32_t if_index, const char *name, const char *type,
	medianet_dnssd_resolve_reply reply, void *context, aud_socket_handler on_readable, void *handler_context,
	medianet_dnssd **out, int32_t *out_dns_error)
{
	if (!loop || !name || !type || !reply || !on_readable)
		return AUD_ERR_INVALIDPARAMETER;
	aud_error err =
		create(loop, medianet_dnssd::resolve, type, name, context, on_readable, handler_context, out, out_dns_error);
	if (err == AUD_SUCCESS)
	{
		(*out)->resolve_reply = reply;
		(*out)->if_index = if_index;
	}
	return err;
}

aud_error medianet_dnssd_register(aud_event_loop *loop, const char *name, const char *type, uint16_t port,
	const void *txt, uint16_t txt_len, medianet_dnssd_register_reply reply, void *context,
	aud_socket_handler on_readable, void *handler_context, medianet_dnssd **out, int32_t *out_dns_error)
{
	(void)port;
	(void)txt;
	(void)txt_len;
	if (!loop || !name || !type || !reply || !on_readable)
		return AUD_ERR_INVALIDPARAMETER;
	// Port and TXT are ignored; only name and type are kept for replies.
	aud_error err =
		create(loop, medianet_dnssd::advert, type, name, context, on_readable, handler_context, out, out_dns_error);
	if (err == AUD_SUCCESS)
		(*out)->register_reply = reply;
	return err;
}

aud_error medianet_dnssd_watch_service(
	aud_event_loop *loop, medianet_dnssd_service_up up, void *context, medianet_dnssd **out)
{
	if (!loop || !up || !out)
		return AUD_ERR_INVALIDPARAMETER;
	*out = nullptr;
	// A watch stores no loop and no socket, and is created even while the service is not running.
	if (!scripted::g_service.can_watch)
		return AUD_ERR_NOTSUPPORTED;
	// A watch needs the library, not the service.
	auto *op = new medianet_dnssd{};
	op->kind = medianet_dnssd::watch;
	op->up = up;
	op->context = context;
	scripted::g_ops.push_back(op);
	*out = op;
	return AUD_SUCCESS;
}

bool medianet_dnssd_available(void)
{
	return scripted::g_service.available;
}

aud_socket medianet_dnssd_get_socket(const medianet_dnssd *op)
{
	return op ? op->sock : AUD_SOCKET_INVALID;
}

// A nested call from inside one of this operation's replies is refused through the processing
// flag.
aud_error medianet_dnssd_process(medianet_dnssd *op, int32_t *out_dns_error)
{
	if (out_dns_error)
		*out_dns_error = 0;
	if (!op || op->deleted || op->processing)
		return AUD_ERR_INVALIDPARAMETER;
	// The process error takes precedence and leaves queued replies in place.
	if (op->process_error)
	{
		if (out_dns_error)
			*out_dns_error = op->process_error;
		return AUD_ERR_DNSSDFAIL;
	}
	op->processing = true;
	// Stops as soon as a reply deletes the operation; the replies still queued are dropped with
	// it.
	while (!op->replies.empty() && !op->deleted)
	{
		auto reply = std::move(op->replies.front());
		op->replies.pop_front();
		reply(op);
	}
	op->processing = false;
	if (op->deleted)
		scripted::release(op);
	return AUD_SUCCESS;
}

void medianet_dnssd_delete(medianet_dnssd *op)
{
	// A second delete is ignored; during processing the free waits for medianet_dnssd_process.
	if (!op || op->deleted)
		return;
	op->deleted = true;
	if (!op->processing)
		scripted::release(op);
}

aud_error medianet_dnssd_full_name(char out[MEDIANET_DNSSD_FULL_NAME_SIZE], const char *name, const char *type)
{
	if (!out || !name || !type)
		return AUD_ERR_INVALIDPARAMETER;
	std::string full = std::string(name) + "." + type + "local.";
	// Fails when the name plus its terminator would not fit, so out always ends in '\0' on
	// success.
	if (full.size() >= MEDIANET_DNSSD_FULL_NAME_SIZE)
		return AUD_ERR_DNSSDFAIL;
	full.copy(out, full.size());
	out[full.size()] = '\0';
	return AUD_SUCCESS;
}

aud_error medianet_dnssd_reconfirm_ptr(uint32_t if_index, const char *full_name, int32_t *out_dns_error)
{
	(void)if_index;
	(void)full_name;
	// Always fails with the unsupported number, whatever the service state.
	if (out_dns_error)
		*out_dns_error = MEDIANET_DNSSD_ERR_UNSUPPORTED;
	return AUD_ERR_DNSSDFAIL;
}

} // extern "C"
