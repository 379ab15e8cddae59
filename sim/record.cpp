/*
 * Keeps the datagram record: Recorder owns one output file and writes each JSON object as a line,
 * and RecordLine builds one datagram's line and hands it to the recorder from its destructor,
 * doing nothing at all when given no recorder.
 */
#include "record.h"

#include "scenario.h"

#include <cstdio>

namespace quensim {

std::string Peer::text() const
{
	char buf[32];
	std::snprintf(
		buf, sizeof buf, "%u.%u.%u.%u:%u", addr >> 24, (addr >> 16) & 255, (addr >> 8) & 255, addr & 255, port);
	return buf;
}

Recorder::~Recorder()
{
	if (file_)
		std::fclose(file_);
}

bool Recorder::open(const std::string &path)
{
	// Opening again closes the previous file, so only the last path opened is written.
	if (file_)
		std::fclose(file_);
	file_ = std::fopen(path.c_str(), "w");
	return file_ != nullptr;
}

void Recorder::write(const nlohmann::json &line)
{
	if (!file_)
		return;
	// Texts from datagrams may hold any byte: replace what is not UTF-8
	// instead of throwing.
	std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
	std::fputs(text.c_str(), file_);
	std::fputc('\n', file_);
	std::fflush(file_);
}

RecordLine::RecordLine(
	Recorder *recorder, uint64_t t_ms, const char *service, const Peer &from, const uint8_t *data, size_t len)
	: recorder_(recorder)
{
	// Without a recorder the line stays null and the hex text is never built.
	if (recorder_)
		line_ = {
			{"t_ms", t_ms}, {"service", service}, {"from", from.text()}, {"len", len}, {"hex", hex_bytes(data, len)}};
}

RecordLine::~RecordLine()
{
	if (recorder_)
		recorder_->write(line_);
}

} // namespace quensim
