// A private network namespace with its own avahi-daemon for browse tests.
//
// The test process (already holding /run/quen-avahi.lock through the test
// command) brings the namespace up with scripts/netns.sh, moves itself into
// it, publishes adverts with avahi-publish (each ended by its pid), and
// drives the stack's event loop as the application does. Without root (or
// without the tools) the tests are skipped with the reason.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "aud/aud_sockets.h"
#include "aud/medianet_env.h"

extern char **environ;

namespace browse_test {

using Clock = std::chrono::steady_clock;

inline int run(const std::string &cmd)
{
	int rc = std::system(cmd.c_str());
	return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class Namespace
{
  public:
	// Brings the namespace up and enters it; "" on success, else why not.
	std::string up()
	{
		if (geteuid() != 0)
			return "not root: cannot create a network namespace with its own avahi-daemon";
		if (run("command -v ip >/dev/null && command -v avahi-daemon >/dev/null && command -v avahi-publish >/dev/null") !=
			0)
			return "ip, avahi-daemon or avahi-publish is not installed";
		name_ = "qbrowse" + std::to_string(getpid());
		const std::string errors = "/tmp/" + name_ + ".err";
		if (run("bash " QUEN_SOURCE_DIR "/scripts/netns.sh up " + name_ + " >/dev/null 2>" + errors) != 0)
		{
			run("bash " QUEN_SOURCE_DIR "/scripts/netns.sh down " + name_ + " >/dev/null 2>&1");
			name_.clear();
			broken_ = true;
			std::string why = "cannot bring up a network namespace with avahi-daemon (scripts/netns.sh up failed)";
			if (FILE *f = std::fopen(errors.c_str(), "r"))
			{
				char text[512];
				size_t n = std::fread(text, 1, sizeof text - 1, f);
				text[n] = '\0';
				std::fclose(f);
				why += ": ";
				why += text;
			}
			std::remove(errors.c_str());
			return why;
		}
		std::remove(errors.c_str());
		home_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
		int ns = open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
		if (home_ < 0 || ns < 0 || setns(ns, CLONE_NEWNET) != 0)
		{
			if (ns >= 0)
				close(ns);
			down();
			broken_ = true;
			return "cannot enter the network namespace";
		}
		close(ns);
		return "";
	}

	void down()
	{
		if (home_ >= 0)
		{
			setns(home_, CLONE_NEWNET);
			close(home_);
			home_ = -1;
		}
		if (!name_.empty())
			run("bash " QUEN_SOURCE_DIR "/scripts/netns.sh down " + name_ + " >/dev/null 2>&1");
		name_.clear();
	}

	const std::string &name() const { return name_; }

	// Stops the namespace's avahi-daemon (by its pid) and waits until it is
	// gone; starts it again and waits until it answers.
	bool avahi_stop()
	{
		return run("bash " QUEN_SOURCE_DIR "/scripts/netns.sh avahi-stop " + name_ + " >/dev/null 2>&1") == 0;
	}
	bool avahi_start()
	{
		return run("bash " QUEN_SOURCE_DIR "/scripts/netns.sh avahi-start " + name_ + " >/dev/null 2>&1") == 0;
	}

	// The pid of the namespace's avahi-daemon; -1 when it is not running.
	pid_t avahi_pid() const
	{
		pid_t pid = -1;
		if (FILE *f = std::fopen(("/run/quen-netns/" + name_ + "/avahi.pid").c_str(), "r"))
		{
			if (std::fscanf(f, "%d", &pid) != 1)
				pid = -1;
			std::fclose(f);
		}
		return pid;
	}

	// True when the machine has what the namespace needs (root and the
	// tools) but bringing it up failed: a fault to report, not a skip.
	bool broken() const { return broken_; }

  private:
	std::string name_;
	bool broken_ = false;
	int home_ = -1;
};

// avahi-publish processes, ended by pid.
class Publishers
{
  public:
	~Publishers() { stop_all(); }

	// Publishes instance name of type ("_netaudio-cmc._udp") on port with TXT
	// entries; returns the publisher's pid. A host ("ghost.local") other than
	// the daemon's own has no address, so resolving the advert never
	// completes (the daemon gives up after about five seconds). A lasting
	// advert outlives a restart of the daemon: its publisher waits for the
	// daemon's return and publishes it again (others end with the daemon).
	pid_t publish(const std::string &name, const std::string &type, int port, const std::vector<std::string> &txt,
		const std::string &host = "", bool lasting = false)
	{
		std::vector<std::string> args = {"avahi-publish", "-s"};
		if (lasting)
			args.push_back("-f");
		if (!host.empty())
			args.insert(args.end(), {"-H", host});
		args.insert(args.end(), {name, type, std::to_string(port)});
		args.insert(args.end(), txt.begin(), txt.end());
		std::vector<char *> argv;
		for (auto &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		posix_spawn_file_actions_t fa;
		posix_spawn_file_actions_init(&fa);
		posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
		pid_t pid = -1;
		if (posix_spawnp(&pid, "avahi-publish", &fa, nullptr, argv.data(), environ) != 0)
			pid = -1;
		posix_spawn_file_actions_destroy(&fa);
		if (pid > 0)
			pids_.push_back(pid);
		return pid;
	}

	// Ends the publisher and reaps it: on SIGTERM avahi-publish withdraws its
	// advert and exits; one still running after five seconds is killed, so
	// that no test waits forever or leaves a publisher behind.
	void stop(pid_t pid)
	{
		for (auto it = pids_.begin(); it != pids_.end(); ++it)
		{
			if (*it == pid)
			{
				kill(pid, SIGTERM);
				auto end = Clock::now() + std::chrono::seconds(5);
				while (waitpid(pid, nullptr, WNOHANG) == 0)
				{
					if (Clock::now() > end)
					{
						kill(pid, SIGKILL);
						waitpid(pid, nullptr, 0);
						break;
					}
					std::this_thread::sleep_for(std::chrono::milliseconds(10));
				}
				pids_.erase(it);
				return;
			}
		}
	}

	void stop_all()
	{
		while (!pids_.empty())
			stop(pids_.back());
	}

  private:
	std::vector<pid_t> pids_;
};

// Number of instances the daemon currently knows (avahi-browse -t, the types
// browsed side by side) whose names begin with prefix (letters, digits and
// '-' only).
inline int count_instances(const std::vector<std::string> &types, const std::string &prefix = "")
{
	std::string cmd = "{";
	for (const auto &t : types)
		cmd += " avahi-browse -tp " + t + " 2>/dev/null &";
	cmd += " wait; } | grep -c '^+;[^;]*;[^;]*;" + prefix + "'";
	FILE *p = popen(cmd.c_str(), "r");
	if (!p)
		return -1;
	int n = 0;
	if (fscanf(p, "%d", &n) != 1)
		n = -1;
	pclose(p);
	return n;
}

inline int count_instances(const std::string &type)
{
	return count_instances(std::vector<std::string>{type});
}

// One polling pass as the application runs it, waiting at most wait_us.
inline void poll_once(aud_sockets *sockets, int wait_us = 5000)
{
	static aud_socket_set set;
	aud_socket_set_clear(&set);
	aud_sockets_fill(sockets, &set, nullptr);
	if (set.count)
	{
		aud_time t = {0, wait_us};
		aud_socket_set_select(&set, &t, nullptr);
	}
	else
	{
		std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
	}
	aud_sockets_process(sockets, &set);
}

// Polls until done() holds or seconds pass; true when done.
inline bool poll_until(aud_sockets *sockets, const std::function<bool()> &done, double seconds)
{
	auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
	while (!done())
	{
		if (Clock::now() > end)
			return false;
		poll_once(sockets);
	}
	return true;
}

// Polls for a while regardless (to let late events arrive).
inline void poll_for(aud_sockets *sockets, double seconds)
{
	poll_until(
		sockets, [] { return false; }, seconds);
}

// Waits until the daemon knows exactly n instances of types named prefix...;
// true when it does within seconds.
inline bool wait_instances(const std::vector<std::string> &types, const std::string &prefix, int n, double seconds)
{
	auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
	while (count_instances(types, prefix) != n)
	{
		if (Clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return true;
}

inline bool wait_instances(const std::string &type, int n, double seconds)
{
	return wait_instances(std::vector<std::string>{type}, "", n, seconds);
}

} // namespace browse_test
