// Discovery time: from starting a browse to the last of 16 (or the given
// number of) published devices being in its tree, beside avahi-browse -rt
// resolving the same adverts, alternating in the same run; and the longest
// single processing pass of the event loop during the browse's discovery
// (the longest the thread that runs the loop is kept from anything else).
// Needs root; run it under the avahi lock:
//   flock /run/quen-avahi.lock ./browse_discovery_time [rounds] [devices]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "browse/db_browse.h"
#include "netns_fixture.h"

using namespace browse_test;

namespace {

int g_devices = 16;

struct BrowseRound
{
	double ms = -1;
	double longest_pass_ms = 0;
};

// One polling pass as the application runs it; returns the time spent
// processing (the select's wait left out).
double timed_pass(aud_sockets *sockets)
{
	static aud_socket_set set;
	aud_socket_set_clear(&set);
	aud_sockets_fill(sockets, &set, nullptr);
	aud_time wait = {0, 5000};
	aud_socket_set_select(&set, &wait, nullptr);
	auto t0 = Clock::now();
	aud_sockets_process(sockets, &set);
	return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

BrowseRound browse_once(medianet_env *env)
{
	BrowseRound round;
	db_browse *browse = nullptr;
	if (db_browse_new(env, DB_BROWSE_TYPE_MEDIA_DEVICE | DB_BROWSE_TYPE_CONMON_DEVICE, &browse) != AUD_SUCCESS ||
		db_browse_set_max_sockets(browse, 18) != AUD_SUCCESS)
		return round;
	auto t0 = Clock::now();
	if (db_browse_start_config(browse, nullptr) != AUD_SUCCESS)
		return round;
	round.longest_pass_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
	aud_sockets *sockets = medianet_env_get_sockets(env);
	auto end = t0 + std::chrono::seconds(30);
	while (db_browse_get_node_count(browse) != unsigned(g_devices) && Clock::now() < end)
		round.longest_pass_ms = std::max(round.longest_pass_ms, timed_pass(sockets));
	if (db_browse_get_node_count(browse) == unsigned(g_devices))
		round.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
	db_browse_delete(browse);
	return round;
}

double avahi_browse_once()
{
	auto t0 = Clock::now();
	FILE *p = popen("avahi-browse -rtp _netaudio-cmc._udp 2>/dev/null | grep -c '^='", "r");
	int n = 0;
	if (!p || fscanf(p, "%d", &n) != 1)
		n = -1;
	if (p)
		pclose(p);
	double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
	return n == g_devices ? ms : -1;
}

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
	int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
	if (argc > 2)
		g_devices = std::atoi(argv[2]);
	Namespace ns;
	std::string why = ns.up();
	if (!why.empty())
	{
		std::fprintf(stderr, "cannot measure: %s\n", why.c_str());
		return 2;
	}
	int rc = 0;
	{
		Publishers pubs;
		for (int i = 0; i < g_devices; i++)
		{
			char id[17];
			std::snprintf(id, sizeof id, "%016x", i);
			pubs.publish("device-" + std::to_string(i), "_netaudio-cmc._udp", 8800 + i,
				{std::string("id=") + id, "process=0", "mf=Quen"});
		}
		if (!wait_instances("_netaudio-cmc._udp", g_devices, 15 + g_devices / 8))
		{
			std::fprintf(stderr, "adverts did not appear\n");
			rc = 1;
		}
		medianet_env_config *cfg = medianet_env_config_new();
		medianet_env *env = nullptr;
		if (rc == 0 && medianet_env_new(cfg, &env) != AUD_SUCCESS)
			rc = 1;
		medianet_env_config_delete(cfg);

		std::vector<double> ours, theirs, passes;
		for (int r = 0; r < rounds && rc == 0; r++)
		{
			BrowseRound a = browse_once(env);
			double b = avahi_browse_once();
			std::printf("round %d: db_browse %.1f ms (longest pass %.2f ms), avahi-browse -rt %.1f ms\n", r + 1, a.ms,
				a.longest_pass_ms, b);
			if (a.ms < 0 || b < 0)
				rc = 1;
			ours.push_back(a.ms);
			passes.push_back(a.longest_pass_ms);
			theirs.push_back(b);
		}
		if (rc == 0)
			std::printf("median of %d rounds, %d devices: db_browse %.1f ms (max %.1f), longest pass %.2f ms "
						"(max %.2f), avahi-browse -rt %.1f ms (max %.1f)\n",
				rounds, g_devices, median(ours), *std::max_element(ours.begin(), ours.end()), median(passes),
				*std::max_element(passes.begin(), passes.end()), median(theirs),
				*std::max_element(theirs.begin(), theirs.end()));
		medianet_env_delete(env);
	}
	ns.down();
	return rc;
}
