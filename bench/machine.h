#pragma once

#include <string>
#include <vector>

namespace bench {

// The facts about this machine that the figures depend on, as label and value.
std::vector<std::pair<std::string, std::string>> describeMachine();

// The 1-minute load average: how busy the machine was while it was measured.
double loadAverage();

} // namespace bench
