/*
 * Turns a SystemReport into one self-contained byte string and back. encode builds the payload
 * first, because the header in front of it carries its length. The receiver hands the first nine
 * bytes to totalLength to learn how much to read, then passes the whole to decode, which walks the
 * payload with a Reader in the order encode wrote it. The two must change together, along with
 * kVersion when the layout changes.
 */
#include "probe/reportwire.h"

#include <cstdint>

namespace reportwire {

namespace {

// Least significant byte first, whatever the machine's own order: 1280 (0x500) goes out as 00 05
// 00 00.
void putU32(std::string &out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(char((value >> shift) & 0xff));
}

void putMode(std::string &out, const DisplayMode &mode)
{
    putU32(out, std::uint32_t(mode.width));
    putU32(out, std::uint32_t(mode.height));
}

std::uint32_t u32At(std::string_view bytes)
{
    std::uint32_t value = 0;
    // Starts at the most significant byte; the cast keeps a byte of 0x80 or more from being
    // sign-extended over the others.
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes[std::size_t(i)]);
    return value;
}

// Reads forward through the payload; every read checks that the bytes are there.
class Reader
{
public:
    explicit Reader(std::string_view bytes) : bytes(bytes) {}

    bool flag(bool &value)
    {
        // A byte other than 0 or 1 is refused rather than taken as true.
        if (bytes.empty() || std::uint8_t(bytes.front()) > 1)
            return false;
        value = bytes.front() == 1;
        bytes.remove_prefix(1);
        return true;
    }
    bool u32(std::uint32_t &value)
    {
        if (bytes.size() < 4)
            return false;
        value = u32At(bytes);
        bytes.remove_prefix(4);
        return true;
    }
    bool mode(DisplayMode &value)
    {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (!u32(width) || !u32(height))
            return false;
        value = {std::int32_t(width), std::int32_t(height)};
        return true;
    }
    // A count of items of at least itemBytes each, which must all fit in what is left.
    bool count(std::uint32_t &value, std::size_t itemBytes)
    {
        // Dividing what is left cannot overflow as multiplying the count could: with 20 bytes left
        // and items of 8, a count of 2 passes and 3 fails.
        return u32(value) && value <= bytes.size() / itemBytes;
    }
    bool text(std::string &value)
    {
        std::uint32_t length = 0;
        if (!count(length, 1))
            return false;
        value = bytes.substr(0, length);
        bytes.remove_prefix(length);
        return true;
    }
    bool atEnd() const { return bytes.empty(); }

private:
    std::string_view bytes;
};

} // namespace

std::string encode(const SystemReport &report)
{
    std::string payload;
    payload.push_back(char(report.initialised ? 1 : 0));
    putU32(payload, std::uint32_t(report.joystickNames.size()));
    for (const std::string &name : report.joystickNames) {
        putU32(payload, std::uint32_t(name.size()));
        payload += name;
    }
    // The flag keeps a missing list (0) apart from an empty one (1, then a count of 0).
    payload.push_back(char(report.modes ? 1 : 0));
    if (report.modes) {
        putU32(payload, std::uint32_t(report.modes->size()));
        for (const DisplayMode &mode : *report.modes)
            putMode(payload, mode);
    }
    payload.push_back(char(report.desktopMode ? 1 : 0));
    if (report.desktopMode)
        putMode(payload, *report.desktopMode);

    // kMagic has no terminating null, so its length is given.
    std::string out(kMagic, sizeof kMagic);
    out.push_back(kVersion);
    putU32(out, std::uint32_t(payload.size()));
    return out + payload;
}

std::optional<std::size_t> totalLength(std::string_view header)
{
    // The size test comes first: the reads after it rely on nine bytes being there.
    if (header.size() < kHeaderBytes ||
        header.substr(0, sizeof kMagic) != std::string_view(kMagic, 4) ||
        header[sizeof kMagic] != kVersion)
        return std::nullopt;
    const std::uint32_t payload = u32At(header.substr(sizeof kMagic + 1));
    if (payload > kMaxPayloadBytes)
        return std::nullopt;
    return kHeaderBytes + payload;
}

std::optional<SystemReport> decode(std::string_view bytes)
{
    // An empty optional equals no size, so this refuses a bad header as well as missing or surplus
    // bytes.
    if (totalLength(bytes) != bytes.size())
        return std::nullopt;
    Reader reader(bytes.substr(kHeaderBytes));
    SystemReport report;
    std::uint32_t joysticks = 0;
    // A joystick takes at least 4 bytes, the length field of an empty name.
    if (!reader.flag(report.initialised) || !reader.count(joysticks, 4))
        return std::nullopt;
    for (std::uint32_t i = 0; i < joysticks; ++i) {
        std::string name;
        if (!reader.text(name))
            return std::nullopt;
        report.joystickNames.push_back(std::move(name));
    }
    bool hasModes = false;
    if (!reader.flag(hasModes))
        return std::nullopt;
    if (hasModes) {
        std::uint32_t count = 0;
        if (!reader.count(count, 8))
            return std::nullopt;
        // The count was checked against the bytes left, so a garbled one cannot ask for a huge
        // allocation.
        std::vector<DisplayMode> modes(count);
        for (DisplayMode &mode : modes) {
            if (!reader.mode(mode))
                return std::nullopt;
        }
        report.modes = std::move(modes);
    }
    bool hasDesktop = false;
    if (!reader.flag(hasDesktop))
        return std::nullopt;
    if (hasDesktop) {
        DisplayMode desktop;
        if (!reader.mode(desktop))
            return std::nullopt;
        report.desktopMode = desktop;
    }
    // Bytes left over mean that the payload's inner lengths disagree with the header's.
    if (!reader.atEnd())
        return std::nullopt;
    return report;
}

} // namespace reportwire
