// The floor a scrape of serve is measured against (scripts/serve_measure.py):
// the same HTTP library answering GET /file with a file's bytes, read once,
// and nothing else.
//
//   serve_floor FILE PORT
#include <httplib.h>

#include <fstream>
#include <iostream>
#include <sstream>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: serve_floor FILE PORT\n";
        return 2;
    }
    std::ifstream in (argv[1], std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string body = bytes.str();
    httplib::Server server;
    server.Get ("/file", [&body] (const httplib::Request&, httplib::Response& response)
                { response.set_content (body, "text/plain; version=0.0.4; charset=utf-8"); });
    return server.listen ("127.0.0.1", std::stoi (argv[2])) ? 0 : 1;
}
