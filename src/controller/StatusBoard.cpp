#include "controller/StatusBoard.h"

#include <algorithm>
#include <cmath>

namespace
{
const char* const separator = "  \xC2\xB7  ";   // "  ·  "

bool live (double untilMs, double nowMs)
{
    return untilMs < 0 || nowMs < untilMs;
}
}

StatusBoard::Entry* StatusBoard::find (const std::string& topic)
{
    for (auto& e : entries)
        if (e.topic == topic)
            return &e;
    return nullptr;
}

void StatusBoard::changed()
{
    if (onChange)
        onChange();
}

void StatusBoard::set (const std::string& topic, const std::string& text, double nowMs)
{
    Entry* e = find (topic);
    if (e != nullptr && e->untilMs < 0)
    {
        if (e->text == text)
            return;
        e->text = text;   // the same wait, still counting
    }
    else
    {
        clear (topic);
        entries.push_back ({ topic, text, nowMs, -1.0 });
    }
    changed();
}

void StatusBoard::notify (const std::string& topic, const std::string& text, double nowMs, double lifetimeMs)
{
    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [&] (const Entry& e) { return e.topic == topic; }),
                   entries.end());
    entries.push_back ({ topic, text, nowMs, nowMs + std::max (0.0, lifetimeMs) });
    changed();
}

void StatusBoard::clear (const std::string& topic)
{
    const auto before = entries.size();
    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [&] (const Entry& e) { return e.topic == topic; }),
                   entries.end());
    if (entries.size() != before)
        changed();
}

bool StatusBoard::has (const std::string& topic, double nowMs) const
{
    for (const auto& e : entries)
        if (e.topic == topic)
            return live (e.untilMs, nowMs);
    return false;
}

std::string StatusBoard::line (double nowMs) const
{
    std::string out;
    for (const auto& e : entries)
    {
        if (! live (e.untilMs, nowMs))
            continue;
        if (! out.empty())
            out += separator;
        out += e.text;
        if (e.untilMs < 0)
        {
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
        if (! live (e.untilMs, nowMs))
            continue;
        if (e.untilMs >= 0)
        {
            consider (e.untilMs);
        }
        else
        {
            // The next whole second of the wait.
            const double elapsed = std::max (0.0, nowMs - e.sinceMs);
            consider (e.sinceMs + (std::floor (elapsed / 1000.0) + 1.0) * 1000.0);
        }
    }
    return next;
}
