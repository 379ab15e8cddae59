#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What serve's /metrics shows, as plain values taken from the controller's
// models on its own thread (ServeSnapshot), and its rendering in the
// Prometheus text exposition format (version 0.0.4). Texts are display forms
// already (valid UTF-8 without control characters); the rendering escapes
// what the format requires of a label value.

struct DeviceMetrics
{
    std::string name;      // display form
    std::string host;      // first label of the host name; "" while not known
    std::string model;     // "" while not reported
    std::string address;   // dotted IPv4; "" while not reported
    bool online = false;
    int sampleRateHz = 0;   // 0 while not reported
    bool leader = false;    // online, its role reported as leader
    bool preferredLeader = false;
    bool syncExternal = false;
};

// One kind of clock-health finding: how many of it there are now, and the
// devices concerned (display forms).
struct FindingMetrics
{
    std::string kind;       // "noLeader", ...
    std::string severity;   // "problem" or "note"
    int count = 0;
    std::vector<std::string> devices;
};

struct CounterMetric
{
    std::string label;   // an event's kind name
    uint64_t value = 0;
};

struct ServeMetrics
{
    std::vector<DeviceMetrics> devices;   // in the table's display order
    bool healthOk = true;
    std::vector<FindingMetrics> findings;   // one a kind that has findings now
    std::vector<CounterMetric> events;      // every event kind, counted since the start
    bool controlServerUp = false;
    bool managerUp = false;
    uint64_t requestsUnanswered = 0;
    uint64_t requestsRefused = 0;
};

// The process, read when scraped; negative where the system does not tell.
struct ProcessMetrics
{
    double startSeconds = -1;   // since 1970
    double cpuSeconds = -1;
    double residentBytes = -1;
};

// The exposition's content type.
extern const char* const metricsContentType;

// The whole exposition: each family's HELP and TYPE, then its samples.
std::string metricsText (const ServeMetrics& metrics, const ProcessMetrics& process);

// A label value as the format writes it: backslash, double quote and line
// feed escaped.
std::string escapeLabelValue (const std::string& value);
