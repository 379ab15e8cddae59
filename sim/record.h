// The record of received datagrams: one JSON object per line, written and
// flushed as each datagram arrives, so that a test can read what the tool
// sent while the simulator still runs.
#pragma once

#include "host.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace quensim {

class Recorder
{
  public:
	Recorder() = default;
	~Recorder();
	Recorder(const Recorder &) = delete;
	Recorder &operator=(const Recorder &) = delete;

	// Opens (truncates) the file; false when it cannot be written.
	bool open(const std::string &path);
	bool is_open() const { return file_ != nullptr; }
	void write(const nlohmann::json &line);

  private:
	std::FILE *file_ = nullptr;
};

// The line of one received datagram: time, service, sender, size and bytes
// to begin with; the receive path adds what it decoded and did. Written when
// it goes out of scope, so that every way out of a receive path is recorded.
class RecordLine
{
  public:
	RecordLine(
		Recorder *recorder, uint64_t t_ms, const char *service, const Peer &from, const uint8_t *data, size_t len);
	~RecordLine();
	RecordLine(const RecordLine &) = delete;
	RecordLine &operator=(const RecordLine &) = delete;

	nlohmann::json &json() { return line_; }

  private:
	Recorder *recorder_;
	nlohmann::json line_;
};

} // namespace quensim
