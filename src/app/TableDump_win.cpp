// The table dump asked for by a request file.

#include "app/TableDump_platform.h"

// No SIGUSR1 on Windows: a file named like the dump plus ".request" asks
// for it (looked for five times a second, and removed).
namespace
{
constexpr int requestPollMs = 200;
}

struct TableDump::Trigger::State : private juce::Timer
{
    State (std::function<void()> d, const juce::File& file)
        : dump (std::move (d)),
          request (file.getSiblingFile (file.getFileName() + ".request"))
    {
        startTimer (requestPollMs);
    }
    ~State() override { stopTimer(); }

    void timerCallback() override
    {
        if (! request.existsAsFile())
            return;
        request.deleteFile();
        dump();
    }

    std::function<void()> dump;
    const juce::File request;
};

TableDump::Trigger::Trigger (std::function<void()> dump, const juce::File& file)
    : state (std::make_unique<State> (std::move (dump), file))
{
}

TableDump::Trigger::~Trigger() = default;
