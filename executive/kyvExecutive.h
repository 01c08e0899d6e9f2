#pragma once

// The daemon's own two reports to the RMC: its start (event 434) and its
// stop (event 435).
class kyvExecutive
{
public:
    // The banner, the start event, then the warning when the configuration
    // file could not be used.
    static void sendStartupNotification();
    static void sendShutdownNotification();
};
