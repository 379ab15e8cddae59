// Discovery time: from starting a browse to the 16th of 16 published
// devices being in its tree, beside avahi-browse -rt resolving the same 16
// adverts, alternating in the same run. Needs root; run it under the avahi
// lock:  flock /run/quen-avahi.lock ./browse_discovery_time [rounds]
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

const int kDevices = 16;

double browse_once(medianet_env * env)
{
	db_browse * browse = nullptr;
	if (db_browse_new(env, DB_BROWSE_TYPE_MEDIA_DEVICE | DB_BROWSE_TYPE_CONMON_DEVICE, &browse) != AUD_SUCCESS ||
		db_browse_set_max_sockets(browse, 18) != AUD_SUCCESS)
		return -1;
	auto t0 = Clock::now();
	if (db_browse_start_config(browse, nullptr) != AUD_SUCCESS)
		return -1;
	aud_sockets * sockets = medianet_env_get_sockets(env);
	bool ok = poll_until(sockets, [&] { return db_browse_get_node_count(browse) == kDevices; }, 10);
	double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
	db_browse_delete(browse);
	return ok ? ms : -1;
}

double avahi_browse_once()
{
	auto t0 = Clock::now();
	FILE * p = popen("avahi-browse -rtp _netaudio-cmc._udp 2>/dev/null | grep -c '^='", "r");
	int n = 0;
	if (!p || fscanf(p, "%d", &n) != 1)
		n = -1;
	if (p)
		pclose(p);
	double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
	return n == kDevices ? ms : -1;
}

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char ** argv)
{
	int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
	setenv("AVAHI_COMPAT_NOWARN", "1", 1);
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
		for (int i = 0; i < kDevices; i++)
			pubs.publish("device-" + std::to_string(i), "_netaudio-cmc._udp", 8800 + i,
				{ "id=00112233445566" + std::to_string(10 + i), "process=0", "mf=Quen" });
		if (!wait_instances("_netaudio-cmc._udp", kDevices, 15))
		{
			std::fprintf(stderr, "adverts did not appear\n");
			rc = 1;
		}
		medianet_env_config * cfg = medianet_env_config_new();
		medianet_env * env = nullptr;
		if (rc == 0 && medianet_env_new(cfg, &env) != AUD_SUCCESS)
			rc = 1;
		medianet_env_config_delete(cfg);

		std::vector<double> ours, theirs;
		for (int r = 0; r < rounds && rc == 0; r++)
		{
			double a = browse_once(env);
			double b = avahi_browse_once();
			std::printf("round %d: db_browse %.1f ms, avahi-browse -rt %.1f ms\n", r + 1, a, b);
			if (a < 0 || b < 0)
				rc = 1;
			ours.push_back(a);
			theirs.push_back(b);
		}
		if (rc == 0)
			std::printf("median of %d rounds: db_browse %.1f ms (max %.1f), avahi-browse -rt %.1f ms (max %.1f)\n",
				rounds, median(ours), *std::max_element(ours.begin(), ours.end()), median(theirs),
				*std::max_element(theirs.begin(), theirs.end()));
		medianet_env_delete(env);
	}
	ns.down();
	return rc;
}
