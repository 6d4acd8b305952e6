// SPDX-License-Identifier: MIT
#include "samples.h"

#include <algorithm>
#include <cmath>
#include <ctime>

double Samples::min() const
{
    return values.empty() ? std::nan("") : *std::min_element(values.begin(), values.end());
}

double Samples::max() const
{
    return values.empty() ? std::nan("") : *std::max_element(values.begin(), values.end());
}

double Samples::quantile(double q) const
{
    if (values.empty())
        return std::nan("");
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const double position = q * double(sorted.size() - 1);
    const auto below = std::size_t(std::floor(position));
    const auto above = std::min(below + 1, sorted.size() - 1);
    const double fraction = position - double(below);
    return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}

qint64 nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}
