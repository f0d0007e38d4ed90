#pragma once

#include <string>

namespace bench {

// The SDL library this machine loads, as "major.minor.patch", or "not found".
std::string sdlVersion();

} // namespace bench
