#pragma once

#include "core/kyvEvent.h"

#include <string>

// The single way events reach the RMC. Until the first inventory push only
// the daemon's own and the host's operating-system events pass.
class kyvEventHandler
{
public:
    // Delivers one event on a thread of its own and waits for it; an event
    // held back before the first push is dropped without a word.
    void generateEvent(kyvEvent event);

    // Sends a JSON text as "MPEventGen": 0 accepted, 1 failed.
    static int sendEventToRMC(std::string json);

    // Body of the delivery thread; `event` points at the caller's kyvEvent.
    static void* startEventGeneration(void* event);

    // Whether `eventId` passes before the first inventory push.
    static bool isPrePushEvent(int eventId);

    // The event's JSON text with the given host facts.
    static std::string createEventJsonString(const kyvEvent& event, const std::string& hostName,
                                             const std::string& osVersion, int osType,
                                             const std::string& primaryIPv4Address);
};
