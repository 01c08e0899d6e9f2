// Any bytes as the storage library's controller information, its PCI
// information and its manufacturing data: the firmware version and the
// board serial are the input's bytes within their fields, the ids the
// input's, and the PCI address one the system accepts whenever its parts fit.
#include "common/kyvPciAddress.h"
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/megaraid/kyvStoreLibDecoders.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

namespace
{
// The input as a record of `size` bytes, zeros past its end.
std::vector<std::uint8_t> padded(const std::uint8_t* data, std::size_t size, std::size_t record)
{
    std::vector<std::uint8_t> bytes(record, 0);
    std::memcpy(bytes.data(), data, size < record ? size : record);
    return bytes;
}

bool isPrefixOfField(const std::string& text, const std::uint8_t* field, std::size_t length)
{
    return text.size() <= length && std::memcmp(text.data(), field, text.size()) == 0 &&
           text.find('\0') == std::string::npos && (text.size() == length || field[text.size()] == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint16_t vendorId = 0;
    kyvStoreLibInterface::CTRL_INFO entry = kyvDecodeCtrlInfo(data, size, vendorId);
    std::vector<std::uint8_t> info = padded(data, size, sizeof(_MR_CTRL_INFO));
    KYVFUZZ_CHECK(isPrefixOfField(entry.firmwareVersion, info.data() + 1600, kMrPackageVersionLength));
    KYVFUZZ_CHECK(vendorId == (info[0] | info[1] << 8));
    KYVFUZZ_CHECK((entry.chipsetId & 0xFFFF) == vendorId);
    std::uint32_t board = 0;
    std::memcpy(&board, info.data() + 4, sizeof(board));
    KYVFUZZ_CHECK(entry.boardId == board); // subsystem device id << 16 | vendor id

    _MR_CTRL_PCI_INFO pci = {};
    std::memcpy(&pci, data, size < sizeof(pci) ? size : sizeof(pci));
    std::string address = kyvDecodeCtrlPciAddress(data, size);
    KYVFUZZ_CHECK(address.size() <= 19);
    bool partsFit = pci.segment <= 0xFFFF && pci.bus <= 0xFF && pci.function <= 0xF;
    KYVFUZZ_CHECK(kyvIsPciAddress(address) == partsFit);

    std::string serial = kyvDecodeBoardSerial(data, size);
    std::vector<std::uint8_t> mfg = padded(data, size, sizeof(_MR_MFC_MFG));
    KYVFUZZ_CHECK(isPrefixOfField(serial, mfg.data() + 2, kMrBoardSerialLength));
    return 0;
}
