// serve's metrics in the Prometheus text exposition format.

#include "cli/ServeMetrics.h"

#include <cstdio>

// Declared extern in the header so the HTTP side can send it alongside the text metricsText
// builds; version 0.0.4 names the text format this rendering follows.
const char* const metricsContentType = "text/plain; version=0.0.4; charset=utf-8";

namespace
{
// A family's HELP and TYPE lines.
void family (std::string& out, const char* name, const char* type, const char* help)
{
    // Writes two lines: name x, type gauge and help h give "# HELP x h" then "# TYPE x gauge",
    // each ending in a line feed. The help text goes in as given, without escaping.
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// Numbers as the format reads them: integers without a point, others with
// up to 15 significant digits.
std::string number (double value)
{
    // %.15g drops trailing zeros and the point, so 48000.0 prints as 48000 and 0.5 as 0.5. The 32
    // bytes hold the longest such text, sign and exponent included.
    char text[32];
    std::snprintf (text, sizeof text, "%.15g", value);
    return text;
}

// Writes one sample line straight into a shared string: the constructor writes the metric name,
// each label call adds one name="value" pair, and value closes the label set and ends the line. It
// is used as a temporary, one per line, with its label calls before a single value call.
class Sample
{
public:
    Sample (std::string& o, const char* name) : out (o) { out += name; }

    Sample& label (const char* name, const std::string& value)
    {
        // The first label opens the brace and later ones are joined by commas. first stays true
        // until a label is written, which is how value knows whether a brace needs closing.
        out += first ? '{' : ',';
        first = false;
        out += name;
        out += "=\"";
        out += escapeLabelValue (value);
        out += '"';
        return *this;
    }

    void value (double v)
    {
        // Name a with label device="x" and value 1 gives a{device="x"} 1, while name a with no
        // label gives a 1.
        if (! first)
            out += '}';
        out += ' ';
        out += number (v);
        out += '\n';
    }

private:
    std::string& out;
    bool first = true;
};

// One gauge a device, labelled with its name.
template<typename Value>
void deviceGauge (std::string& out, const ServeMetrics& m, const char* name, const char* help, Value value)
{
    // The family header is written even with no devices, leaving a family without samples. value
    // is any callable taking a DeviceMetrics; its result reaches Sample::value as a double, so the
    // bool lambdas below yield 0 or 1.
    family (out, name, "gauge", help);
    for (const auto& d : m.devices)
        Sample (out, name).label ("device", d.name).value (value (d));
}
}

std::string escapeLabelValue (const std::string& value)
{
    // Only backslash, double quote and line feed are escaped, each as backslash plus one
    // character; every other byte is copied unchanged. The reserve covers the unescaped length,
    // and escapes make the string grow past it.
    std::string out;
    out.reserve (value.size());
    for (const char c : value)
    {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

namespace
{
// What is known of each device, one family a setting.
void deviceFamilies (std::string& out, const ServeMetrics& m)
{
    // The info family carries the texts as labels under a constant value of 1, so the other
    // per-device gauges need only the device label. An empty host, model or address comes out as
    // an empty label value.
    family (out, "quendariset_device_info", "gauge",
            "A device found on the network, with its host, model and primary address.");
    for (const auto& d : m.devices)
        Sample (out, "quendariset_device_info")
            .label ("device", d.name)
            .label ("host", d.host)
            .label ("model", d.model)
            .label ("address", d.address)
            .value (1);
    // Each family below repeats the device list in the same display order, one sample per device.
    deviceGauge (out, m, "quendariset_device_online", "Whether the device is advertised on the network (1) or gone (0).",
                 [] (const DeviceMetrics& d) { return d.online ? 1 : 0; });
    deviceGauge (out, m, "quendariset_device_sample_rate_hertz",
                 "The sample rate the device reports (0 while it has not reported one).",
                 [] (const DeviceMetrics& d) { return d.sampleRateHz; });
    deviceGauge (out, m, "quendariset_device_clock_leader", "Whether the device is online and leads the clock.",
                 [] (const DeviceMetrics& d) { return d.leader ? 1 : 0; });
    deviceGauge (out, m, "quendariset_device_preferred_leader", "Whether the device is set as a preferred leader.",
                 [] (const DeviceMetrics& d) { return d.preferredLeader ? 1 : 0; });
    deviceGauge (out, m, "quendariset_device_sync_external", "Whether the device syncs to an external clock.",
                 [] (const DeviceMetrics& d) { return d.syncExternal ? 1 : 0; });
}

// The clock network as a whole: its leaders and its health findings.
void clockFamilies (std::string& out, const ServeMetrics& m)
{
    // deviceMetrics in ServeSnapshot sets leader only for online devices with a known leader role,
    // so this gauge reads 0 when no online device leads.
    int leaders = 0;
    for (const auto& d : m.devices)
        leaders += d.leader ? 1 : 0;
    family (out, "quendariset_clock_leaders", "gauge", "Online devices that lead the clock.");
    Sample (out, "quendariset_clock_leaders").value (leaders);
    family (out, "quendariset_clock_health_ok", "gauge", "1 when no clock-health finding is a problem.");
    Sample (out, "quendariset_clock_health_ok").value (m.healthOk ? 1 : 0);
    family (out, "quendariset_clock_health_findings", "gauge", "Clock-health findings now, by severity and kind.");
    // findings holds one entry per kind that has findings now, so a kind without any has no sample
    // here rather than a 0.
    for (const auto& f : m.findings)
        Sample (out, "quendariset_clock_health_findings").label ("severity", f.severity).label ("kind", f.kind).value (f.count);
    family (out, "quendariset_device_health_finding", "gauge",
            "1 for each device a clock-health finding names, by severity and kind.");
    // Each device named by a kind gives one line with value 1; a kind naming three devices yields
    // three lines.
    for (const auto& f : m.findings)
        for (const auto& device : f.devices)
            Sample (out, "quendariset_device_health_finding")
                .label ("device", device)
                .label ("severity", f.severity)
                .label ("kind", f.kind)
                .value (1);
}

// The agent's own counts: events, the two services, requests that failed.
void agentFamilies (std::string& out, const ServeMetrics& m)
{
    family (out, "quendariset_events_total", "counter", "Events since the agent started, by kind.");
    // Every event kind appears, each as its uint64_t count converted to double for the text.
    for (const auto& e : m.events)
        Sample (out, "quendariset_events_total").label ("event", e.label).value (static_cast<double> (e.value));
    family (out, "quendariset_service_up", "gauge",
            "Whether the local service answers: the control server or the configuration manager.");
    // service_up always has exactly these two samples, told apart by the service label.
    Sample (out, "quendariset_service_up").label ("service", "control").value (m.controlServerUp ? 1 : 0);
    Sample (out, "quendariset_service_up").label ("service", "manager").value (m.managerUp ? 1 : 0);
    family (out, "quendariset_requests_unanswered_total", "counter",
            "Requests to devices that got no answer in time, since the agent started.");
    Sample (out, "quendariset_requests_unanswered_total").value (static_cast<double> (m.requestsUnanswered));
    family (out, "quendariset_requests_refused_total", "counter",
            "Requests refused by a device or not sent, since the agent started.");
    Sample (out, "quendariset_requests_refused_total").value (static_cast<double> (m.requestsRefused));
}

// The process's start, CPU time and memory, where the system told them.
void processFamilies (std::string& out, const ProcessMetrics& process)
{
    // A negative value means the system did not tell, and then the whole family is left out,
    // header included. For example, cpuSeconds of -1 writes no process_cpu_seconds_total lines at
    // all.
    if (process.startSeconds >= 0)
    {
        family (out, "process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.");
        Sample (out, "process_start_time_seconds").value (process.startSeconds);
    }
    if (process.cpuSeconds >= 0)
    {
        family (out, "process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.");
        Sample (out, "process_cpu_seconds_total").value (process.cpuSeconds);
    }
    if (process.residentBytes >= 0)
    {
        family (out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
        Sample (out, "process_resident_memory_bytes").value (process.residentBytes);
    }
}
}

std::string metricsText (const ServeMetrics& m, const ProcessMetrics& process)
{
    std::string out;
    // The reserve is only a capacity hint scaled by the device count; the string grows past it
    // when needed.
    out.reserve (256 + m.devices.size() * 480);
    // Families go out in a fixed order: devices, clock, agent, process.
    deviceFamilies (out, m);
    clockFamilies (out, m);
    agentFamilies (out, m);
    processFamilies (out, process);
    return out;
}
