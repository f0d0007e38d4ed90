/*
 * Packs a system report into one byte string: magic, version, payload length, payload. The payload
 * is built first because its length precedes it. Strings and lists carry their count in front,
 * optional parts a flag byte.
 */
#include "app/plainwire.h"

#include <cstdint>

namespace reportwire {

namespace {

void putU32(std::string &out, std::uint32_t value)
{
    // Low byte first on any machine: 640 becomes 80 02 00 00 in hex.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(char((value >> shift) & 0xff));
}

void putMode(std::string &out, const PlainMode &mode)
{
    putU32(out, std::uint32_t(mode.width));
    putU32(out, std::uint32_t(mode.height));
}

} // namespace

std::string encodePlain(const PlainSystemReport &report)
{
    std::string payload;
    payload.push_back(char(report.initialised ? 1 : 0));
    putU32(payload, std::uint32_t(report.joystickNames.size()));
    for (const std::string &name : report.joystickNames) {
        putU32(payload, std::uint32_t(name.size()));
        payload += name;
    }
    // Keeps "no list" (0) apart from an empty list (1, then a count of 0).
    payload.push_back(char(report.modes ? 1 : 0));
    if (report.modes) {
        putU32(payload, std::uint32_t(report.modes->size()));
        for (const PlainMode &mode : *report.modes)
            putMode(payload, mode);
    }
    payload.push_back(char(report.desktopMode ? 1 : 0));
    if (report.desktopMode)
        putMode(payload, *report.desktopMode);

    std::string out(kMagic, sizeof kMagic);
    out.push_back(kVersion);
    putU32(out, std::uint32_t(payload.size()));
    return out + payload;
}

} // namespace reportwire
