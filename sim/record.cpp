#include "record.h"

namespace quensim {

Recorder::~Recorder()
{
	if (file_)
		std::fclose(file_);
}

bool Recorder::open(const std::string & path)
{
	if (file_)
		std::fclose(file_);
	file_ = std::fopen(path.c_str(), "w");
	return file_ != nullptr;
}

void Recorder::write(const nlohmann::json & line)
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

}  // namespace quensim
