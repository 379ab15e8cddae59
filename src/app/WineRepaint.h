#pragma once

// Under Wine the framework's windows paint once and then never again by
// themselves: the display-sync wait that triggers their repaints is missing
// there. When the program runs under Wine (and only then), a 30 Hz timer
// paints what is pending in every window. Nothing happens on real Windows or
// on other systems. (Each pass costs Wine a message-queue look per window:
// about 0.5 % of a core per hertz here, hence not the display's 60 Hz.)
#if defined(_WIN32)
void startWineRepaints();
void stopWineRepaints();
// true when this Windows program runs under Wine.
bool runningUnderWine();
#else
inline void startWineRepaints()
{
}
inline void stopWineRepaints()
{
}
inline bool runningUnderWine()
{
    return false;
}
#endif
