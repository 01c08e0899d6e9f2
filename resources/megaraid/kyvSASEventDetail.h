#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One firmware event of a MegaRAID controller as the rest of kyv reads it,
// built from the storage library's event detail on the library's thread.
// Every field has a value: ids an event does not carry stay all ones.
struct KYV_SAS_EVENT_DETAIL
{
    static constexpr std::uint32_t kNoId = 0xFFFFFFFFu;

    std::uint32_t eventCode = 0;
    std::uint32_t severity = 0; // 0 to 7; 2 info, 3 warning, 4 critical, 5 fatal, 6 dead
    std::string eventLocale;    // "PD_EVENT", "LD_EVENT", "CTRL_EVENT", "BBU_EVENT" when handed on
    std::uint32_t ctrlId = 0;
    std::string ctrlSerialNumber;
    std::string pdSerialNumber;
    std::uint32_t enclIndex = kNoId;
    std::uint32_t slotNumber = kNoId;
    std::uint32_t newState = 0;
    std::string description;
    std::uint32_t ldTargetId = kNoId;
};

// Size of the library's event detail (_SL_EVENT_DETAIL_T).
constexpr std::size_t kSlEventDetailSize = 268;

// What the event detail's bytes alone say. The callback adds the serial
// numbers from the caches and does the logging.
struct kyvSASEventFields
{
    std::uint16_t status = 0;                             // the event is handled only when 0
    std::uint16_t locale = 0;                             // as the firmware gave it
    std::int8_t eventClass = 0;                           //
    std::uint8_t argType = 0;                             //
    bool argTypeKnown = false;                            // a drive or volume event whose argType the tables hold
    std::uint32_t deviceId = KYV_SAS_EVENT_DETAIL::kNoId; // drive events
    // eventCode, severity, eventLocale, ctrlId, enclIndex, slotNumber,
    // newState, ldTargetId, description, and pdSerialNumber "NotAvailable"
    // for drive, volume and controller events.
    KYV_SAS_EVENT_DETAIL detail;
};

// Decodes `size` bytes of an event detail (a shorter one reads as zeros past
// its end, bytes past 268 are not read). Argument bytes are read only at the
// offsets the argument type names, the description within its 128 bytes.
kyvSASEventFields kyvDecodeEventDetail(const void* bytes, std::size_t size);

// The category a locale names, or, for a locale outside the table, the
// event code; empty when neither names one.
std::string kyvEventCategory(std::uint16_t locale, std::uint32_t code);
// eventClass -2 to 4 gives 0 to 6, anything else 7.
std::uint32_t kyvEventSeverity(std::int8_t eventClass);
// "PD_EVENT", "LD_EVENT", "CTRL_EVENT" and "BBU_EVENT": the categories the
// callback hands on.
bool kyvEventCategoryHandedOn(const std::string& category);
