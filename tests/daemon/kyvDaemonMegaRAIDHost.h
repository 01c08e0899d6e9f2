#pragma once

#include "kyvDaemonFixture.h"
#include "support/kyvEventArgs.h"
#include "support/kyvStoreLibCalls.h"
#include "support/kyvTestJson.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

// The demo host's MegaRAID controllers inside kyvExecutive, changed between
// builds as a technician or a controller reset would change them: through
// the storage library stand-in's fixture (what the library answers) and
// its event file (what it announces). The 9560 is the library's controller
// 0, the second card controller 1.
namespace kyvtest
{
// The entry of `list` whose `key` member is `value`; null when none is.
inline const Json::Value* findIn(const Json::Value& list, const char* key, const std::string& value)
{
    for (const Json::Value& entry : list)
    {
        if (entry[key] == value)
        {
            return &entry;
        }
    }
    return nullptr;
}

class DaemonMegaRAIDHost : public DaemonFixture
{
protected:
    // The library's answers for the drives and volumes of its controller at
    // `place` in its list, changed in one step.
    void changeLibrary(const std::function<void(Json::Value& drives, Json::Value& volumes)>& change,
                       Json::ArrayIndex place = 0)
    {
        changeFixture([&](Json::Value& fixture) {
            Json::Value& controller = fixture["controllers"][place];
            change(controller["drives"], controller["volumes"]);
        });
    }

    // An event of the library's controller `ctrl` in one locale, its
    // arguments of `argType` as hexadecimal text.
    static void injectEvent(std::uint32_t ctrl, std::uint32_t code, std::uint16_t locale, int eventClass,
                            unsigned argType, const std::string& args, const std::string& text)
    {
        StoreLibEvent event;
        event.ctrl = ctrl;
        event.code = code;
        event.locale = locale;
        event.eventClass = eventClass;
        event.argType = argType;
        event.args = args;
        event.description = text;
        appendStoreLibEvent(event);
    }
    // A controller event, a drive event (argument type 0x01: device id,
    // enclosure and slot) or a volume event (0x02: target id) of the
    // library's controller `ctrl`.
    static void injectControllerEvent(std::uint32_t code, int eventClass, const std::string& text,
                                      std::uint32_t ctrl = 0)
    {
        injectEvent(ctrl, code, 0x0020, eventClass, 0, "", text);
    }
    static void injectDriveEvent(std::uint32_t code, unsigned deviceId, unsigned slot, const std::string& text,
                                 std::uint32_t ctrl = 0)
    {
        const std::string args = EventArgs()
                                     .u16(0, static_cast<std::uint16_t>(deviceId))
                                     .u8(2, 252)
                                     .u8(3, static_cast<std::uint8_t>(slot))
                                     .hex();
        injectEvent(ctrl, code, 0x0002, 0, 0x01, args, text);
    }
    static void injectVolumeEvent(std::uint32_t code, int eventClass, unsigned target, const std::string& text,
                                  std::uint32_t ctrl = 0)
    {
        injectEvent(ctrl, code, 0x0001, eventClass, 0x02, EventArgs().u16(0, static_cast<std::uint16_t>(target)).hex(),
                    text);
    }
    // The 9560's serial number; its first drive (device id 8, enclosure 252,
    // slot 1), and its RAID1 volume (target 0) over that drive and the next.
    static constexpr char k9560[] = "SKD8000123";
    static constexpr char kPulled[] = "WFK0AB12";
    static constexpr char kMirror[] = "600605b00d8a7c2029c1f3e40b6a5a11";

    // The 9560's drive 8 pulled: the library reports it offline (0x10) and
    // announces its removal.
    void pullFirstDrive()
    {
        changeLibrary([](Json::Value& drives, Json::Value&) {
            for (Json::Value& drive : drives)
            {
                if (drive["deviceId"] == 8)
                {
                    drive["fwState"] = 0x10;
                }
            }
        });
        injectDriveEvent(0x0070, 8, 1, "Removed: PD 08(e0xfc/s1)");
    }

    // The index of the first document pushed after the first `after` ones
    // whose "HostDataCollection" satisfies `test`; -1 when none does.
    long pushedAt(std::size_t after, const std::function<bool(const Json::Value&)>& test) const
    {
        std::vector<Json::Value> documents = inventories();
        for (std::size_t i = after; i < documents.size(); ++i)
        {
            if (test(documents[i]["HostDataCollection"]))
            {
                return static_cast<long>(i);
            }
        }
        return -1;
    }
    // Whether a document pushed after the first `after` ones satisfies `test`.
    bool pushedSince(std::size_t after, const std::function<bool(const Json::Value&)>& test) const
    {
        return pushedAt(after, test) >= 0;
    }
    // The "HostDataCollection" of a document asked for through the door
    // bell; null (and a failure) when none came.
    Json::Value nextInventory() { return inventoryOnDoorBell()["HostDataCollection"]; }
};
} // namespace kyvtest
