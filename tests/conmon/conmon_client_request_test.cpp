// The life of a tracked request: its slot is given back exactly once on
// every path (answer, error answer, link lost, abandoned, client deleted),
// late answers to abandoned requests, and a link that survives a device that
// never answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "conmon_fake_server.h"

using namespace conmon_test;

namespace {

const conmon_vendor_id platform_vendor = {{0x41, 0x75, 0x64, 0x69, 0x6E, 0x61, 0x74, 0x65}};

struct Calls
{
	std::vector<std::pair<const conmon_request *, aud_error>> results;
	struct Late
	{
		uint16_t opcode;
		std::string device;
		aud_error result;
	};
	std::vector<Late> late;
};
Calls *g_calls = nullptr;

void record_result(conmon_client *, const conmon_request *id, aud_error result)
{
	g_calls->results.push_back({id, result});
}

void record_late(conmon_client *, uint16_t opcode, const char *device, aud_error result)
{
	g_calls->late.push_back({opcode, device, result});
}

class Requests : public ::testing::Test
{
  protected:
	void SetUp() override
	{
		g_calls = &calls;
		conmon_client_set_late_response_callback(h.client, record_late);
		h.connect();
	}
	void TearDown() override { g_calls = nullptr; }

	// Sends a control message to device as the application does (tracked,
	// with a callback); returns its seqnum on the wire, *id its request id.
	uint16_t control(const char *device, const conmon_request **id)
	{
		const uint8_t body[12] = {0x00, 0x81, 0x00, 0x14};
		aud_time timeout = {2, 0};
		EXPECT_EQ(conmon_client_send_control_message(
					  h.client, record_result, id, device, 0xFFFF, &platform_vendor, body, sizeof body, &timeout),
			AUD_SUCCESS);
		return get16(h.expect_request(0x0400), 4);
	}

	unsigned int free_slots() { return conmon_client_get_free_request_count(h.client); }

	ClientHarness h;
	Calls calls;
};

} // namespace

// A device that never answers: the application sends a control message
// every second and gives each up after its one-second wait. The server
// answers keepalives only. Neither the slots nor the link may run out.
TEST_F(Requests, SilentDeviceNeverStarvesTheLink)
{
	int keepalives = 0;
	for (int second = 0; second < 30; second++)
	{
		const conmon_request *id = nullptr;
		const uint8_t body[12] = {0x00, 0x81, 0x00, 0x14};
		ASSERT_EQ(conmon_client_send_control_message(
					  h.client, record_result, &id, "silent", 0xFFFF, &platform_vendor, body, sizeof body, nullptr),
			AUD_SUCCESS)
			<< "second " << second;
		h.advance(1);
		Bytes req;
		bool answered = false;
		while (h.server.receive(req, 5))
			if (get16(req, 6) == 0x0000)
			{
				keepalives++;
				h.server.send(head_only(0x1503, get16(req, 4), 0x0000, 1));
				answered = true;
			}
		if (answered)
			h.pump();
		EXPECT_EQ(conmon_client_abandon_request(h.client, id), AUD_SUCCESS);
		ASSERT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTED) << "second " << second;
	}
	EXPECT_GE(keepalives, 9);
	EXPECT_EQ(free_slots(), CONMON_CLIENT_NUM_REQUESTS);
	EXPECT_TRUE(calls.results.empty());
}

TEST_F(Requests, LateAnswerGoesToTheLateCallbackNotToTheSlotsNewRequest)
{
	const conmon_request *old_id = nullptr;
	uint16_t old_seq = control("dev-a", &old_id);
	ASSERT_EQ(conmon_client_abandon_request(h.client, old_id), AUD_SUCCESS);
	EXPECT_EQ(free_slots(), CONMON_CLIENT_NUM_REQUESTS);
	EXPECT_EQ(conmon_client_abandon_request(h.client, old_id), AUD_ERR_NOTFOUND);

	// Ten new requests take every slot, the abandoned one's included.
	std::vector<const conmon_request *> ids(10);
	std::vector<uint16_t> seqs(10);
	size_t reused = ids.size();
	for (size_t i = 0; i < ids.size(); i++)
	{
		seqs[i] = control("dev-b", &ids[i]);
		if (ids[i] == old_id)
			reused = i;
	}
	ASSERT_LT(reused, ids.size());
	EXPECT_EQ(free_slots(), 0u);

	h.server.send(head_only(0x1503, old_seq, 0x0400, 13));
	h.pump();
	EXPECT_TRUE(calls.results.empty()) << "the late answer reached a request";
	ASSERT_EQ(calls.late.size(), 1u);
	EXPECT_EQ(calls.late[0].opcode, 0x0400);
	EXPECT_EQ(calls.late[0].device, "dev-a");
	EXPECT_EQ(calls.late[0].result, AUD_ERR_NOTFOUND);
	EXPECT_EQ(free_slots(), 0u);

	// The new request in that slot still gets its own answer, once.
	h.server.send(head_only(0x1503, seqs[reused], 0x0400, 1));
	h.server.send(head_only(0x1503, old_seq, 0x0400, 1));
	h.pump();
	ASSERT_EQ(calls.results.size(), 1u);
	EXPECT_EQ(calls.results[0].first, old_id);
	EXPECT_EQ(calls.results[0].second, AUD_SUCCESS);
	EXPECT_EQ(calls.late.size(), 1u) << "a late answer is told once";
	EXPECT_EQ(free_slots(), 1u);
}

TEST_F(Requests, OnlyTheNewestAbandonedRequestsAreRemembered)
{
	h.capture_log(5);
	const unsigned int extra = 6;
	std::vector<uint16_t> seqs;
	for (unsigned int i = 0; i < CONMON_CLIENT_NUM_ABANDONED + extra; i++)
	{
		const conmon_request *id = nullptr;
		seqs.push_back(control("dev", &id));
		ASSERT_EQ(conmon_client_abandon_request(h.client, id), AUD_SUCCESS);
	}
	for (uint16_t seq : seqs)
		h.server.send(head_only(0x1503, seq, 0x0400, 1));
	h.pump();
	EXPECT_EQ(calls.late.size(), CONMON_CLIENT_NUM_ABANDONED);
	char oldest[64];
	snprintf(oldest, sizeof oldest, "Unhandled response seqnum=0x%04x opcode=0x0400", seqs[0]);
	EXPECT_NE(h.log_text().find(oldest), std::string::npos);
	EXPECT_TRUE(calls.results.empty());
}

// Once the counter has gone round, the seqnum of a request still waiting is
// skipped: two requests under one number would take each other's answers.
TEST_F(Requests, SeqnumOfAWaitingRequestIsNeverReused)
{
	const conmon_request *waiting = nullptr;
	uint16_t seq = control("dev", &waiting);
	// Every other number once (untracked; the fake server need not read them).
	for (int i = 0; i < 0xFFFF - 1; i++)
		ASSERT_EQ(conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, 2, 0, nullptr), AUD_SUCCESS);
	h.server.drain();
	const conmon_request *next = nullptr;
	uint16_t next_seq = control("dev", &next);
	EXPECT_NE(next_seq, seq);
	EXPECT_EQ(next_seq, static_cast<uint16_t>(seq == 0xFFFF ? 1 : seq + 1));
	h.server.send(head_only(0x1503, seq, 0x0400, 1));
	h.pump();
	ASSERT_EQ(calls.results.size(), 1u);
	EXPECT_EQ(calls.results[0].first, waiting);
}

TEST_F(Requests, AbandonRefusesWhatIsNotARequest)
{
	const conmon_request *id = nullptr;
	control("dev", &id);
	const auto *inside = reinterpret_cast<const conmon_request *>(reinterpret_cast<const char *>(id) + 1);
	const auto *not_a_slot = reinterpret_cast<const conmon_request *>(&h);
	EXPECT_EQ(conmon_client_abandon_request(h.client, nullptr), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(conmon_client_abandon_request(h.client, not_a_slot), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(conmon_client_abandon_request(h.client, inside), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(conmon_client_abandon_request(nullptr, id), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(conmon_client_get_free_request_count(nullptr), 0u);
	EXPECT_EQ(free_slots(), CONMON_CLIENT_NUM_REQUESTS - 1);
}

// Every way a request ends gives its slot back once and tells the callback
// at most once.
TEST_F(Requests, EveryEndGivesTheSlotBackOnce)
{
	enum class End
	{
		answer,
		error_answer,
		wrong_opcode,
		link_lost,
		abandoned
	};
	struct Case
	{
		End end;
		int callbacks;
		aud_error result;
	} cases[] = {
		{End::answer, 1, AUD_SUCCESS},
		{End::error_answer, 1, AUD_ERR_TIMEDOUT},
		{End::wrong_opcode, 1, AUD_ERR_INVALIDDATA},
		{End::link_lost, 1, AUD_ERR_CONNABORTED},
		{End::abandoned, 0, AUD_SUCCESS},
	};
	for (const Case &c : cases)
	{
		SCOPED_TRACE(static_cast<int>(c.end));
		if (conmon_client_get_connection_state(h.client) != CONMON_CONNECTION_CONNECTED)
		{
			h.advance(5);
			Bytes req = h.expect_request(0x0100);
			h.server.send(connect_response(0x1503, get16(req, 4), "this-pc", h.self));
			h.pump();
			ASSERT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTED);
		}
		h.server.drain();
		calls.results.clear();
		std::vector<const conmon_request *> ids(3);
		std::vector<uint16_t> seqs(3);
		for (size_t i = 0; i < ids.size(); i++)
			seqs[i] = control("dev", &ids[i]);
		ASSERT_EQ(free_slots(), CONMON_CLIENT_NUM_REQUESTS - 3);

		for (size_t i = 0; i < ids.size(); i++)
			switch (c.end)
			{
			case End::answer: h.server.send(head_only(0x1503, seqs[i], 0x0400, 1)); break;
			case End::error_answer: h.server.send(head_only(0x1503, seqs[i], 0x0400, 10)); break;
			case End::wrong_opcode: h.server.send(head_only(0x1503, seqs[i], 0x0310, 1)); break;
			case End::abandoned: EXPECT_EQ(conmon_client_abandon_request(h.client, ids[i]), AUD_SUCCESS); break;
			case End::link_lost: break;
			}
		if (c.end == End::link_lost)
		{
			// The server refuses a keepalive: it no longer knows the client.
			h.advance(3);
			Bytes req = h.expect_request(0x0000);
			h.server.send(head_only(0x1503, get16(req, 4), 0x0000, 0x000b));
		}
		h.pump();
		// Repeated answers find nothing.
		for (uint16_t seq : seqs)
			h.server.send(head_only(0x1503, seq, 0x0400, 1));
		h.pump();

		EXPECT_EQ(free_slots(), CONMON_CLIENT_NUM_REQUESTS);
		ASSERT_EQ(calls.results.size(), static_cast<size_t>(c.callbacks) * ids.size());
		std::set<const conmon_request *> told;
		for (const auto &r : calls.results)
		{
			told.insert(r.first);
			EXPECT_EQ(r.second, c.result);
		}
		if (c.callbacks)
		{
			EXPECT_EQ(told, std::set<const conmon_request *>(ids.begin(), ids.end()));
		}
		// Abandoned requests' answers are late ones; a lost link forgets them.
		EXPECT_EQ(calls.late.size(), c.end == End::abandoned ? ids.size() : 0u);
		calls.late.clear();
	}
}

// A request's callback may start the next request, even while the link is
// being wound up: that send is refused and takes no slot.
TEST_F(Requests, CallbackOnALostLinkCannotTakeASlot)
{
	static std::vector<aud_error> resend;
	resend.clear();
	const uint8_t body[12] = {0x00, 0x81, 0x00, 0x14};
	auto resend_from_callback = [](conmon_client *client, const conmon_request *, aud_error) {
		const uint8_t again[12] = {0x00, 0x81, 0x00, 0x14};
		const conmon_request *id = nullptr;
		resend.push_back(conmon_client_send_control_message(
			client, record_result, &id, "dev", 0xFFFF, &platform_vendor, again, sizeof again, nullptr));
	};
	const conmon_request *id = nullptr;
	ASSERT_EQ(conmon_client_send_control_message(
				  h.client, resend_from_callback, &id, "dev", 0xFFFF, &platform_vendor, body, sizeof body, nullptr),
		AUD_SUCCESS);
	h.advance(3);
	Bytes req = h.expect_request(0x0000);
	h.server.send(head_only(0x1503, get16(req, 4), 0x0000, 0x000b));
	h.pump();
	ASSERT_EQ(resend.size(), 1u);
	EXPECT_EQ(resend[0], AUD_ERR_NOTCONN);
	EXPECT_EQ(free_slots(), CONMON_CLIENT_NUM_REQUESTS);
}

// Deleting the client ends its requests without calling back (the
// application is tearing down); the sanitizers check that nothing leaks.
TEST(ConmonClientRequests, DeleteEndsRequestsWithoutCallbacks)
{
	Calls calls;
	g_calls = &calls;
	{
		ClientHarness h;
		h.connect();
		const uint8_t body[12] = {0x00, 0x81, 0x00, 0x14};
		const conmon_request *id = nullptr;
		for (int i = 0; i < 4; i++)
			ASSERT_EQ(conmon_client_send_control_message(
						  h.client, record_result, &id, "dev", 0xFFFF, &platform_vendor, body, sizeof body, nullptr),
				AUD_SUCCESS);
		ASSERT_EQ(conmon_client_abandon_request(h.client, id), AUD_SUCCESS);
	}
	EXPECT_TRUE(calls.results.empty());
	EXPECT_TRUE(calls.late.empty());
	g_calls = nullptr;
}
