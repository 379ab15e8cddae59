// serve's /metrics, byte for byte: a small network (a leader and a device
// gone, whose name needs escaping), and an agent that has seen nothing yet;
// and the escapes of a label value.
#include "cli/ServeMetrics.h"

#include <gtest/gtest.h>

namespace
{
// Each family's HELP and TYPE lines, as every case has them.
const char* const helpInfo = "# HELP quendariset_device_info A device found on the network, with its host, model and "
                             "primary address.\n# TYPE quendariset_device_info gauge\n";
// Each constant holds a HELP line and then a TYPE line, each ending in a line feed. The empty case
// below places helpInfo right before helpOnline with nothing between, so the exposition is
// expected to write both lines for a family even when it has no samples.
const char* const helpOnline = "# HELP quendariset_device_online Whether the device is advertised on the network (1) "
                               "or gone (0).\n# TYPE quendariset_device_online gauge\n";
const char* const helpRate = "# HELP quendariset_device_sample_rate_hertz The sample rate the device reports (0 while "
                             "it has not reported one).\n# TYPE quendariset_device_sample_rate_hertz gauge\n";
const char* const helpLeader = "# HELP quendariset_device_clock_leader Whether the device is online and leads the "
                               "clock.\n# TYPE quendariset_device_clock_leader gauge\n";
const char* const helpPreferred = "# HELP quendariset_device_preferred_leader Whether the device is set as a preferred "
                                  "leader.\n# TYPE quendariset_device_preferred_leader gauge\n";
const char* const helpSync = "# HELP quendariset_device_sync_external Whether the device syncs to an external "
                             "clock.\n# TYPE quendariset_device_sync_external gauge\n";
// This family has no labels and exactly one sample: 1 for the small network, whose one online
// device leads, and 0 when nothing has been seen.
const char* const helpLeaders = "# HELP quendariset_clock_leaders Online devices that lead the clock.\n"
                                "# TYPE quendariset_clock_leaders gauge\n";
// The empty case also expects 1 here, so an agent that has seen nothing reports no problem.
const char* const helpOk = "# HELP quendariset_clock_health_ok 1 when no clock-health finding is a problem.\n"
                           "# TYPE quendariset_clock_health_ok gauge\n";
const char* const helpFindings = "# HELP quendariset_clock_health_findings Clock-health findings now, by severity and "
                                 "kind.\n# TYPE quendariset_clock_health_findings gauge\n";
// One sample per device that a finding names, with the device label first and then the same
// severity and kind labels as the count family above.
const char* const helpFinding = "# HELP quendariset_device_health_finding 1 for each device a clock-health finding "
                                "names, by severity and kind.\n# TYPE quendariset_device_health_finding gauge\n";
// A counter, with one sample per event kind, in the order the kinds are given.
const char* const helpEvents = "# HELP quendariset_events_total Events since the agent started, by kind.\n"
                               "# TYPE quendariset_events_total counter\n";
// This family always has two samples, control first and then manager, each 0 or 1, even for an
// empty ServeMetrics.
const char* const helpUp = "# HELP quendariset_service_up Whether the local service answers: the control server or "
                           "the configuration manager.\n# TYPE quendariset_service_up gauge\n";
const char* const helpUnanswered = "# HELP quendariset_requests_unanswered_total Requests to devices that got no "
                                   "answer in time, since the agent started.\n"
                                   "# TYPE quendariset_requests_unanswered_total counter\n";
// Both request counters are unlabelled and still appear as 0 when nothing has happened.
const char* const helpRefused = "# HELP quendariset_requests_refused_total Requests refused by a device or not sent, "
                                "since the agent started.\n# TYPE quendariset_requests_refused_total counter\n";

// Two devices. The leader has every field set; the gone one has only a name, so its info labels
// are empty strings and each of its flags and its rate is 0.
ServeMetrics smallNetwork()
{
    ServeMetrics m;
    DeviceMetrics leader;
    leader.name = "Stagebox";
    leader.host = "stagebox-01";
    leader.model = "SB-16";
    leader.address = "192.0.2.11";
    leader.online = true;
    leader.sampleRateHz = 48000;
    leader.leader = true;
    leader.preferredLeader = true;
    leader.syncExternal = true;
    DeviceMetrics gone;
    // The value is Desk "B\" 2. In the exposition each quote and backslash gets a backslash in
    // front, giving Desk \"B\\\" 2.
    gone.name = "Desk \"B\\\" 2";
    m.devices = { leader, gone };
    m.healthOk = true;
    // The finding names the gone device. It shows up as severity="note",kind="offline" with value
    // 1 in the count family, and as one sample for that device.
    m.findings = { { "offline", "note", 1, { gone.name } } };
    // The expected output keeps this order: found, then offline.
    m.events = { { "found", 2 }, { "offline", 1 } };
    // The manager flag is left at its default, and the expected output has manager 0.
    m.controlServerUp = true;
    m.requestsUnanswered = 3;
    m.requestsRefused = 1;
    return m;
}

// One input pair and its full expected text; `what` names the case when the comparison fails.
struct Case
{
    const char* what;
    ServeMetrics metrics;
    ProcessMetrics process;
    std::string expected;
};
}

// The whole text is compared as one string, so a change in family order, label order, spacing or
// HELP wording fails this test.
TEST (ServeMetrics, TheExpositionIsExactlyAsTheFormatWantsIt)
{
    ProcessMetrics process;
    // The expected lines print these as 1765000000.5, 1.25 and 1048576: the fraction is kept, with
    // no exponent, and the byte count is an integer.
    process.startSeconds = 1765000000.5;
    process.cpuSeconds = 1.25;
    process.residentBytes = 1048576;
    // In the second case a default ProcessMetrics leads to no process_ lines at all, while every
    // quendariset family is still present.
    const Case cases[] = {
        { "a leader and a device gone", smallNetwork(), process,
          std::string (helpInfo)
              + "quendariset_device_info{device=\"Stagebox\",host=\"stagebox-01\",model=\"SB-16\",address=\"192.0.2.11\"} 1\n"
                "quendariset_device_info{device=\"Desk \\\"B\\\\\\\" 2\",host=\"\",model=\"\",address=\"\"} 1\n"
              + helpOnline
              + "quendariset_device_online{device=\"Stagebox\"} 1\n"
                "quendariset_device_online{device=\"Desk \\\"B\\\\\\\" 2\"} 0\n"
              + helpRate
              + "quendariset_device_sample_rate_hertz{device=\"Stagebox\"} 48000\n"
                "quendariset_device_sample_rate_hertz{device=\"Desk \\\"B\\\\\\\" 2\"} 0\n"
              + helpLeader
              + "quendariset_device_clock_leader{device=\"Stagebox\"} 1\n"
                "quendariset_device_clock_leader{device=\"Desk \\\"B\\\\\\\" 2\"} 0\n"
              + helpPreferred
              + "quendariset_device_preferred_leader{device=\"Stagebox\"} 1\n"
                "quendariset_device_preferred_leader{device=\"Desk \\\"B\\\\\\\" 2\"} 0\n"
              + helpSync
              + "quendariset_device_sync_external{device=\"Stagebox\"} 1\n"
                "quendariset_device_sync_external{device=\"Desk \\\"B\\\\\\\" 2\"} 0\n"
              + helpLeaders + "quendariset_clock_leaders 1\n" + helpOk + "quendariset_clock_health_ok 1\n"
              + helpFindings + "quendariset_clock_health_findings{severity=\"note\",kind=\"offline\"} 1\n" + helpFinding
              + "quendariset_device_health_finding{device=\"Desk \\\"B\\\\\\\" 2\",severity=\"note\",kind=\"offline\"} 1\n"
              + helpEvents
              + "quendariset_events_total{event=\"found\"} 2\n"
                "quendariset_events_total{event=\"offline\"} 1\n"
              + helpUp
              + "quendariset_service_up{service=\"control\"} 1\n"
                "quendariset_service_up{service=\"manager\"} 0\n"
              + helpUnanswered + "quendariset_requests_unanswered_total 3\n" + helpRefused
              + "quendariset_requests_refused_total 1\n"
                "# HELP process_start_time_seconds Start time of the process since unix epoch in seconds.\n"
                "# TYPE process_start_time_seconds gauge\n"
                "process_start_time_seconds 1765000000.5\n"
                "# HELP process_cpu_seconds_total Total user and system CPU time spent in seconds.\n"
                "# TYPE process_cpu_seconds_total counter\n"
                "process_cpu_seconds_total 1.25\n"
                "# HELP process_resident_memory_bytes Resident memory size in bytes.\n"
                "# TYPE process_resident_memory_bytes gauge\n"
                "process_resident_memory_bytes 1048576\n" },
        { "nothing seen yet, the services down, the process not known", ServeMetrics(), ProcessMetrics(),
          std::string (helpInfo) + helpOnline + helpRate + helpLeader + helpPreferred + helpSync + helpLeaders
              + "quendariset_clock_leaders 0\n" + helpOk + "quendariset_clock_health_ok 1\n" + helpFindings
              + helpFinding + helpEvents + helpUp
              + "quendariset_service_up{service=\"control\"} 0\n"
                "quendariset_service_up{service=\"manager\"} 0\n"
              + helpUnanswered + "quendariset_requests_unanswered_total 0\n" + helpRefused
              + "quendariset_requests_refused_total 0\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (metricsText (c.metrics, c.process), c.expected) << c.what;
}

TEST (ServeMetrics, ALabelValueEscapesBackslashQuoteAndLineFeedOnly)
{
    // Each pair is a raw value and its escaped form. The tab and the UTF-8 bytes pass through
    // unchanged. The last pair has all three escapes at once: the backslash becomes two
    // backslashes, the quote becomes backslash-quote, and the line feed becomes backslash-n.
    const std::pair<std::string, std::string> cases[] = {
        { "FOH-Console", "FOH-Console" },
        { "a\\b", "a\\\\b" },
        { "say \"hi\"", "say \\\"hi\\\"" },
        { "two\nlines", "two\\nlines" },
        { "tab\tand \xC3\xA9", "tab\tand \xC3\xA9" },
        { "\\\"\n", "\\\\\\\"\\n" },
    };
    // Streaming the raw value makes a failure show which input went wrong.
    for (const auto& [raw, escaped] : cases)
        EXPECT_EQ (escapeLabelValue (raw), escaped) << raw;
}
