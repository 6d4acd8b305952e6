// SPDX-License-Identifier: MIT
#include "samples.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

double Samples::min() const
{
    // Gives NaN when there are no samples. printRow checks isEmpty first, so it never prints a
    // NaN.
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
    // Sorts a copy on each call, so values keeps its insertion order.
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // The position is on the scale 0..n-1. For [1, 2, 4, 8] at q = 0.5: position 1.5, below 1,
    // above 2, fraction 0.5, giving 2 + (4 - 2) × 0.5 = 3.
    const double position = q * double(sorted.size() - 1);
    const auto below = std::size_t(std::floor(position));
    // The clamp keeps above in range at q = 1 and for a single sample.
    const auto above = std::min(below + 1, sorted.size() - 1);
    const double fraction = position - double(below);
    return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}

qint64 nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The monotonic clock is not moved by wall-clock changes.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void printHeader()
{
    // The column widths match the ones printRow uses.
    std::printf("%-48s %5s %10s %10s %10s %21s\n", "measurement", "n", "median", "min", "max", "IQR");
}

void printRow(const QString &name, const Samples &samples, const char *unit, int decimals)
{
    if (samples.isEmpty()) {
        std::printf("%-48s %5d %10s\n", qPrintable(name), 0, "-");
        return;
    }
    // The unit follows each value, for example 1.050x for a ratio.
    auto value = [&](double v) { return QStringLiteral("%1%2").arg(v, 0, 'f', decimals).arg(QLatin1String(unit)); };
    const QString iqr = value(samples.lowerQuartile()) + QStringLiteral("..") + value(samples.upperQuartile());
    std::printf("%-48s %5d %10s %10s %10s %21s\n", qPrintable(name), samples.count(), qPrintable(value(samples.median())),
                qPrintable(value(samples.min())), qPrintable(value(samples.max())), qPrintable(iqr));
}
