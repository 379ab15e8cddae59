#pragma once

#include <functional>
#include <string>
#include <vector>

// What the program is busy with or waiting for, for the one-line status area
// of the main window: one message per topic ("manager", "discovery", ...),
// set and cleared by whoever owns the topic. Messages are plain UTF-8 text.
//
// Three kinds:
//  - a wait (set): shown until cleared, followed by how long it has lasted
//    once that is a second or more ("Discovering devices… (1 s)"); setting a
//    topic that is already shown changes its text and keeps its clock;
//  - a notice (notify): shown for a while, then gone by itself; for actions
//    that were refused or went wrong;
//  - a lasting message (show): shown until cleared, without a clock; for a
//    condition rather than a wait.
//
// Times are milliseconds of any steady clock, passed in by the caller.
class StatusBoard
{
public:
    void set (const std::string& topic, const std::string& text, double nowMs);
    void notify (const std::string& topic, const std::string& text, double nowMs, double lifetimeMs);
    void show (const std::string& topic, const std::string& text);
    void clear (const std::string& topic);
    bool has (const std::string& topic, double nowMs) const;

    // The line to show: the messages in the order their topics were first
    // set, joined by "  ·  "; empty when there is nothing to say.
    std::string line (double nowMs) const;

    // When line() next changes by itself (a wait's seconds, a notice's end);
    // negative when it does not.
    double nextChangeMs (double nowMs) const;

    // Called after every change made through set, notify or clear.
    std::function<void()> onChange;

private:
    enum class Kind
    {
        wait,
        notice,
        lasting
    };

    struct Entry
    {
        std::string topic, text;
        Kind kind;
        double sinceMs;   // a wait's start
        double untilMs;   // a notice's end
    };

    Entry* find (const std::string& topic);
    bool remove (const std::string& topic);
    void changed();

    std::vector<Entry> entries;
};
