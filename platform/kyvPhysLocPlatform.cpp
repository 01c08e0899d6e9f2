/*
 * Turns a PCI address into a physical location, either as plain slot and chassis facts or as a
 * code of 16 hexadecimal digits worked out by a library loaded at run time. A question about a
 * code checks the address, splits its GeoID into elements, picks a type and an extra value, and
 * goes through the callback in the constants, which comes back to encode with the two bound entry
 * points. load binds those entry points as a pair and unload clears them; without them encode
 * answers kyvPhysLocNotAvailable.
 */
#include "platform/kyvPhysLocPlatform.h"

#include "common/kyvLog.h"
#include "common/kyvPciAddress.h"
#include "common/kyvUtils.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
constexpr const char kSymbolTag[] = "PL_INTF";
// Shared by every instance, unlike the types in Constants. ioSlot uses it, and so does
// networkAdapter for a card that is not on the system board.
constexpr physloc_type_t kIOSlotType = 3;
// Marks a location without an extra value: encode compares against this text and then leaves
// record.extra as the library's initialiser set it.
constexpr const char kNoExtra[] = "NA";
constexpr const char kOnboardSlot[] = "00";
// Differs from the on-board "00" only as text. Both would read as the number 0, so slots are
// compared as strings.
constexpr const char kSlotUnknown[] = "0";
constexpr int kOnboard = 2;
constexpr int kAddIn = 3;
constexpr int kNotKnown = -4;
constexpr int kFirstBox = 1;
constexpr int kLastBox = 2;

// Goes to the log call as its format, with the address as the one argument, so each of these three
// texts must keep exactly one %s.
constexpr const char kIOAddressInvalid[] = "I/O controller PCI address is invalid. ([%s])";
constexpr const char kNetworkAddressInvalid[] = "Network controller PCI address is invalid. ([%s])";
constexpr const char kStorageAddressInvalid[] = "Storage controller PCI address is invalid. ([%s])";

// The low 8 bits of the text's decimal value; an empty text gives 0.
std::uint8_t byteOf(const std::string& text)
{
    // Base 10 is given explicitly so that a leading zero does not mean octal: "010" is ten.
    // Parsing stops at the first non-digit, and larger values wrap, 300 becoming 44.
    return static_cast<std::uint8_t>(std::strtoull(text.c_str(), nullptr, 10) & 0xFFu);
}

std::string joined(const std::vector<std::string>& texts, const char* separator)
{
    std::string text;
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        text += (i == 0 ? "" : separator) + texts[i];
    }
    return text;
}

// dlerror hands out its message once and then forgets it, so this is called once per failure. A
// symbol can also resolve to null with no error pending, which the fallback text covers.
const char* loaderError()
{
    const char* text = dlerror();
    return text != nullptr ? text : "no address";
}

// The symbol's address, or null with the library closed (logged).
void* bindSymbol(void*& libHandle, const char* symbol)
{
    void* address = dlsym(libHandle, symbol);
    if (address == nullptr)
    {
        // The message is fetched before dlclose, which may replace it with an error of its own.
        KYV_LOG_ERROR(kSymbolTag, "Failed to find address of symbol [%s]: (%s)", symbol, loaderError());
        dlclose(libHandle);
        libHandle = nullptr;
    }
    return address;
}
} // namespace

// Succeeds at once when already loaded. After a failure the handle is null and libLoaded still
// false, so the call can be repeated. The entry points are published only when both symbols have
// been found.
bool kyvPhysLocPlatform::load(kyvPhysLocInterface& self, bool& libLoaded, void*& libHandle,
                              std::atomic<physloc_init_data_fn>& initDataFn,
                              std::atomic<physloc_encode_fn>& encodeFn) const
{
    if (libLoaded)
    {
        return true;
    }
    std::string name = self.getPhysLocLibraryName();
    // Drops any older error so that the text logged below belongs to this dlopen.
    dlerror();
    // RTLD_LAZY leaves function references to be resolved at their first call; RTLD_GLOBAL offers
    // the library's symbols to libraries loaded later.
    libHandle = dlopen(name.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (libHandle == nullptr)
    {
        KYV_LOG_ERROR(c.tag, "Failed to load physical location library [%s]: (%s)", name.c_str(), loaderError());
        return false;
    }
    void* initData = bindSymbol(libHandle, kPhyslocInitDataSymbol);
    if (initData == nullptr)
    {
        return false;
    }
    void* encode = bindSymbol(libHandle, kPhyslocEncodeSymbol);
    if (encode == nullptr)
    {
        return false;
    }
    initDataFn.store(reinterpret_cast<physloc_init_data_fn>(initData));
    encodeFn.store(reinterpret_cast<physloc_encode_fn>(encode));
    KYV_LOG_DEBUG(c.tag, "Successfully loaded physical location library.");
    libLoaded = true;
    return true;
}

void kyvPhysLocPlatform::unload(bool& libLoaded, void*& libHandle, std::atomic<physloc_init_data_fn>& initDataFn,
                                std::atomic<physloc_encode_fn>& encodeFn) const
{
    if (!libLoaded)
    {
        return;
    }
    // Cleared before the library is closed, so an encoding that starts from here on finds null and
    // answers without calling into it.
    initDataFn.store(nullptr);
    encodeFn.store(nullptr);
    if (libHandle != nullptr)
    {
        dlclose(libHandle);
        libHandle = nullptr;
    }
    libLoaded = false;
}

bool kyvPhysLocPlatform::addressValid(const std::string& pciAddress, const char* invalidText) const
{
    if (kyvIsPciAddress(pciAddress))
    {
        return true;
    }
    KYV_LOG_DEBUG(c.tag, invalidText, pciAddress.c_str());
    return false;
}

// `elements` is overwritten in either case, so callers read it only after a true answer. The count
// check is what makes their use of elements[0], elements[1] and back() valid.
bool kyvPhysLocPlatform::usableElements(const std::string& pciAddress, const char* what,
                                        std::vector<std::string>& elements) const
{
    elements = kyvUtils().getGeoIDInfo(pciAddress);
    if (elements.size() == c.elementCount)
    {
        return true;
    }
    KYV_LOG_DEBUG(c.tag, "Unexpected GeoID split size [%zu] at PCI address [%s] for %s.", elements.size(),
                  pciAddress.c_str(), what);
    return false;
}

// The slot is the last GeoID element as text, or "0" when the address is invalid or the split has
// the wrong size.
std::string kyvPhysLocPlatform::slot(const std::string& pciAddress) const
{
    if (!addressValid(pciAddress, kIOAddressInvalid))
    {
        return kSlotUnknown;
    }
    std::vector<std::string> elements = kyvUtils().getGeoIDInfo(pciAddress);
    std::string slot = elements.size() == c.elementCount ? elements.back() : kSlotUnknown;
    KYV_LOG_DEBUG(c.tag, "PCI address: [%s]; GeoID split size: [%zu]; Slot #: [%s]", pciAddress.c_str(),
                  elements.size(), slot.c_str());
    return slot;
}

int kyvPhysLocPlatform::onBoard(kyvPhysLocInterface& self, const std::string& pciAddress) const
{
    // Asked through the virtual method rather than slot(), so a class with its own slot lookup is
    // followed here too. Slot "00" answers 2, another known slot 3, an unknown one -4.
    std::string slot = self.getPCIeSlotForIOSlot(pciAddress);
    if (slot == kSlotUnknown)
    {
        return kNotKnown;
    }
    return slot == kOnboardSlot ? kOnboard : kAddIn;
}

// Compares only the first two elements, as text: 2 when both agree, 1 when either differs. {001,
// 10, 0, 03} and {001, 10, 1, 05} give 2, since the later elements play no part. Negative answers
// mean that nothing was compared: -1 for an invalid address, -2 for an unusable GeoID.
int kyvPhysLocPlatform::sameChassis(const std::string& firstPciAddress, const std::string& secondPciAddress) const
{
    if (!kyvIsPciAddress(firstPciAddress) || !kyvIsPciAddress(secondPciAddress))
    {
        KYV_LOG_DEBUG(c.tag, "Either or both PCI addresses specified are not valid. ([%s], [%s])",
                      firstPciAddress.c_str(), secondPciAddress.c_str());
        return -1;
    }
    kyvUtils utils;
    std::vector<std::string> first = utils.getGeoIDInfo(firstPciAddress);
    std::vector<std::string> second = utils.getGeoIDInfo(secondPciAddress);
    if (first.size() != c.elementCount || second.size() != c.elementCount)
    {
        KYV_LOG_DEBUG(c.tag,
                      "Split size of either or both GeoIDs are invalid [%zu, %zu], at PCI addresses [%s, %s], "
                      "respectively.",
                      first.size(), second.size(), firstPciAddress.c_str(), secondPciAddress.c_str());
        return -2;
    }
    return first[0] == second[0] && first[1] == second[1] ? 2 : 1;
}

// Answers 0 on success, -1 for an invalid address and -2 for an unusable GeoID; the output text is
// untouched on failure. Elements 001 and 10 with the letter "u" give "r001u10".
int kyvPhysLocPlatform::chassisLocation(const std::string& pciAddress, std::string& chassisLocation) const
{
    std::vector<std::string> elements;
    if (!addressValid(pciAddress, kIOAddressInvalid))
    {
        return -1;
    }
    if (!usableElements(pciAddress, "chassis location", elements))
    {
        return -2;
    }
    chassisLocation = "r" + elements[0] + c.chassisLetter + elements[1];
    return 0;
}

std::string kyvPhysLocPlatform::ioSlot(kyvPhysLocInterface& self, const std::string& pciAddress) const
{
    if (!addressValid(pciAddress, kIOAddressInvalid))
    {
        return kyvPhysLocNotAvailable;
    }
    // No count check is needed first: encode refuses a split of the wrong size itself, and nothing
    // here indexes the elements.
    return c.encode(self, pciAddress, kyvUtils().getGeoIDInfo(pciAddress), kIOSlotType, kNoExtra);
}

std::string kyvPhysLocPlatform::externalDrive(kyvPhysLocInterface& self, const std::string& pciAddress) const
{
    if (!addressValid(pciAddress, kStorageAddressInvalid))
    {
        return kyvPhysLocNotAvailable;
    }
    return c.encode(self, pciAddress, kyvUtils().getGeoIDInfo(pciAddress), c.externalDriveType, kNoExtra);
}

std::string kyvPhysLocPlatform::networkAdapter(kyvPhysLocInterface& self, const std::string& pciAddress) const
{
    std::vector<std::string> elements;
    // The count has to be checked before the slot is looked at, as back() on an empty vector is
    // undefined.
    if (!addressValid(pciAddress, kNetworkAddressInvalid) || !usableElements(pciAddress, "network adapter", elements))
    {
        return kyvPhysLocNotAvailable;
    }
    if (elements.back() == kOnboardSlot)
    {
        // A port on the system board is told apart by its PCI function.
        std::string function = pciAddress.substr(pciAddress.find('.') + 1);
        // For 0000:3d:00.1 on the system board the extra value is "1".
        return c.encode(self, pciAddress, elements, c.onboardPortType, function);
    }
    return c.encode(self, pciAddress, elements, kIOSlotType, kNoExtra);
}

std::string kyvPhysLocPlatform::driveSlot(kyvPhysLocInterface& self, const std::string& pciAddress, int bay) const
{
    std::vector<std::string> elements;
    if (!addressValid(pciAddress, kStorageAddressInvalid))
    {
        return kyvPhysLocNotAvailable;
    }
    if (bay < c.firstBay || bay > c.lastBay)
    {
        KYV_LOG_DEBUG(c.tag, "Invalid internal drive bay # [%d] for physical location encoding at PCI address [%s].",
                      bay, pciAddress.c_str());
        return kyvPhysLocNotAvailable;
    }
    if (!usableElements(pciAddress, "chassis drive slot", elements))
    {
        return kyvPhysLocNotAvailable;
    }
    // The bay takes the slot's place; the controller's slot goes as extra.
    std::string extra = c.bayExtraIsControllerSlot ? elements.back() : std::string();
    // Must follow the line that reads the controller's slot, which this overwrites. With elements
    // {001, 10, 0, 05} and bay 3 the record gets slot 3 and, where the constants ask for it, extra
    // 5.
    elements.back() = std::to_string(bay);
    return c.encode(self, pciAddress, elements, c.driveBayType, extra);
}

std::string kyvPhysLocPlatform::backplane(kyvPhysLocInterface& self, const std::string& pciAddress, int box) const
{
    std::vector<std::string> elements;
    if (!addressValid(pciAddress, kStorageAddressInvalid) || !usableElements(pciAddress, "storage backplane", elements))
    {
        return kyvPhysLocNotAvailable;
    }
    std::string extra = kNoExtra;
    if (c.backplaneBoxChecked)
    {
        if (box < kFirstBox || box > kLastBox)
        {
            KYV_LOG_DEBUG(c.tag, "Invalid box number [%d] for storage backplane connected to PCI address [%s].", box,
                          pciAddress.c_str());
            return kyvPhysLocNotAvailable;
        }
        extra = std::to_string(box);
    }
    return c.encode(self, pciAddress, elements, c.backplaneType, extra);
}

// The checks run in a fixed order and `result` tells them apart: 1 for unusable elements, -1 for
// entry points that are not bound, otherwise the library's own status.
std::string kyvPhysLocPlatform::encode(const std::string& pciAddress, const std::vector<std::string>& elements,
                                       physloc_type_t type, physloc_rtn_t* result, const std::string& extra,
                                       physloc_init_data_fn initDataFn, physloc_encode_fn encodeFn) const
{
    std::string answer = kyvPhysLocNotAvailable;
    if (elements.size() != c.elementCount)
    {
        KYV_LOG_DEBUG(c.tag, "Failed to determine physical location for PCI address [%s]. (%zu, [%s])",
                      pciAddress.c_str(), elements.size(), joined(elements, " ").c_str());
        if (result != nullptr)
        {
            *result = 1;
        }
        return answer;
    }
    // One null pointer is enough to stop: callers load the two separately and may see only one of
    // them already set or cleared. UnInitialize leads here as well.
    if (initDataFn == nullptr || encodeFn == nullptr)
    {
        // Only an instance used without a successful Initialize gets here.
        KYV_LOG_DEBUG(c.tag, "Physical location library is not loaded; no location for PCI address [%s].",
                      pciAddress.c_str());
        if (result != nullptr)
        {
            *result = -1;
        }
        return answer;
    }
    physloc_data_t record{};
    // Runs before the fields are set, so the values below win over the initialiser's, and a field
    // left alone keeps what it put there.
    initDataFn(&record, kPhyslocInitMode);
    record.type = type;
    record.rack = byteOf(elements[0]);
    record.unit = byteOf(elements[1]);
    // Four elements put the third in `partition`; with three, the third is the slot, which back()
    // picks up below.
    if (c.elementCount == 4)
    {
        record.partition = byteOf(elements[2]);
    }
    record.slot = byteOf(elements.back());
    if (extra != kNoExtra)
    {
        record.extra = byteOf(extra);
    }
    std::uint64_t code = 0;
    int status = encodeFn(&record, &code);
    if (status != 0)
    {
        std::vector<std::string> values;
        for (const std::string& element : elements)
        {
            // Logs the bytes the library received rather than the original texts, which differ
            // once a value exceeds 255.
            values.push_back(std::to_string(byteOf(element)));
        }
        values.push_back(extra);
        KYV_LOG_DEBUG(c.tag, "Failed to encode physical location for PCI address [%s]. (%d) [%s]", pciAddress.c_str(),
                      status, joined(values, ", ").c_str());
    }
    else
    {
        char text[24];
        // Zero-padded to 16 upper-case digits, so 0x1A2B becomes 0000000000001A2B; with the
        // terminator that needs 17 of the 24 bytes.
        std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(code));
        answer = text;
        std::vector<std::string> shown = elements;
        shown.push_back(extra);
        KYV_LOG_DEBUG(c.tag, "PCI address [%s]: [%d] - {%s} - PL: [%s]", pciAddress.c_str(), type,
                      joined(shown, ", ").c_str(), answer.c_str());
    }
    if (result != nullptr)
    {
        *result = status;
    }
    return answer;
}
