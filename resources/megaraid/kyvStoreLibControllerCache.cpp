// The controller cache of kyvStoreLibInterface: one entry per MegaRAID
// controller of a supported chipset, and the commands that fill it.
#include "common/kyvLog.h"
#include "resources/megaraid/kyvStoreLibDecoders.h"
#include "resources/megaraid/kyvStoreLibInterface.h"

#include <vector>

namespace
{
// Fills the controller cache by pointing currentCtrlIndex at one controller after another and
// running the readers for it. The readers take no controller argument: their commands go to
// whichever controller the index names, so it must be set first and stay put until the entry is
// complete. Firmware requests are wrapped in a frame and take the same route as plain commands. A
// controller whose information cannot be read still gets an entry, while one with another chipset
// gets none. The lookups at the end search a copy of the cached list.
constexpr const char kTag[] = "LSI_INTERF";
constexpr std::uint32_t kChipset9560 = 0x10E21000;
constexpr std::uint32_t kChipsetSasSata = 0x005D1000;
// These boards count only together with kChipset9560; on the other chipset the same id changes
// nothing.
constexpr std::uint32_t kBoardsWithNvme[] = {0x40001000, 0x40101000};
} // namespace

std::uint32_t kyvStoreLibInterface::sendControllerCommand(std::uint8_t type, std::uint8_t cmd, std::uint16_t deviceId,
                                                          void* data, std::uint32_t size, std::uint8_t targetId)
{
    std::uint32_t ctrlId = 0;
    // The index is turned into the library's id at every send. If none is found the caller gets
    // kNotSent, which the readers treat like any other failed status.
    if (!currentControllerId(ctrlId))
    {
        KYV_LOG_DEBUG(kTag, "Command (%u, %u) not sent: no controller at index %u.", static_cast<unsigned>(type),
                      static_cast<unsigned>(cmd), currentCtrlIndex.load());
        return kNotSent;
    }
    _SL_LIB_CMD_PARAM_T command = {};
    command.cmdType = type;
    command.cmd = cmd;
    command.ctrlId = ctrlId;
    command.pdDeviceId = deviceId;
    command.ldTargetId = targetId;
    command.dataSize = size;
    command.pData = data;
    return ProcessLibCommandCall(&command);
}

std::uint32_t kyvStoreLibInterface::sendFirmwareCommand(std::uint32_t opcode, std::uint8_t argument, void* data,
                                                        std::uint32_t length)
{
    // The frame lives on this stack and the command carries its address, so it has to be finished
    // with when the call returns.
    _MR_FW_CMD_FRAME frame = {};
    frame.dataLength = length;
    frame.opcode = opcode;
    frame.direction = kMrFwFrameDirection;
    frame.argument = argument;
    frame.pData = data;
    // Two lengths are in play: dataLength inside the frame is that of the caller's buffer, while
    // the command's own size is that of the frame.
    return sendControllerCommand(kSlCmdTypePassThrough, kSlCmdFirmware, 0, &frame, sizeof(frame));
}

std::uint32_t kyvStoreLibInterface::getCtrlInfoFunc(_MR_CTRL_INFO* info)
{
    return sendControllerCommand(kSlCmdTypeController, kSlCmdCtrlInfo, 0, info, sizeof(*info));
}

std::string kyvStoreLibInterface::getCtrlPCILoc()
{
    _MR_CTRL_PCI_INFO pci = {};
    std::uint32_t status = sendControllerCommand(kSlCmdTypeController, kSlCmdCtrlPciInfo, 0, &pci, sizeof(pci));
    if (status != kSlStatusOk)
    {
        KYV_LOG_DEBUG(kTag, "Reading the controller's PCI information failed, status 0x%X", status);
        return "";
    }
    return kyvDecodeCtrlPciAddress(&pci, sizeof(pci));
}

std::uint32_t kyvStoreLibInterface::GetMFCMFG(_MR_MFC_MFG* mfg, unsigned char page)
{
    // The page number travels as the frame's argument byte.
    return sendFirmwareCommand(kMrOpcodeMfcMfg, page, mfg, sizeof(*mfg));
}

std::uint32_t kyvStoreLibInterface::getCtrlSafeID(char* safeId)
{
    // The buffer must hold at least kMrSafeIdLength bytes, as that length is sent whatever the
    // caller passes.
    return sendFirmwareCommand(kMrOpcodeSafeId, 0, safeId, kMrSafeIdLength);
}

std::string kyvStoreLibInterface::getControllerSerialNo()
{
    std::uint32_t ctrlId = 0;
    // An id with any of the library mask's bits set is answered with an empty serial number, and
    // no command is sent.
    if (!currentControllerId(ctrlId) || (ctrlId & kSlCtrlIdLibraryMask) != 0)
    {
        return "";
    }
    char safeId[kMrSafeIdLength] = {};
    std::uint32_t status = getCtrlSafeID(safeId);
    // The safe id does not enter the result, but its read must succeed before the manufacturing
    // data is requested.
    if (status != kSlStatusOk)
    {
        KYV_LOG_DEBUG(kTag, "Reading the controller's safe id failed, status 0x%X", status);
        return "";
    }
    _MR_MFC_MFG mfg = {};
    status = GetMFCMFG(&mfg, 0);
    if (status != kSlStatusOk)
    {
        KYV_LOG_DEBUG(kTag, "Reading the controller's manufacturing data failed, status 0x%X", status);
        return "";
    }
    return kyvDecodeBoardSerial(&mfg, sizeof(mfg));
}

std::string kyvStoreLibInterface::getCtrlFWVersion()
{
    _MR_CTRL_INFO info = {};
    if (getCtrlInfoFunc(&info) != kSlStatusOk)
    {
        return "";
    }
    // The decoder needs somewhere to put the vendor id; it is not used here.
    std::uint16_t vendorId = 0;
    return kyvDecodeCtrlInfo(&info, sizeof(info), vendorId).firmwareVersion;
}

void kyvStoreLibInterface::buildControllerInfo()
{
    // An empty list is not kept, so a build that found nothing does not push out the last useful
    // previous list.
    if (!ctrlInfoList.empty())
    {
        keepPrevious(prevCtrlInfoList, ctrlInfoList);
    }
    ctrlInfoList.clear();
    getCtrlList();
    KYV_LOG_DEBUG(kTag, "Total controllers found: %zu", ctrlIdMap.size());
    for (const auto& controller : ctrlIdMap)
    {
        // Must precede the reads below. The map's key is the index and its value the library's id:
        // a pair of 0 and 5 sets the index to 0 and gives the entry id 5.
        currentCtrlIndex = controller.first;
        CTRL_INFO entry;
        entry.ctrlId = controller.second;
        entry.serialNumber = getControllerSerialNo();
        // Cleared on the heap: the record is large for a thread's stack.
        std::vector<_MR_CTRL_INFO> info(1);
        std::uint32_t status = getCtrlInfoFunc(info.data());
        if (status != kSlStatusOk)
        {
            KYV_LOG_DEBUG(kTag, "Reading the controller information of controller %u failed, status 0x%X",
                          controller.second, status);
            // Kept with its id and serial number, so that lookups by id still find it; the chipset
            // check is not applied because the chipset is unknown.
            ctrlInfoList.push_back(entry);
            continue;
        }
        std::uint16_t vendorId = 0;
        CTRL_INFO decoded = kyvDecodeCtrlInfo(info.data(), sizeof(_MR_CTRL_INFO), vendorId);
        entry.firmwareVersion = decoded.firmwareVersion;
        entry.chipsetId = decoded.chipsetId;
        if (entry.chipsetId != kChipset9560 && entry.chipsetId != kChipsetSasSata)
        {
            KYV_LOG_INFO(kTag,
                         "Skipping the controller as chipset is not recognized. (vendorID= \t\t\t\t   0x%04X, "
                         "chipsetID= 0x%08X",
                         static_cast<unsigned>(vendorId), entry.chipsetId);
            continue;
        }
        entry.boardId = decoded.boardId;
        // Asked for only after the chipset check, which spares a skipped controller the command.
        entry.pciAddress = getCtrlPCILoc();
        // In other cases the protocol stays what a new CTRL_INFO starts with.
        if (entry.chipsetId == kChipset9560 &&
            (entry.boardId == kBoardsWithNvme[0] || entry.boardId == kBoardsWithNvme[1]))
        {
            entry.protocol = "SAS/SATA/NVMe";
        }
        ctrlInfoList.push_back(entry);
    }
}

std::vector<kyvStoreLibInterface::CTRL_INFO> kyvStoreLibInterface::getControllerCollection()
{
    return readCache(ctrlInfoList, prevCtrlInfoList);
}

kyvStoreLibInterface::CTRL_INFO kyvStoreLibInterface::getControllerInventory(unsigned int ctrlId)
{
    for (const CTRL_INFO& entry : getControllerCollection())
    {
        if (entry.ctrlId == ctrlId)
        {
            return entry;
        }
    }
    CTRL_INFO none;
    // This id is how a caller recognises that nothing was found, so it has to be tested before the
    // other fields are used.
    none.ctrlId = kNoCtrlId;
    // A new CTRL_INFO comes with a protocol text, which would be misleading for a controller that
    // does not exist.
    none.protocol.clear();
    return none;
}

int kyvStoreLibInterface::getControllerID(std::string pciAddress)
{
    for (const CTRL_INFO& entry : getControllerCollection())
    {
        // The address is compared as exact text, and the first match wins.
        if (entry.pciAddress == pciAddress)
        {
            return static_cast<int>(entry.ctrlId);
        }
    }
    return -1;
}
