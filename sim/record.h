// The record of received datagrams: one JSON object per line, written and
// flushed as each datagram arrives, so that a test can read what the tool
// sent while the simulator still runs.
#pragma once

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
	Recorder & operator=(const Recorder &) = delete;

	// Opens (truncates) the file; false when it cannot be written.
	bool open(const std::string & path);
	bool is_open() const { return file_ != nullptr; }
	void write(const nlohmann::json & line);

private:
	std::FILE * file_ = nullptr;
};

}  // namespace quensim
