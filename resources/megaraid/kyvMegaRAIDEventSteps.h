#pragma once

#include "common/kyvCommonDefs.h"
#include "resources/storage/kyvLogicalDiskInfo.h"
#include "resources/storage/kyvStatusInfo.h"

#include <cstdint>
#include <string>

class kyvMegaRAIDController;

// Steps that the drive, volume and consistency-check rules of the MegaRAID
// event analysis share. All run under the controller's lock.

// Severities of a library event that the rules tell apart.
constexpr std::uint32_t kyvMRSeverityInfo = 2;
constexpr std::uint32_t kyvMRSeverityWarning = 3;
constexpr std::uint32_t kyvMRSeverityCritical = 4;
constexpr std::uint32_t kyvMRSeverityFatal = 5;

// Whether the 9560 gate withholds this controller's drive and volume events:
// silently while the inspection is off, else with one debug line naming the
// event code and `subject` (such as "LD [3]").
bool kyvEventWithheldBy9560Gate(kyvMegaRAIDController& controller, std::uint32_t code, const std::string& subject);

// Sets a record's status as an event reports it: EventState, State,
// EventHealth, Health, in this order.
void kyvSetEventStatus(kyvStatusInfo& record, KYV_RESOURCE_STATE state, KYV_RESOURCE_HEALTH health);

// Asks the storage manager for a rebuild now, with the whole inventory
// pushed at its end. Takes only the manager's loop mutex.
void kyvRequestInventoryPush();

// Raises a volume event (never a service event, no location of its own):
// the live record keeps `text` as its EventInfoString, and the payload is a
// copy of it with the records of its member drives from the controller's
// current drive list.
void kyvRaiseVolumeEvent(kyvMegaRAIDController& controller, kyvLogicalDiskInfo& volume, int eventId, std::string text);
