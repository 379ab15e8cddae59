// The clock-health rules, and the model that applies them as the table
// changes and tells the events what was raised and cleared.

#include "controller/ClockHealth.h"

#include "controller/ControllerHost.h"
#include "controller/DeviceEvents.h"
#include "controller/DisplayText.h"
#include "controller/ShowDiff.h"
#include "controller/ShowFile.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace
{
// Lists of names in a sentence stop after this many ("A, B, C and 4 more").
constexpr std::size_t namesListed = 3;
// Goes between the parts of the one-line summary built by summaryOf.
const char* const separator = " \xC2\xB7 ";   // " · "

// Count, then the singular or plural word: countOf (1, "device", "devices") gives "1 device", and
// 3 gives "3 devices". Callers that pass an empty singular do so only when n is above 1, so the
// stray space after a bare count never shows.
std::string countOf (std::size_t n, const char* one, const char* many)
{
    return std::to_string (n) + " " + (n == 1 ? one : many);
}

// Lower-cases ASCII A to Z only; every other byte, including those of multi-byte UTF-8, is kept as
// it is. Used in finding keys and map keys, so that two spellings of one name differing only in
// case give the same key.
std::string lowerName (const char* name)
{
    std::string s (name);
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    return s;
}

// What one assessment knows of each device.
struct View
{
    // The table is referenced, not copied, so a View is valid only during one assessment.
    const DeviceTable& table;
    std::vector<int> order;   // display order

    // Indexes by entry index, as stored in order and in the findings' device lists, not by display
    // position.
    const DeviceEntry& operator[] (int i) const { return table[i]; }

    // "A", "A and B", "A, B and C", "A, B, C and 2 more".
    std::string names (const std::vector<int>& devices) const
    {
        std::string out;
        // A list of exactly namesListed + 1 names is written out in full instead of ending in "and
        // 1 more". With 4 devices, shown is 4, giving "A, B, C and D". With 5 devices, shown is 3,
        // giving "A, B, C and 2 more".
        const std::size_t shown = devices.size() > namesListed + 1 ? namesListed : devices.size();
        for (std::size_t k = 0; k < shown; ++k)
        {
            if (k > 0)
                out += (k + 1 == shown && shown == devices.size()) ? " and " : ", ";
            out += table[devices[k]].display.name.str();
        }
        if (shown < devices.size())
            out += " and " + std::to_string (devices.size() - shown) + " more";
        return out;
    }

    // The rate a rule may rely on: reported, and no change of it under way.
    static int64_t knownRate (const DeviceEntry& e) { return e.isPending (Cell::rate) ? 0 : e.sampleRate; }
    // A device counts as leader or follower only while online with known clocking; an offline
    // device keeps whatever role it last reported.
    static bool leads (const DeviceEntry& e) { return e.online && e.clockingKnown && e.role == ClockRole::leader; }
    static bool follows (const DeviceEntry& e) { return e.online && e.clockingKnown && e.role == ClockRole::follower; }
};

// Builds a finding; the moves make the caller's key, devices and sentence arguments empty
// afterwards.
HealthFinding finding (FindingKind kind, FindingSeverity severity, std::string key, std::vector<int> devices,
                       std::string sentence)
{
    HealthFinding f;
    f.kind = kind;
    f.severity = severity;
    f.key = std::move (key);
    f.devices = std::move (devices);
    f.sentence = std::move (sentence);
    return f;
}

// The rate the others should run at: the one leader's, else the most
// common one (on a tie, a leader's, else the lowest).
int64_t referenceRate (const View& v, const std::vector<int>& leaders, const std::map<int64_t, std::vector<int>>& byRate)
{
    // A single leader's own known rate wins. If that leader has a rate change pending, knownRate
    // is 0 and the choice falls through to the counting below.
    if (leaders.size() == 1)
        if (const int64_t r = View::knownRate (v[leaders[0]]); r != 0)
            return r;

    // Example: three online devices at 48000 and three at 96000, with no leader. Both groups reach
    // most = 3, and the map's ascending order makes 48000 the reference.
    std::size_t most = 0;
    for (const auto& [rate, devices] : byRate)
        most = std::max (most, devices.size());
    // On a tie, the first leader in display order whose rate is among the most common decides.
    // Zero is never a key in byRate, so a leader with an unknown rate matches nothing.
    for (int l : leaders)
    {
        const auto it = byRate.find (View::knownRate (v[l]));
        if (it != byRate.end() && it->second.size() == most)
            return it->first;
    }
    for (const auto& [rate, devices] : byRate)
        if (devices.size() == most)
            return rate;
    // Reached only when byRate is empty, meaning no online device has a known rate. rateRules then
    // makes no findings.
    return 0;
}

// Also fills leaders, in display order, for rateRules and summaryOf. For this reason
// assessClockHealth must run this rule first.
void leaderRules (const View& v, std::vector<HealthFinding>& out, std::vector<int>& leaders)
{
    std::vector<int> online;
    bool everyRoleKnown = true;
    for (int i : v.order)
    {
        const DeviceEntry& e = v[i];
        if (! e.online)
            continue;
        online.push_back (i);
        everyRoleKnown = everyRoleKnown && e.clockingKnown && e.role != ClockRole::unknown;
        if (View::leads (e))
            leaders.push_back (i);
    }

    // noLeader waits until every online device has reported its role, so that at start-up a leader
    // not heard from yet does not raise a finding that clears moments later.
    if (leaders.empty() && ! online.empty() && everyRoleKnown)
        out.push_back (finding (FindingKind::noLeader, FindingSeverity::problem, "noLeader", online,
                                "No online device is clock leader"));
    if (leaders.size() > 1)
        out.push_back (finding (FindingKind::severalLeaders, FindingSeverity::problem, "severalLeaders", leaders,
                                countOf (leaders.size(), "clock leader", "clock leaders") + ": " + v.names (leaders)));
}

// One rateMismatch finding for each known rate other than the reference. Offline devices and
// devices with a rate change pending are left out.
void rateRules (const View& v, const std::vector<int>& leaders, std::vector<HealthFinding>& out)
{
    std::map<int64_t, std::vector<int>> byRate;
    for (int i : v.order)
        if (const int64_t r = View::knownRate (v[i]); v[i].online && r != 0)
            byRate[r].push_back (i);

    const int64_t reference = referenceRate (v, leaders, byRate);
    // The wording speaks of "the leader" only when the one leader's own rate is the reference.
    // Otherwise the reference came from counting, and the sentence says "most devices".
    const bool oneLeader = leaders.size() == 1 && View::knownRate (v[leaders[0]]) == reference;
    std::vector<HealthFinding> groups;
    for (const auto& [rate, devices] : byRate)
    {
        if (rate == reference)
            continue;
        // Example: leader at 48 kHz and three followers at 96000, giving "3 devices at 96 kHz, the
        // leader at 48 kHz: A, B and C". A single device is named in place of the count.
        std::string sentence = devices.size() == 1 ? v[devices[0]].display.name.str()
                                                   : countOf (devices.size(), "device", "devices");
        sentence += " at " + rateText (rate) + (oneLeader ? ", the leader at " : ", most devices at ")
                    + rateText (reference);
        if (devices.size() > 1)
            sentence += ": " + v.names (devices);
        groups.push_back (finding (FindingKind::rateMismatch, FindingSeverity::problem,
                                   "rateMismatch/" + std::to_string (rate), devices, sentence));
    }
    // The largest group first.
    std::stable_sort (groups.begin(), groups.end(),
                      [] (const HealthFinding& a, const HealthFinding& b)
                      { return a.devices.size() > b.devices.size(); });
    // Groups of equal size stay in ascending rate order because the sort is stable.
    out.insert (out.end(), groups.begin(), groups.end());
}

void switchRules (const View& v, std::vector<HealthFinding>& out)
{
    std::vector<int> preferred, syncFollowers;
    for (int i : v.order)
    {
        const DeviceEntry& e = v[i];
        // A preferred flag counts only when reported and not being changed. The device's role may
        // still be unknown here; the rules below check it.
        if (e.online && e.clockingKnown && e.reportedPreferred && ! e.isPending (Cell::preferredLeader))
            preferred.push_back (i);
        if (View::follows (e) && e.reportedSync && ! e.isPending (Cell::syncToExternal))
            syncFollowers.push_back (i);
    }

    // A preferred leader that follows, unless another preferred leader leads
    // (then the finding is that there are two).
    const bool aPreferredLeads = std::any_of (preferred.begin(), preferred.end(),
                                              [&v] (int i) { return View::leads (v[i]); });
    // If any preferred device leads, the preferred ones that follow raise nothing, and
    // severalPreferred describes the situation instead.
    if (! aPreferredLeads)
        for (int i : preferred)
            if (View::follows (v[i]))
                out.push_back (finding (FindingKind::preferredNotLeading, FindingSeverity::problem,
                                        "preferredNotLeading/" + lowerName (v[i].name), { i },
                                        v[i].display.name.str() + " is a preferred leader but does not lead"));

    if (! syncFollowers.empty())
        out.push_back (finding (FindingKind::syncOnFollower, FindingSeverity::problem, "syncOnFollower", syncFollowers,
                                "Sync to external is on for "
                                    + (syncFollowers.size() == 1 ? std::string ("a follower")
                                                                 : countOf (syncFollowers.size(), "", "followers"))
                                    + ": " + v.names (syncFollowers)));

    // A note, not a problem: two preferred leaders do not by themselves break the clocking.
    if (preferred.size() > 1)
        out.push_back (
            finding (FindingKind::severalPreferred, FindingSeverity::note, "severalPreferred", preferred,
                     countOf (preferred.size(), "preferred leader", "preferred leaders") + ": " + v.names (preferred)));
}

// The leaders chosen in the "Device clock leader" column: gone or offline,
// or at another rate than a device that follows them.
void chosenLeaderRules (const View& v, std::vector<HealthFinding>& out)
{
    struct Chosen
    {
        std::string name;            // display form, as the first follower stores it
        const DeviceEntry* leader;   // nullptr: not in the table
        std::vector<int> offRate;
        std::vector<int> followers;
    };
    // The map itself gives the fixed order: keys sort by their bytes, so findings come out in the
    // same order on every assessment.
    std::map<std::string, Chosen> byLeader;   // by lower-case name, so in a fixed order
    for (int i : v.order)
    {
        const DeviceEntry& e = v[i];
        // An empty leaderName means no leader was chosen for this device. Offline devices are
        // neither followers nor checked here.
        if (! e.online || e.leaderName[0] == '\0')
            continue;
        auto& c = byLeader[lowerName (e.leaderName)];
        // The first follower in display order fixes the shown name and the table lookup. Later
        // followers naming the same leader in another case reuse them.
        if (c.name.empty())
        {
            c.name = displayForm (e.leaderName, sizeof (e.leaderName)).str();
            c.leader = v.table.find (e.leaderName);
        }
        c.followers.push_back (i);
        // A device that names itself as its chosen leader is never compared with itself. A rate
        // mismatch is recorded only when both rates are known.
        if (c.leader != nullptr && c.leader->online && c.leader != &e)
        {
            const int64_t own = View::knownRate (e), theirs = View::knownRate (*c.leader);
            if (own != 0 && theirs != 0 && own != theirs)
                c.offRate.push_back (i);
        }
    }

    for (const auto& [key, c] : byLeader)
    {
        // A leader that is gone or offline gets only this note; the continue skips the rate check
        // for its followers.
        if (c.leader == nullptr || ! c.leader->online)
        {
            // The table's display name is used when the leader is still in the table, and the
            // stored form otherwise.
            const std::string leader = c.leader != nullptr ? c.leader->display.name.str() : c.name;
            std::string sentence = leader + " is offline; it is the chosen leader of ";
            sentence += c.followers.size() == 1
                            ? v.names (c.followers)
                            : countOf (c.followers.size(), "device", "devices") + ": " + v.names (c.followers);
            out.push_back (finding (FindingKind::chosenLeaderOffline, FindingSeverity::note,
                                    "chosenLeaderOffline/" + key, c.followers, sentence));
            continue;
        }
        if (c.offRate.empty())
            continue;
        const std::string leaderRate = rateText (View::knownRate (*c.leader));
        std::string sentence;
        // One off-rate device is named together with both rates. Several are counted against the
        // leader's rate, then listed.
        if (c.offRate.size() == 1)
            sentence = v[c.offRate[0]].display.name.str() + " at " + rateText (View::knownRate (v[c.offRate[0]]))
                       + ", its chosen leader " + c.leader->display.name.str() + " at " + leaderRate;
        else
            sentence = countOf (c.offRate.size(), "device", "devices") + " not at the " + leaderRate
                       + " of their chosen leader " + c.leader->display.name.str() + ": " + v.names (c.offRate);
        out.push_back (finding (FindingKind::chosenLeaderRate, FindingSeverity::problem, "chosenLeaderRate/" + key,
                                c.offRate, sentence));
    }
}

void offlineRule (const View& v, std::vector<HealthFinding>& out)
{
    std::vector<int> offline;
    for (int i : v.order)
        if (! v[i].online)
            offline.push_back (i);
    if (offline.empty())
        return;
    // For several devices, countOf with an empty singular gives, for example, "3 devices are
    // offline: A, B and C".
    const std::string sentence = offline.size() == 1
                                     ? v.names (offline) + " is offline"
                                     : countOf (offline.size(), "", "devices") + " are offline: " + v.names (offline);
    out.push_back (finding (FindingKind::offline, FindingSeverity::note, "offline", offline, sentence));
}

// "1 leader: FOH-Console · 24 devices at 48 kHz", and what is not known yet.
std::string summaryOf (const View& v, const std::vector<int>& leaders)
{
    if (v.order.empty())
        return "No devices";

    // Uses the reported rate even while a change is pending, unlike the rules. A rate appears
    // after the count only when every online device that reported one reports the same.
    std::set<int64_t> rates;
    std::size_t online = 0, unknown = 0;
    for (int i : v.order)
    {
        const DeviceEntry& e = v[i];
        if (! e.online)
            continue;
        ++online;
        if (e.sampleRate != 0)
            rates.insert (e.sampleRate);
        // Unknown counts each online device missing its clocking, its rate, or both.
        if (! e.clockingKnown || e.sampleRate == 0)
            ++unknown;
    }
    if (online == 0)
        return "No device online";

    std::string text;
    if (leaders.size() == 1)
        text = "1 leader: " + v[leaders[0]].display.name.str();
    else if (leaders.empty())
        text = "Clock leader not known yet";
    else
        text = countOf (leaders.size(), "leader", "leaders");

    // Example: 24 online devices, 2 not reported, all at 48 kHz. This gives "1 leader: FOH-Console
    // · 22 devices at 48 kHz · 2 not reported yet". When none has reported, the count is of all
    // online devices and the "not reported" part is left out.
    std::size_t atRate = online - unknown;
    text += separator + countOf (online == unknown ? online : atRate, "device", "devices");
    if (rates.size() == 1)
        text += " at " + rateText (*rates.begin());
    if (unknown > 0 && unknown < online)
        text += separator + std::to_string (unknown) + " not reported yet";
    return text;
}

// Kind and severity are not compared; the key already begins with the kind's name. Order counts,
// so the same findings in another order differ.
bool sameFindings (const HealthReport& a, const HealthReport& b)
{
    if (a.summary != b.summary || a.findings.size() != b.findings.size())
        return false;
    for (std::size_t k = 0; k < a.findings.size(); ++k)
    {
        const auto& x = a.findings[k];
        const auto& y = b.findings[k];
        if (x.key != y.key || x.sentence != y.sentence || x.devices != y.devices)
            return false;
    }
    return true;
}
}

// Also serves as the key of single-instance kinds, for example the showDrift finding built in
// update. The "?" is reached only for a value outside the enum.
const char* HealthFinding::kindName (FindingKind kind)
{
    switch (kind)
    {
        case FindingKind::showDrift: return "showDrift";
        case FindingKind::noLeader: return "noLeader";
        case FindingKind::severalLeaders: return "severalLeaders";
        case FindingKind::rateMismatch: return "rateMismatch";
        case FindingKind::preferredNotLeading: return "preferredNotLeading";
        case FindingKind::syncOnFollower: return "syncOnFollower";
        case FindingKind::chosenLeaderRate: return "chosenLeaderRate";
        case FindingKind::severalPreferred: return "severalPreferred";
        case FindingKind::chosenLeaderOffline: return "chosenLeaderOffline";
        case FindingKind::offline: return "offline";
    }
    return "?";
}

const char* HealthFinding::severityName (FindingSeverity severity)
{
    return severity == FindingSeverity::problem ? "problem" : "note";
}

bool HealthReport::hasProblem() const
{
    return std::any_of (findings.begin(), findings.end(),
                        [] (const HealthFinding& f) { return f.severity == FindingSeverity::problem; });
}

// Linear search that returns the first finding with that key. update uses it to tell raised
// findings from cleared ones.
const HealthFinding* HealthReport::find (const std::string& key) const
{
    for (const auto& f : findings)
        if (f.key == key)
            return &f;
    return nullptr;
}

std::string rateText (int64_t rateHz)
{
    std::string text = std::to_string (rateHz / 1000);
    // Example: for 44100, rest is 100. The string "1100" minus its first character gives "100",
    // and dropping trailing zeros gives "44.1". Adding 1000 keeps leading zeros, so 47052 becomes
    // "47.052".
    int64_t rest = rateHz % 1000;
    if (rest != 0)
    {
        // Only the digits needed: 44100 -> "44.1", 47952 -> "47.952".
        std::string fraction = std::to_string (1000 + rest).substr (1);
        while (! fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
        text += "." + fraction;
    }
    return text + " kHz";
}

HealthReport assessClockHealth (const DeviceTable& table)
{
    // The display order is taken once, so every rule and the summary list devices in that same
    // order.
    const View v { table, table.displayOrder() };
    HealthReport report;
    std::vector<int> leaders;
    leaderRules (v, report.findings, leaders);
    rateRules (v, leaders, report.findings);
    switchRules (v, report.findings);
    chosenLeaderRules (v, report.findings);
    offlineRule (v, report.findings);
    // Problems come before notes, then findings follow FindingKind order. The stable sort keeps
    // each rule's own order within a kind, such as the largest rate group first.
    std::stable_sort (report.findings.begin(), report.findings.end(),
                      [] (const HealthFinding& a, const HealthFinding& b)
                      {
                          if (a.severity != b.severity)
                              return a.severity == FindingSeverity::problem;
                          return static_cast<int> (a.kind) < static_cast<int> (b.kind);
                      });
    report.summary = summaryOf (v, leaders);
    return report;
}

//==============================================================================
ClockHealth::ClockHealth (DeviceTable& t, DeviceEvents& e, ControllerHost& h) : table (t), events (e), host (h)
{
    table.addListener (this);
    // Only the summary is filled in; findings start empty. The first recomputation therefore
    // reports each finding then present as raised. outdated starts false, so nothing is recomputed
    // until the table changes or a show is compared.
    current.summary = assessClockHealth (table).summary;
}

ClockHealth::~ClockHealth()
{
    table.removeListener (this);
}

void ClockHealth::compareWithShow (std::shared_ptr<const ShowFile> show, const std::string& source)
{
    comparedShow = std::move (show);
    comparedSource = source;
    // Marked outdated so the next update recomputes even if the table has not changed, adding or
    // dropping the drift finding.
    outdated = true;
}

int64_t ClockHealth::nextDueUs() const
{
    if (! outdated)
        return std::numeric_limits<int64_t>::max();
    // Before the first recomputation the work is due at once. INT64_MIN stands for "already due",
    // and the controller clamps it up to now.
    return computedOnce ? lastUpdateUs + refreshIntervalUs : std::numeric_limits<int64_t>::min();
}

bool ClockHealth::update (int64_t nowUs)
{
    // Example: last recomputed at 1000000 µs and the table changed at 1030000 µs; the next
    // recomputation happens at the first update from 1100000 µs on.
    if (! outdated || (computedOnce && nowUs < lastUpdateUs + refreshIntervalUs))
        return false;
    outdated = false;
    computedOnce = true;
    lastUpdateUs = nowUs;

    HealthReport next = assessClockHealth (table);
    if (comparedShow != nullptr)
    {
        const auto differences = diffShow (*comparedShow, table);
        if (! differences.empty())
        {
            // The severity keeps its default, problem. Because the finding is inserted in front
            // after the sort, it always comes first, even ahead of other problems.
            HealthFinding drift;
            drift.kind = FindingKind::showDrift;
            drift.key = HealthFinding::kindName (FindingKind::showDrift);
            const auto differing = devicesDiffering (differences);
            // Walks the display order so the drift finding's devices follow the same order as
            // every other finding's.
            for (const int i : table.displayOrder())
                if (std::find (differing.begin(), differing.end(), i) != differing.end())
                    drift.devices.push_back (i);
            const int n = countDevicesDiffering (differences);
            drift.sentence = std::to_string (n) + (n == 1 ? " device differs from " : " devices differ from ")
                             + displayForm (comparedSource).str();
            next.findings.insert (next.findings.begin(), std::move (drift));
        }
    }
    // Returns true because a recomputation took place, but with no change there are no events, log
    // lines or listener calls.
    if (sameFindings (next, current))
        return true;

    // An event is tied to a device only when the finding concerns exactly one; otherwise -1 is
    // passed.
    auto singleDevice = [] (const HealthFinding& f) { return f.devices.size() == 1 ? f.devices[0] : -1; };
    // Findings are matched by key. A finding whose sentence or devices change while its key stays
    // the same raises no event; the listeners still receive the new report.
    for (const auto& before : current.findings)
        if (next.find (before.key) == nullptr)
        {
            host.logf ("Clock health: cleared: %s", before.sentence.c_str());
            events.add (DeviceEvent::Kind::findingCleared, singleDevice (before), "Cleared: " + before.sentence);
        }
    for (const auto& now : next.findings)
        if (current.find (now.key) == nullptr)
        {
            host.logf ("Clock health: %s: %s", HealthFinding::severityName (now.severity), now.sentence.c_str());
            events.add (DeviceEvent::Kind::findingRaised, singleDevice (now), now.sentence);
        }

    // current is replaced before the listeners run, so report() called from healthChanged already
    // returns the new findings.
    current = std::move (next);
    listeners.call ([&] (Listener& l) { l.healthChanged (current); });
    return true;
}
