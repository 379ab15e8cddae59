// The status area's messages by topic, and the one line that shows them.

#include "controller/StatusBoard.h"

#include <algorithm>
#include <cmath>

namespace
{
const char* const separator = "  \xC2\xB7  ";   // "  ·  "

}

// Each of set, notify and show removes the topic before adding it again, so there is at most one
// entry per topic.
StatusBoard::Entry* StatusBoard::find (const std::string& topic)
{
    for (auto& e : entries)
        if (e.topic == topic)
            return &e;
    return nullptr;
}

// Reports whether anything went, so clear calls onChange only after a real change.
bool StatusBoard::remove (const std::string& topic)
{
    const auto before = entries.size();
    entries.erase (std::remove_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.topic == topic; }),
                   entries.end());
    return entries.size() != before;
}

void StatusBoard::changed()
{
    if (onChange)
        onChange();
}

void StatusBoard::set (const std::string& topic, const std::string& text, double nowMs)
{
    Entry* e = find (topic);
    // The same wait with new text keeps its place and its sinceMs. Any other kind under the topic
    // is replaced by a new wait at the end of the line, whose clock starts at nowMs.
    if (e != nullptr && e->kind == Kind::wait)
    {
        if (e->text == text)
            return;
        e->text = text;   // the same wait, still counting
    }
    else
    {
        remove (topic);
        entries.push_back ({ topic, text, Kind::wait, nowMs, 0.0 });
    }
    changed();
}

void StatusBoard::notify (const std::string& topic, const std::string& text, double nowMs, double lifetimeMs)
{
    remove (topic);
    // A negative lifetime counts as 0, so that notice is already over for line and has.
    entries.push_back ({ topic, text, Kind::notice, nowMs, nowMs + std::max (0.0, lifetimeMs) });
    changed();
}

void StatusBoard::show (const std::string& topic, const std::string& text)
{
    // The same lasting text again changes nothing and calls no onChange.
    if (Entry* e = find (topic); e != nullptr && e->kind == Kind::lasting && e->text == text)
        return;
    remove (topic);
    entries.push_back ({ topic, text, Kind::lasting, 0.0, 0.0 });
    changed();
}

void StatusBoard::clear (const std::string& topic)
{
    if (remove (topic))
        changed();
}

bool StatusBoard::has (const std::string& topic, double nowMs) const
{
    for (const auto& e : entries)
        if (e.topic == topic)
            return e.kind != Kind::notice || nowMs < e.untilMs;
    return false;
}

std::string StatusBoard::line (double nowMs) const
{
    std::string out;
    for (const auto& e : entries)
    {
        if (e.kind == Kind::notice && nowMs >= e.untilMs)
            continue;
        if (! out.empty())
            out += separator;
        out += e.text;
        if (e.kind == Kind::wait)
        {
            // With sinceMs 1000 and nowMs 3500, floor(2.5) gives "(2 s)". Under one second,
            // nothing is added.
            const long seconds = static_cast<long> (std::floor ((nowMs - e.sinceMs) / 1000.0));
            if (seconds >= 1)
                out += " (" + std::to_string (seconds) + " s)";
        }
    }
    return out;
}

double StatusBoard::nextChangeMs (double nowMs) const
{
    double next = -1.0;
    auto consider = [&next] (double t) { next = next < 0 ? t : std::min (next, t); };
    for (const auto& e : entries)
    {
        if (e.kind == Kind::notice && nowMs < e.untilMs)
        {
            consider (e.untilMs);
        }
        else if (e.kind == Kind::wait)
        {
            // The next whole second of the wait.
            const double elapsed = std::max (0.0, nowMs - e.sinceMs);
            // With sinceMs 1000 and nowMs 3500: elapsed 2500, floor 2, plus 1, gives 4000. Lasting
            // messages and expired notices never change by themselves.
            consider (e.sinceMs + (std::floor (elapsed / 1000.0) + 1.0) * 1000.0);
        }
    }
    return next;
}
