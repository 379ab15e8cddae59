// serve on the real controller against the simulator in this process: what
// a scrape sees follows the devices and the control server's absence and
// return, scrapes are answered while the controller's thread is busy, and a
// stop ends it with 0.
#include "cli/CliSession.h"

#include "raw_http.h"
#include "step_driver.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <vector>

namespace
{
using nlohmann::json;

const char* const scenarioText = R"({
  "leader": "Stagebox",
  "devices": [
    {"name": "Stagebox", "host": "stagebox-01", "model": "SB-16", "address": "192.0.2.11", "sample_rate": 48000, "preferred": true},
    {"name": "Console", "host": "console-02", "model": "FX-64", "address": "192.0.2.12", "sample_rate": 48000},
    {"name": "Amp", "host": "amp-03", "model": "PA-4", "address": "192.0.2.14", "sample_rate": 48000},
    {"name": "Say \"hi\" \\ \n", "host": "odd-04", "model": "O-1", "address": "192.0.2.15", "sample_rate": 48000}
  ],
  "timeline": [
    {"at_ms": 3000, "action": "set", "device": "Console", "sample_rate": 44100},
    {"at_ms": 5000, "action": "vanish", "service": "conmon", "duration_ms": 10000}
  ]
})";

// A TCP port of loopback that was free a moment ago.
int freePort()
{
    const int s = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in any {};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t size = sizeof any;
    int port = 0;
    if (bind (s, reinterpret_cast<sockaddr*> (&any), sizeof any) == 0
        && getsockname (s, reinterpret_cast<sockaddr*> (&any), &size) == 0)
        port = ntohs (any.sin_port);
    close (s);
    return port;
}

bool has (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}
}

TEST (ServeSession, ScrapesFollowTheDevicesAndTheControlServerUntilAStop)
{
    TestHost host;
    quensim::InProcessSimulator sim;
    ASSERT_EQ (sim.start (quensim::load_scenario_text (scenarioText)), AUD_SUCCESS);
    Controller::Options options;
    options.browse = false;
    options.conmonPort = sim.conmon_port();
    options.managerPort = sim.manager_port();
    options.waitForManager = false;
    options.clientName = "Quendariset CLI serve";
    const int port = freePort();
    const ParsedArguments parsed = parseArguments ({ "serve", "--listen", "127.0.0.1:" + std::to_string (port) });
    ASSERT_EQ (parsed.error, "");

    Controller controller (host, options);
    StepDriver driver (controller, host, &sim);
    std::ostringstream out, err;
    CliSession session (controller, host, driver, parsed.arguments, out, err);

    // Each scrape is made on the controller's thread between two ticks: it is
    // answered from the last snapshot, never from the controller itself.
    auto metrics = [port] { return httpExchange (port, get ("GET", "/metrics")).body; };
    const std::string console48k = "quendariset_device_sample_rate_hertz{device=\"Console\"} 48000\n";
    const std::string console44k = "quendariset_device_sample_rate_hertz{device=\"Console\"} 44100\n";
    const std::string controlUp = "quendariset_service_up{service=\"control\"} 1\n";
    const std::string controlDown = "quendariset_service_up{service=\"control\"} 0\n";
    struct Look
    {
        int64_t atMs;
        std::function<void()> check;
    };
    const std::vector<Look> looks = {
        { 2500,
          [&]
          {
              const std::string m = metrics();
              EXPECT_TRUE (has (m, console48k) && has (m, controlUp)) << m;
              EXPECT_TRUE (has (m, "quendariset_clock_leaders 1\n")) << m;
              EXPECT_TRUE (
                  has (m, "quendariset_device_info{device=\"Amp\",host=\"\",model=\"PA-4\",address=\"192.0.2.14\"} 1\n"))
                  << m;
              const json devices = json::parse (httpExchange (port, get ("GET", "/devices")).body);
              EXPECT_EQ (devices.size(), 4u);
              // A name with a quote, a backslash and a line feed: its display
              // form (the line feed written out), escaped for the label.
              EXPECT_TRUE (has (m, "quendariset_device_online{device=\"Say \\\"hi\\\" \\\\ \\\\x0a\"} 1\n")) << m;
              const Reply health = httpExchange (port, get ("GET", "/health"));
              EXPECT_EQ (health.status, 200) << health.body;
              EXPECT_EQ (json::parse (health.body)["ok"], true);
          } },
        // Half a second after the change: within one publishing interval
        // and the controller's own refresh.
        { 3500, [&] { EXPECT_TRUE (has (metrics(), console44k)); } },
        { 13000, [&] { EXPECT_TRUE (has (metrics(), controlDown)); } },
        { 25000,
          [&]
          {
              const std::string m = metrics();
              EXPECT_TRUE (has (m, controlUp) && has (m, console44k)) << m;
          } },
    };
    const int64_t startUs = host.nowUs();
    std::size_t next = 0;
    driver.everyStep = [&]
    {
        if (next < looks.size() && host.nowUs() - startUs >= looks[next].atMs * 1000)
            looks[next++].check();
    };
    driver.stopAtUs = startUs + 26000 * 1000;

    EXPECT_EQ (session.run(), exitDone) << err.str();
    EXPECT_EQ (next, looks.size());
    EXPECT_TRUE (has (err.str(), "quendariset-cli: serving http://127.0.0.1:" + std::to_string (port) + "/"))
        << err.str();
    EXPECT_FALSE (has (err.str(), "warning")) << err.str();
    EXPECT_EQ (out.str(), "");
    // Stopped: nobody answers any more.
    EXPECT_EQ (httpExchange (port, get ("GET", "/metrics")).status, 0);
}
