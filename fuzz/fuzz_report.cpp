// libFuzzer target: any bytes as the probe helper's report. The decoder must refuse or accept
// without a fault, and what it accepts must encode back to the very same bytes.
#include "probe/reportwire.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::optional<SystemReport> report = reportwire::decode(bytes);
    if (report && reportwire::encode(*report) != bytes)
        std::abort();
    return 0;
}
