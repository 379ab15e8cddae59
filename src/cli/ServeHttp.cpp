// serve's HTTP side on the HTTP library (cpp-httplib).

#include "cli/ServeHttp.h"

#include "cli/ServeSnapshot.h"
#include "cli/CliPlatform.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Requests answered side by side, and connections accepted that wait for
// one of them; beyond these the listening thread stops accepting (the
// system's backlog holds the next few).
constexpr std::size_t workerCount = 4;
constexpr std::size_t waitingConnections = 16;
// A client that sends or takes nothing for this long is let go; a kept-alive
// connection ends after this many requests.
constexpr int clientTimeoutSeconds = 5;
constexpr std::size_t requestsPerConnection = 100;
// Only GET and HEAD are answered: a request body is never read.
constexpr std::size_t longestBody = 0;

// How long start waits for the listening loop to run, looking this often.
constexpr std::chrono::seconds loopStartLimit { 5 };
constexpr std::chrono::milliseconds loopStartPoll { 1 };

const char* const jsonType = "application/json; charset=utf-8";
const char* const textType = "text/plain; charset=utf-8";
const char* const indexPage = "<!DOCTYPE html>\n"
                              "<html><head><meta charset=\"utf-8\"><title>quendariset-cli serve</title></head>\n"
                              "<body><h1>quendariset-cli serve</h1>\n"
                              "<ul>\n"
                              "<li><a href=\"metrics\">metrics</a>: Prometheus metrics</li>\n"
                              "<li><a href=\"health\">health</a>: clock health (JSON; 503 when a finding is a problem)</li>\n"
                              "<li><a href=\"devices\">devices</a>: the devices (JSON)</li>\n"
                              "</ul></body></html>\n";

// The library's pool of threads, with a bound on the connections waiting:
// enqueue (on the listening thread) waits for room, so that a flood of
// connections is held by the system's backlog, not in memory here.
class BoundedPool : public httplib::TaskQueue
{
public:
    BoundedPool()
    {
        for (std::size_t i = 0; i < workerCount; ++i)
            workers.emplace_back ([this] { work(); });
    }

    void enqueue (std::function<void()> job) override
    {
        std::unique_lock<std::mutex> hold (lock);
        roomLeft.wait (hold, [this] { return jobs.size() < waitingConnections || ending; });
        // Once ending, the job still runs: it closes its connection.
        jobs.push_back (std::move (job));
        jobWaiting.notify_one();
    }

    void shutdown() override
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            ending = true;
        }
        jobWaiting.notify_all();
        roomLeft.notify_all();
        for (auto& t : workers)
            t.join();
    }

private:
    void work()
    {
        for (;;)
        {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> hold (lock);
                jobWaiting.wait (hold, [this] { return ! jobs.empty() || ending; });
                if (jobs.empty())
                    return;
                job = std::move (jobs.front());
                jobs.pop_front();
            }
            roomLeft.notify_one();
            job();
        }
    }

    std::mutex lock;
    std::condition_variable jobWaiting, roomLeft;
    std::deque<std::function<void()>> jobs;
    bool ending = false;
    std::vector<std::thread> workers;
};

ProcessMetrics processNow()
{
    ProcessMetrics p;
    readProcessFigures (p.startSeconds, p.cpuSeconds, p.residentBytes);
    return p;
}
}

struct ServeHttp::Impl
{
    explicit Impl (const SnapshotBox& b) : box (b)
    {
        setLimits();
        addRoutes();
        setErrorAnswers();
    }

    // The pool, the time a client may take, and the sizes it may send.
    void setLimits();
    // GET of /metrics, /health, /devices and /; every other method refused.
    void addRoutes();
    // Plain bodies for the library's own answers and for a failure.
    void setErrorAnswers();

    // The snapshot to answer from, or a 503 when there is none yet.
    std::shared_ptr<const ServeSnapshot> snapshot (httplib::Response& response) const
    {
        auto s = box.current();
        if (s == nullptr)
        {
            response.status = 503;
            response.set_content ("starting\n", textType);
        }
        return s;
    }

    const SnapshotBox& box;
    httplib::Server server;
    std::thread listening;
    int boundPort = 0;
};

void ServeHttp::Impl::setLimits()
{
    server.new_task_queue = [] { return new BoundedPool(); };
    server.set_read_timeout (clientTimeoutSeconds, 0);
    server.set_write_timeout (clientTimeoutSeconds, 0);
    server.set_keep_alive_timeout (clientTimeoutSeconds);
    server.set_keep_alive_max_count (requestsPerConnection);
    server.set_payload_max_length (longestBody);
#ifndef _WIN32
    // The library's default here also shares the port with any other
    // program that asks (SO_REUSEPORT): a second serve must fail, not split
    // the scrapes. Only a quick restart's old connections are let be.
    server.set_socket_options (
        [] (socket_t sock)
        {
            int yes = 1;
            setsockopt (sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*> (&yes), sizeof yes);
        });
#endif
}

void ServeHttp::Impl::addRoutes()
{
    // Read-only: every other method is refused before routing.
    server.set_pre_routing_handler (
        [] (const httplib::Request& request, httplib::Response& response)
        {
            if (request.method == "GET" || request.method == "HEAD")
                return httplib::Server::HandlerResponse::Unhandled;
            response.status = 405;
            response.set_header ("Allow", "GET, HEAD");
            response.set_content ("only GET and HEAD\n", textType);
            return httplib::Server::HandlerResponse::Handled;
        });
    server.Get ("/metrics",
                [this] (const httplib::Request&, httplib::Response& response)
                {
                    if (auto s = snapshot (response))
                        response.set_content (metricsText (s->metrics, processNow()), metricsContentType);
                });
    server.Get ("/health",
                [this] (const httplib::Request&, httplib::Response& response)
                {
                    if (auto s = snapshot (response))
                    {
                        response.status = s->metrics.healthOk ? 200 : 503;
                        response.set_content (s->healthJson + "\n", jsonType);
                    }
                });
    server.Get ("/devices",
                [this] (const httplib::Request&, httplib::Response& response)
                {
                    if (auto s = snapshot (response))
                        response.set_content (s->devicesJson + "\n", jsonType);
                });
    server.Get ("/", [] (const httplib::Request&, httplib::Response& response)
                { response.set_content (indexPage, "text/html; charset=utf-8"); });
}

void ServeHttp::Impl::setErrorAnswers()
{
    // The library's own answers (400, 404, 414, ...) get a plain body.
    server.set_error_handler (
        [] (const httplib::Request&, httplib::Response& response)
        {
            if (response.body.empty())
                response.set_content ("HTTP " + std::to_string (response.status) + "\n", textType);
        });
    server.set_exception_handler (
        [] (const httplib::Request&, httplib::Response& response, std::exception_ptr)
        {
            response.status = 500;
            response.set_content ("internal error\n", textType);
        });
}

ServeHttp::ServeHttp (const SnapshotBox& box) : impl (new Impl (box))
{
}

ServeHttp::~ServeHttp()
{
    stop();
}

bool ServeHttp::start (const std::string& address, int port, std::string& error)
{
    httplib::Server& server = impl->server;
    const int bound = port == 0 ? server.bind_to_any_port (address) : (server.bind_to_port (address, port) ? port : -1);
    if (bound <= 0)
    {
        error = "cannot listen on " + address + " port " + std::to_string (port)
                + " (in use, or not an address of this computer)";
        return false;
    }
    impl->boundPort = bound;
    impl->listening = std::thread ([&server] { server.listen_after_bind(); });
    // A stop before the loop runs would not reach it: wait for the loop.
    const auto until = std::chrono::steady_clock::now() + loopStartLimit;
    while (! server.is_running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (loopStartPoll);
    return true;
}

int ServeHttp::port() const
{
    return impl->boundPort;
}

void ServeHttp::stop()
{
    if (! impl->listening.joinable())
        return;
    impl->server.stop();
    impl->listening.join();
}
