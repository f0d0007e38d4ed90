#pragma once

// The dialog's choices that are not lists, one row each. Loading, saving, the player's
// arguments and the command preview all walk these tables, and the dialog finds each widget by
// its object name, which is the row's tag: a new switch is its check box in the form and one
// row here.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace settings {

inline constexpr int kNotForPlayer = -1;

struct SwitchOption
{
    // The settings element, the check box's object name and the player's option name.
    std::string_view tag;
    // Place among the player's `-g NAME = 0|1` options, or kNotForPlayer for a switch
    // the player receives in another way.
    int playerPlace;
};

// In the order of loading and saving.
inline constexpr auto kSwitches = std::to_array<SwitchOption>({
    {"fullscreen", kNotForPlayer}, // -f or -w
    {"fixedtime", 0},
    {"nomipmap", 1},
    {"show_framerate", 2},
    {"show_properties", 3},
    {"show_profile", 4},
    {"vertexarrays", 5},
    {"zandrel_material", 6},
    {"keep_console", kNotForPlayer}, // -c
});

// Position of a switch in kSwitches, or kSwitches.size() when there is none of that tag.
constexpr std::size_t switchIndex(std::string_view tag)
{
    for (std::size_t i = 0; i < kSwitches.size(); ++i) {
        if (kSwitches[i].tag == tag)
            return i;
    }
    return kSwitches.size();
}

inline constexpr std::size_t kFullscreen = switchIndex("fullscreen");
inline constexpr std::size_t kKeepConsole = switchIndex("keep_console");
static_assert(kFullscreen < kSwitches.size() && kKeepConsole < kSwitches.size());

inline constexpr std::size_t kPlayerOptionCount = std::size_t(std::count_if(
    kSwitches.begin(), kSwitches.end(), [](const SwitchOption &s) { return s.playerPlace >= 0; }));

// Positions in kSwitches of the -g options, in the player's fixed order.
inline constexpr auto kPlayerOptionOrder = [] {
    std::array<std::size_t, kPlayerOptionCount> order = {};
    for (std::size_t i = 0; i < kSwitches.size(); ++i) {
        if (kSwitches[i].playerPlace >= 0)
            order[std::size_t(kSwitches[i].playerPlace)] = i;
    }
    return order;
}();

static_assert(
    [] {
        // Every place from 0 on is taken exactly once.
        for (std::size_t place = 0; place < kPlayerOptionCount; ++place) {
            if (kSwitches[kPlayerOptionOrder[place]].playerPlace != int(place))
                return false;
        }
        return true;
    }(),
    "the player places of kSwitches must be 0, 1, 2, ... without gaps or repeats");

struct StereoMode
{
    // The stereo_mode value and the radio button's object name.
    std::string_view name;
    // Place in the order saving examines the buttons.
    int savePlace;
    // Whether "Go !!" passes it as -s NAME.
    bool toPlayer;
};

// In the order loading compares the stored value with the names.
inline constexpr auto kStereoModes = std::to_array<StereoMode>({
    {"nostereo", 1, false},
    {"hwpageflip", 0, true},
    {"syncdoubling", 2, true},
    {"sidebyside", 3, true},
    {"anaglyph", 4, true},
    {"vinterlace", 5, true},
});

// Positions in kStereoModes in the order saving examines the buttons.
inline constexpr auto kStereoSaveOrder = [] {
    std::array<std::size_t, kStereoModes.size()> order = {};
    for (std::size_t i = 0; i < kStereoModes.size(); ++i)
        order[std::size_t(kStereoModes[i].savePlace)] = i;
    return order;
}();

static_assert(
    [] {
        for (std::size_t place = 0; place < kStereoModes.size(); ++place) {
            if (kStereoModes[kStereoSaveOrder[place]].savePlace != int(place))
                return false;
        }
        return true;
    }(),
    "the save places of kStereoModes must be 0, 1, 2, ... without gaps or repeats");

} // namespace settings
