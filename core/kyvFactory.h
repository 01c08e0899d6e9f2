#pragma once

class kyvResourceManager;

// Maps a resource type id to its manager's process-wide singleton. The five
// managers are created while libkyv loads, so a lookup is a plain read.
class kyvFactory
{
public:
    // 0 Fibre Channel, 1 host, 2 storage, 3 Ethernet, 4 NVMe; null otherwise.
    kyvResourceManager* createInstance(int resourceType);

    // Test seam: puts `manager` in place of the singleton of `resourceType`
    // (0 to 4) for every later lookup; null puts the singleton back. Set it
    // before the threads that look managers up start.
    static void setInstance(int resourceType, kyvResourceManager* manager);
};
