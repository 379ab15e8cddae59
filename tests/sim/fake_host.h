// A Host for in-process tests and the fuzz target: datagrams are collected,
// time stands still until advanced, delayed calls run when their time comes.
#pragma once

#include "host.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace simtest {

struct FakeHost : quensim::Host
{
	struct Sent
	{
		quensim::Service service;
		quensim::Peer to;
		std::vector<uint8_t> data;
	};

	void send(quensim::Service service, const quensim::Peer &to, const uint8_t *data, size_t len) override
	{
		if (open[service == quensim::Service::Conmon ? 0 : 1])
			sent.push_back(Sent{service, to, std::vector<uint8_t>(data, data + len)});
	}
	uint64_t now_ms() override { return now; }
	void after(uint64_t delay_ms, std::function<void()> fn) override { timers.emplace(now + delay_ms, std::move(fn)); }
	void set_open(quensim::Service service, bool is_open) override
	{
		open[service == quensim::Service::Conmon ? 0 : 1] = is_open;
	}
	void log(const std::string &) override {}

	// Moves the clock forward, running every call that falls due on the way.
	void advance(uint64_t ms)
	{
		const uint64_t target = now + ms;
		while (!timers.empty() && timers.begin()->first <= target)
		{
			auto it = timers.begin();
			now = it->first;
			auto fn = std::move(it->second);
			timers.erase(it);
			fn();
		}
		now = target;
	}
	std::vector<Sent> take()
	{
		std::vector<Sent> s;
		s.swap(sent);
		return s;
	}

	uint64_t now = 0;
	std::multimap<uint64_t, std::function<void()>> timers;
	std::vector<Sent> sent;
	bool open[2] = {true, true};
};

} // namespace simtest
