#pragma once

#include "core/kyvEvent.h"

#include <string>

// The single way events reach the RMC. Until the first inventory push only
// the daemon's own and the host's operating-system events pass.
// What a delivery thread reads and answers.
struct kyvEventDelivery
{
    const kyvEvent* event;
    bool delivered;
};

class kyvEventHandler
{
public:
    // Delivers one event on a thread of its own and waits for it. True when
    // the RMC took it; false when it was held back before the first push
    // (dropped without a word), no thread could be made or the RMC refused it.
    bool generateEvent(kyvEvent event);

    // Sends a JSON text as "MPEventGen": 0 accepted, 1 failed.
    static int sendEventToRMC(std::string json);

    // Body of the delivery thread; `delivery` points at the caller's
    // kyvEventDelivery, whose verdict it sets.
    static void* startEventGeneration(void* delivery);

    // Whether `eventId` passes before the first inventory push.
    static bool isPrePushEvent(int eventId);

    // The event's JSON text with the given host facts.
    static std::string createEventJsonString(const kyvEvent& event, const std::string& hostName,
                                             const std::string& osVersion, int osType,
                                             const std::string& primaryIPv4Address);
};
