// Any status fields, residual count and sense bytes of a completed SG_IO
// request: the judgement is one of its four results, and the bytes received
// lie within the transfer length (none for sense keys 5 and 0Bh).
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/storage/scsi_info.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // info, status, host (2), driver (2), sense written, sense buffer size,
    // transfer length (4), residual count (4), then the sense bytes.
    constexpr std::size_t kFields = 16;
    if (size < kFields)
    {
        return 0;
    }
    unsigned char sense[32] = {};
    std::memcpy(sense, data + kFields, std::min<std::size_t>(size - kFields, sizeof(sense)));
    sg_io_hdr_t io{};
    io.info = data[0];
    io.status = data[1];
    std::memcpy(&io.host_status, data + 2, 2);
    std::memcpy(&io.driver_status, data + 4, 2);
    io.sb_len_wr = data[6];
    io.mx_sb_len = static_cast<unsigned char>(data[7] % (sizeof(sense) + 1));
    io.sbp = data[7] == 0xFF ? nullptr : sense;
    std::memcpy(&io.dxfer_len, data + 8, 4);
    std::memcpy(&io.resid, data + 12, 4);

    int transferred = -1;
    int result = process_scsi_completion(&io, &transferred, "fuzz");
    KYVFUZZ_CHECK(result == 0 || result == -3 || result == -7 || result == -9);
    KYVFUZZ_CHECK(transferred >= 0 && static_cast<unsigned>(transferred) <= io.dxfer_len);
    KYVFUZZ_CHECK(result != -7 && result != -9 ? true : transferred == 0);
    return 0;
}
