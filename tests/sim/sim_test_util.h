// Test helpers for the simulator: bytes packed by hand from the wire
// layouts and, on POSIX systems, a UDP client on loopback and the simulator
// as a child process.
#pragma once

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

// Appends fields in the byte order the layout asks for.
struct Pack
{
	// Every method appends here and returns *this so calls chain.
	Bytes b;
	Pack &u8(unsigned v)
	{
		b.push_back(uint8_t(v));
		return *this;
	}
	// Low byte first; only the low 16 bits of v are used.
	Pack &le16(unsigned v)
	{
		b.push_back(uint8_t(v));
		b.push_back(uint8_t(v >> 8));
		return *this;
	}
	Pack &le32(uint32_t v)
	{
		le16(v & 0xFFFF);
		// For le32 the low half comes first, and for be32 below the high half comes first.
		return le16(v >> 16);
	}
	Pack &be16(unsigned v)
	{
		b.push_back(uint8_t(v >> 8));
		b.push_back(uint8_t(v));
		return *this;
	}
	Pack &be32(uint32_t v)
	{
		be16(v >> 16);
		return be16(v & 0xFFFF);
	}
	Pack &raw(const Bytes &v)
	{
		b.insert(b.end(), v.begin(), v.end());
		return *this;
	}
	Pack &hex(const char *h)
	{
		// Two hex digits make one byte, and a trailing odd digit is ignored. For example, "0a1"
		// gives the single byte 0x0a.
		for (size_t i = 0; h[i] && h[i + 1]; i += 2)
			b.push_back(uint8_t(std::strtoul(std::string(h + i, 2).c_str(), nullptr, 16)));
		return *this;
	}
	// A text in a fixed field, zero-padded.
	Pack &text(const std::string &s, size_t field)
	{
		// Truncates to field bytes or pads with zeros; text("F", 2) gives 'F', 0.
		for (size_t i = 0; i < field; i++)
			b.push_back(i < s.size() ? uint8_t(s[i]) : 0);
		return *this;
	}
	Pack &zeros(size_t n)
	{
		b.insert(b.end(), n, 0);
		return *this;
	}
};

inline unsigned le16(const Bytes &b, size_t o)
{
	// at() throws std::out_of_range on a short buffer instead of reading past it.
	return b.at(o) | (b.at(o + 1) << 8);
}
inline uint32_t le32(const Bytes &b, size_t o)
{
	return le16(b, o) | (uint32_t(le16(b, o + 2)) << 16);
}
inline unsigned be16(const Bytes &b, size_t o)
{
	return (b.at(o) << 8) | b.at(o + 1);
}
inline uint32_t be32(const Bytes &b, size_t o)
{
	return (uint32_t(be16(b, o)) << 16) | be16(b, o + 2);
}
inline std::string text_at(const Bytes &b, size_t o, size_t field)
{
	std::string s;
	// Stops at a NUL, after field bytes, or at the buffer's end, whichever comes first.
	for (size_t i = 0; i < field && o + i < b.size() && b[o + i]; i++)
		s += char(b[o + i]);
	return s;
}
inline std::string hex_of(const Bytes &b, size_t o, size_t n)
{
	std::string s;
	char buf[3];
	for (size_t i = 0; i < n; i++)
	{
		// Two lowercase digits per byte, matching the expected strings in the tests.
		std::snprintf(buf, sizeof buf, "%02x", b.at(o + i));
		s += buf;
	}
	return s;
}

// Local messages to the ConMon server (host byte order) and the platform
// bodies they carry (big-endian).
inline Bytes head(unsigned version, unsigned length, unsigned seq, unsigned op, unsigned status)
{
	// A 10-byte little-endian header whose length counts the whole message. For example, a
	// register request is 10 + 6 = 16.
	return Pack().le16(version).le16(length).le16(seq).le16(op).le16(status).b;
}

inline Bytes connect_request(unsigned version, unsigned seq, const std::string &name)
{
	// From version 0x1400 the name sits in a fixed 32-byte field, giving 44 bytes. Older versions
	// use a NUL-terminated name, so "Test" gives 10 + 4 + 1 = 15.
	if (version >= 0x1400)
		return Pack().raw(head(version, 44, seq, 0x0100, 0)).text(name, 32).le16(10).b;
	const unsigned len = 10 + unsigned(name.size()) + 1;
	return Pack().raw(head(version, len, seq, 0x0100, 0)).text(name, name.size() + 1).b;
}

inline Bytes register_request(unsigned seq, unsigned type, unsigned source, bool reg = true, unsigned status = 0)
{
	return Pack().raw(head(0x1503, 16, seq, reg ? 0x0300 : 0x0301, status)).le16(type).le16(source).le16(0).b;
}

inline Bytes subscribe_request(unsigned seq, unsigned type, const std::string &name, unsigned op = 0x0310)
{
	// 10 header bytes, 4 bytes of type and zero, then the name and its NUL; an empty name gives
	// 15.
	const unsigned len = 15 + unsigned(name.size());
	return Pack().raw(head(0x1503, len, seq, op, 0)).le16(type).le16(0).text(name, name.size() + 1).b;
}

inline const char *const kPlatformVendor = "417564696e617465";

inline Bytes send_message(unsigned seq, const std::string &device, const Bytes &body, uint32_t tv_s = 2,
	uint32_t tv_us = 0, const char *vendor = kPlatformVendor)
{
	Pack conmon;
	// The inner message has 8 bytes of be16 fields, 8 zeros and the 8-byte vendor, which is 24
	// plus the body. That matches its length field.
	conmon.be16(0xFFFF).be16(24 + unsigned(body.size())).be16(0).be16(0).zeros(8).hex(vendor).raw(body);
	// The outer part before the inner message is 10 header, 2, 4, 4 and a 32-byte device name,
	// which is 52. tv_s and tv_us default to 2 s.
	const unsigned len = 52 + unsigned(conmon.b.size());
	return Pack()
		.raw(head(0x1503, len, seq, 0x0400, 0))
		.le16(0)
		.le32(tv_s)
		.le32(tv_us)
		.text(device, 32)
		.raw(conmon.b)
		.b;
}

inline Bytes srate_control(uint32_t rate)
{
	// 16 bytes with the rate at offset 12; the field before it is 1 only when rate is nonzero.
	return Pack().be16(0x0734).be16(0x0081).be32(0).be32(rate ? 1 : 0).be32(rate).b;
}

inline Bytes clocking_control(unsigned flags, unsigned sync, unsigned preferred)
{
	Pack p;
	// 8 + 2 + 2 + 1 + 27 gives a 40-byte body.
	p.be16(0x0734).be16(0x0021).be32(0).be16(flags).be16(sync).u8(preferred).zeros(27);
	return p.b;
}

inline Bytes request_body(unsigned type)
{
	return Pack().be16(0x0734).be16(type).be32(1000000).b;
}

#ifndef _WIN32
// A UDP socket connected to 127.0.0.1:port.
class UdpClient
{
  public:
	explicit UdpClient(uint16_t port)
	{
		fd_ = socket(AF_INET, SOCK_DGRAM, 0);
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_port = htons(port);
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		// Connecting a UDP socket fixes its peer, so send and recv need no address and only that
		// peer's datagrams are received.
		connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
	}
	~UdpClient() { close(fd_); }
	UdpClient(const UdpClient &) = delete;
	UdpClient &operator=(const UdpClient &) = delete;

	void send(const Bytes &b) { ::send(fd_, b.data(), b.size(), 0); }
	uint16_t local_port() const
	{
		sockaddr_in a{};
		socklen_t len = sizeof a;
		// After connect the system has bound an ephemeral port, which this reports.
		getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
		return ntohs(a.sin_port);
	}
	// The next datagram, or nothing within timeout_ms.
	std::optional<Bytes> recv(int timeout_ms = 2000)
	{
		pollfd p{fd_, POLLIN, 0};
		if (poll(&p, 1, timeout_ms) <= 0)
			return std::nullopt;
		// The buffer exceeds the largest UDP payload, so nothing is truncated; it is then cut to
		// the bytes received.
		Bytes b(70000);
		ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
		if (n < 0)
			return std::nullopt;
		b.resize(size_t(n));
		return b;
	}
	// Every datagram until none arrives for quiet_ms.
	std::vector<Bytes> drain(int quiet_ms = 300)
	{
		std::vector<Bytes> all;
		// This always takes at least quiet_ms, because it ends only after a silent wait.
		while (auto b = recv(quiet_ms))
			all.push_back(*b);
		return all;
	}

  private:
	int fd_ = -1;
};

#ifdef QUEN_SIM_BINARY
// The simulator binary as a child process on free ports.
class SimProcess
{
  public:
	SimProcess(const std::string &scenario, const std::vector<std::string> &extra = {})
	{
		char dir_template[] = "/tmp/quensim-test-XXXXXX";
		dir_ = mkdtemp(dir_template);
		port_file_ = dir_ + "/ports";
		record_ = dir_ + "/record.jsonl";
		std::vector<std::string> args = {QUEN_SIM_BINARY, "--scenario", scenario, "--conmon-port", "0",
			"--manager-port", "0", "--port-file", port_file_, "--record", record_};
		args.insert(args.end(), extra.begin(), extra.end());
		pid_ = fork();
		if (pid_ == 0)
		{
			std::vector<char *> argv;
			for (auto &a : args)
				argv.push_back(const_cast<char *>(a.c_str()));
			argv.push_back(nullptr);
			// In the child, stderr goes to /dev/null. If execv fails, _exit(127) ends the child
			// without running the parent's destructors or atexit handlers.
			int null = open("/dev/null", O_WRONLY);
			if (null >= 0)
				dup2(null, 2);
			execv(argv[0], argv.data());
			_exit(127);
		}
		// Waits up to 500 × 10 ms = 5 s; if the ports never appear, conmon_port stays 0 and
		// running() is false.
		for (int i = 0; i < 500 && !read_ports(); i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	~SimProcess()
	{
		stop();
		std::remove(port_file_.c_str());
		std::remove(record_.c_str());
		// rmdir succeeds only once both files have been removed.
		rmdir(dir_.c_str());
	}
	SimProcess(const SimProcess &) = delete;
	SimProcess &operator=(const SimProcess &) = delete;

	bool running() const { return conmon_port != 0; }
	void signal(int sig) const
	{
		if (pid_ > 0)
			kill(pid_, sig);
	}
	// SIGTERM; the exit status (0 for a clean stop).
	int stop()
	{
		// A second call returns the cached status, which lets the destructor call stop() after a
		// test already did.
		if (pid_ <= 0)
			return exit_status_;
		kill(pid_, SIGTERM);
		int st = 0;
		waitpid(pid_, &st, 0);
		pid_ = -1;
		// A signal death is encoded as 128 plus the signal number, as shells do.
		exit_status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
		return exit_status_;
	}
	std::vector<std::string> record_lines() const
	{
		// The file is reread on each call, so repeated calls see newly written lines.
		std::ifstream in(record_);
		std::vector<std::string> lines;
		for (std::string l; std::getline(in, l);)
			lines.push_back(l);
		return lines;
	}

	uint16_t conmon_port = 0;
	uint16_t manager_port = 0;

  private:
	bool read_ports()
	{
		std::ifstream in(port_file_);
		std::string key;
		unsigned port;
		while (in >> key >> port)
			(key == "conmon" ? conmon_port : manager_port) = uint16_t(port);
		return conmon_port && manager_port;
	}

	std::string dir_, port_file_, record_;
	pid_t pid_ = -1;
	int exit_status_ = -1;
};

// Runs the simulator with args to its end (for options it refuses); its exit
// status, or -1 when it was still running after two seconds.
inline int run_sim_to_end(const std::vector<std::string> &args)
{
	pid_t pid = fork();
	if (pid == 0)
	{
		std::vector<std::string> all = {QUEN_SIM_BINARY};
		all.insert(all.end(), args.begin(), args.end());
		std::vector<char *> argv;
		for (auto &a : all)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		int null = open("/dev/null", O_WRONLY);
		if (null >= 0)
		{
			// Both stdout and stderr are silenced, since refused options may print usage.
			dup2(null, 1);
			dup2(null, 2);
		}
		execv(argv[0], argv.data());
		_exit(127);
	}
	int st = 0;
	// Polls with WNOHANG for 200 × 10 ms = 2 s; after that it sends SIGTERM and reaps the child so
	// no zombie is left.
	for (int i = 0; i < 200; i++)
	{
		if (waitpid(pid, &st, WNOHANG) == pid)
			return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	kill(pid, SIGTERM);
	waitpid(pid, &st, 0);
	return -1;
}
#endif // QUEN_SIM_BINARY
#endif // !_WIN32

} // namespace simtest
