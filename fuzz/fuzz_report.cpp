// libFuzzer target: any bytes as the probe helper's report. The decoder must refuse or accept
// without a fault; what it accepts must encode to one whole report that decodes to the same,
// and the reader must find that report's end exactly where it ends.
#include "probe/reportwire.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::optional<std::size_t> length = reportwire::lengthIn(bytes);
    if (length && *length > size)
        std::abort();
    const std::optional<SystemReport> report = reportwire::decode(bytes);
    if (!report)
        return 0;
    const std::string again = reportwire::encode(*report);
    if (reportwire::lengthIn(again + "udl") != again.size() || reportwire::decode(again) != report)
        std::abort();
    return 0;
}
