// serve's HTTP side on a free port of loopback, from a fixed snapshot: what
// each path answers, and the status of each kind of bad request, sent as
// raw bytes so that malformed ones reach the server as they are.
#include "cli/ServeHttp.h"
#include "cli/ServeSnapshot.h"
#include "raw_http.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
std::shared_ptr<const ServeSnapshot> aSnapshot()
{
    auto s = std::make_shared<ServeSnapshot>();
    DeviceMetrics d;
    d.name = "Stagebox";
    d.online = true;
    d.sampleRateHz = 48000;
    s->metrics.devices = { d };
    s->metrics.healthOk = false;
    s->devicesJson = "[{\"name\": \"Stagebox\"}]";
    s->healthJson = "{\"ok\": false}";
    return s;
}

class ServeHttpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        box.publish (aSnapshot());
        std::string error;
        ASSERT_TRUE (http.start ("127.0.0.1", 0, error)) << error;
        port = http.port();
    }

    SnapshotBox box;
    ServeHttp http { box };
    int port = 0;
};
}

TEST_F (ServeHttpTest, EachPathAnswersFromTheSnapshot)
{
    const auto snapshot = box.current();
    const Reply metrics = httpExchange (port, get ("GET", "/metrics"));
    EXPECT_EQ (metrics.status, 200);
    EXPECT_NE (metrics.head.find ("Content-Type: text/plain; version=0.0.4; charset=utf-8"), std::string::npos);
    // The process's own figures follow the exposition of the snapshot.
    EXPECT_EQ (metrics.body.rfind (metricsText (snapshot->metrics, ProcessMetrics()), 0), 0u) << metrics.body;
    EXPECT_NE (metrics.body.find ("\nprocess_resident_memory_bytes "), std::string::npos);

    const Reply head = httpExchange (port, get ("HEAD", "/metrics"));
    EXPECT_EQ (head.status, 200);
    EXPECT_EQ (head.body, "");

    // A problem found: 503, for checkers that read only the status.
    const Reply health = httpExchange (port, get ("GET", "/health"));
    EXPECT_EQ (health.status, 503);
    EXPECT_EQ (health.body, snapshot->healthJson + "\n");
    EXPECT_NE (health.head.find ("Content-Type: application/json"), std::string::npos);

    const Reply devices = httpExchange (port, get ("GET", "/devices"));
    EXPECT_EQ (devices.status, 200);
    EXPECT_EQ (devices.body, snapshot->devicesJson + "\n");

    const Reply index = httpExchange (port, get ("GET", "/"));
    EXPECT_EQ (index.status, 200);
    EXPECT_NE (index.body.find ("<a href=\"metrics\">"), std::string::npos);

    // A new snapshot is answered from at once; health is fine again.
    auto fine = std::make_shared<ServeSnapshot> (*snapshot);
    fine->metrics.healthOk = true;
    box.publish (fine);
    EXPECT_EQ (httpExchange (port, get ("GET", "/health")).status, 200);
}

TEST_F (ServeHttpTest, BadRequestsGetTheirStatusAndTheServerGoesOn)
{
    const struct
    {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        { "a path that is not served", get ("GET", "/metrics/more"), 404 },
        { "a file name", get ("GET", "/etc/passwd"), 404 },
        { "POST", get ("POST", "/metrics"), 405 },
        { "DELETE", get ("DELETE", "/"), 405 },
        { "a body", "PUT /devices HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 405 },
        { "a method HTTP does not have", get ("BREW", "/metrics"), 400 },
        { "not HTTP", "hello there\r\n\r\n", 400 },
        { "no version", "GET /metrics\r\n\r\n", 400 },
        { "a path too long", "GET /" + std::string (9000, 'm') + " HTTP/1.1\r\n\r\n", 414 },
        { "a header too long", "GET /metrics HTTP/1.1\r\nX-Big: " + std::string (9000, 'h') + "\r\n\r\n", 400 },
    };
    for (const auto& c : cases)
    {
        const Reply r = httpExchange (port, c.request);
        EXPECT_EQ (r.status, c.status) << c.what << "\n" << r.head;
        if (c.status == 405)
        {
            EXPECT_NE (r.head.find ("Allow: GET, HEAD"), std::string::npos) << c.what;
        }
    }
    EXPECT_EQ (httpExchange (port, get ("GET", "/metrics")).status, 200);
}

TEST (ServeHttp, APortInUseIsSaidAndAStopWithoutAStartIsHarmless)
{
    SnapshotBox box;
    ServeHttp first (box), second (box);
    std::string error;
    ASSERT_TRUE (first.start ("127.0.0.1", 0, error)) << error;
    EXPECT_FALSE (second.start ("127.0.0.1", first.port(), error));
    EXPECT_NE (error.find ("cannot listen on 127.0.0.1 port " + std::to_string (first.port())), std::string::npos)
        << error;
    second.stop();
    // Before the first snapshot: 503 rather than an empty answer.
    EXPECT_EQ (httpExchange (first.port(), get ("GET", "/metrics")).status, 503);
}
