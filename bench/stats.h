#pragma once

#include <algorithm>
#include <vector>

namespace bench {

// The q-quantile (0..1) with linear interpolation between the closest ranks.
inline double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double position = q * double(values.size() - 1);
    const auto below = std::size_t(position);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    const double fraction = position - double(below);
    return values[below] + (values[above] - values[below]) * fraction;
}

inline double median(const std::vector<double> &values)
{
    return quantile(values, 0.5);
}

} // namespace bench
