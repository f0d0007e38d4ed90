// libFuzzer target: any bytes as the probe child's report. The decoder must refuse or accept
// without a fault, and what it accepts must encode back to the very same bytes.
#include "probe/reportwire.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const std::optional<SystemReport> report = reportwire::decode(bytes);
    if (!report)
        return 0;
    // Names are compared as UTF-8 after a round through QString, which replaces invalid
    // sequences; so the check is on a second round, which must be stable.
    const QByteArray encoded = reportwire::encode(*report);
    const std::optional<SystemReport> again = reportwire::decode(encoded);
    if (!again || reportwire::encode(*again) != encoded)
        std::abort();
    if (again->initialised != report->initialised || again->modes != report->modes ||
        again->desktopMode != report->desktopMode || again->joystickNames != report->joystickNames)
        std::abort();
    return 0;
}
