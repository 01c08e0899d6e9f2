#pragma once

// Ethernet event monitoring that only reports its calls; nothing calls it.
class NICEventMonitor
{
public:
    int startMonitoring();
    int stopMonitoring();
};
