#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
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

// Where the median of what values were sampled from lies, with 95 % confidence: two of the
// sorted values, the ranks n/2 - 0.98 sqrt(n) and 1 + n/2 + 0.98 sqrt(n) (counted from 1, the
// normal approximation to the binomial), whatever the distribution. With few values it is
// all of them; with none, nothing (0, 0).
inline std::pair<double, double> medianInterval(std::vector<double> values)
{
    if (values.empty())
        return {0, 0};
    std::sort(values.begin(), values.end());
    const double n = double(values.size());
    const double spread = 0.98 * std::sqrt(n);
    const long lower = std::max(1L, long(std::floor(n / 2 - spread)));
    const long upper = std::min(long(values.size()), long(std::ceil(1 + n / 2 + spread)));
    return {values[std::size_t(lower - 1)], values[std::size_t(upper - 1)]};
}

} // namespace bench
