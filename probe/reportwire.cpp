/*
 * Converts a report to text and back, strictly enough that a damaged one gives nothing rather than
 * a partial result. The reader of a stream finds the report's end with lengthIn() and passes
 * exactly those bytes to decode(), which refuses unknown lines, bad numbers and anything after the
 * end line. Names are escaped on the way out and restored on the way in.
 */
#include "probe/reportwire.h"

#include <charconv>

namespace reportwire {

namespace {

// The leading newline makes this match a whole line only: a joystick named "end" gives "joystick
// end", which does not match.
constexpr std::string_view kEnd = "\nend\n";

std::string modeText(const DisplayMode &mode)
{
    return std::to_string(mode.width) + ' ' + std::to_string(mode.height);
}

// "WIDTH HEIGHT", in decimal.
std::optional<DisplayMode> modeIn(std::string_view text)
{
    DisplayMode mode;
    const char *end = text.data() + text.size();
    const auto width = std::from_chars(text.data(), end, mode.width);
    if (width.ec != std::errc() || width.ptr == end || *width.ptr != ' ')
        return std::nullopt;
    const auto height = std::from_chars(width.ptr + 1, end, mode.height);
    if (height.ec != std::errc() || height.ptr != end)
        return std::nullopt;
    return mode;
}

std::string escaped(std::string_view name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        // Unsigned, because a plain char may be negative for bytes from 0x80 up, which would then
        // count as control bytes; they pass through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '%')
            out += {'%', kHex[byte >> 4], kHex[byte & 0xf]};
        else
            out += c;
    }
    return out;
}

std::optional<std::string> unescaped(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned char byte = 0;
        const char *hex = text.data() + i + 1;
        // Both digits must be there and be hexadecimal: "%4" is too short, and in "%4x" the parse
        // stops after one digit.
        if (text.size() - i < 3 || std::from_chars(hex, hex + 2, byte, 16).ptr != hex + 2)
            return std::nullopt;
        out += char(byte);
        i += 2;
    }
    return out;
}

} // namespace

std::string encode(const SystemReport &report)
{
    std::string out = report.initialised ? "sdl 1\n" : "sdl 0\n";
    for (const std::string &name : report.joystickNames)
        out += "joystick " + escaped(name) + '\n';
    // An empty list still writes its "modes" line, so it reads back as an empty list and not as a
    // missing one.
    if (report.modes) {
        out += "modes\n";
        for (const DisplayMode &mode : *report.modes)
            out += "mode " + modeText(mode) + '\n';
    }
    if (report.desktopMode)
        out += "desktop " + modeText(*report.desktopMode) + '\n';
    return out + "end\n";
}

std::optional<std::size_t> lengthIn(std::string_view bytes)
{
    const std::size_t end = bytes.find(kEnd);
    if (end == std::string_view::npos)
        return std::nullopt;
    // For "sdl 1\nend\n" the match starts at 5, and 5 + 5 gives all 10 bytes.
    return end + kEnd.size();
}

std::optional<SystemReport> decode(std::string_view bytes)
{
    if (bytes.size() > kMaxBytes || lengthIn(bytes) != bytes.size() ||
        !(bytes.starts_with("sdl 0\n") || bytes.starts_with("sdl 1\n")))
        return std::nullopt;
    SystemReport report;
    report.initialised = bytes[4] == '1';
    // The lines between the first and the end line, each with its newline.
    std::string_view lines = bytes.substr(6, bytes.size() - 6 - (kEnd.size() - 1));
    // That same shortest report leaves 10 - 6 - 4 = 0 bytes here, so the loop is skipped.
    // Otherwise the last line keeps its newline, which the step past each line relies on.
    while (!lines.empty()) {
        const std::string_view line = lines.substr(0, lines.find('\n'));
        lines.remove_prefix(line.size() + 1);
        const std::size_t space = line.find(' ');
        const std::string_view word = line.substr(0, space);
        const std::string_view value =
            space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        // Filled inside the conditions below, so a size that does not parse, such as "mode 1280",
        // falls through to the refusal, as does a mode before "modes" or a second "desktop".
        std::optional<DisplayMode> mode;
        if (word == "joystick") {
            std::optional<std::string> name = unescaped(value);
            if (!name)
                return std::nullopt;
            report.joystickNames.push_back(std::move(*name));
        } else if (line == "modes" && !report.modes) {
            report.modes.emplace();
        } else if (word == "mode" && report.modes && (mode = modeIn(value))) {
            report.modes->push_back(*mode);
        } else if (word == "desktop" && !report.desktopMode && (mode = modeIn(value))) {
            report.desktopMode = mode;
        } else {
            return std::nullopt;
        }
    }
    return report;
}

} // namespace reportwire
