// serve's HTTP side in a build without the HTTP library: serve says it is
// not available.

#include "cli/ServeHttp.h"

struct ServeHttp::Impl
{
};

ServeHttp::ServeHttp (const SnapshotBox&)
{
}

ServeHttp::~ServeHttp() = default;

bool ServeHttp::start (const std::string&, int, std::string& error)
{
    error = "serve is not available in this build";
    return false;
}

int ServeHttp::port() const
{
    return 0;
}

void ServeHttp::stop()
{
}
