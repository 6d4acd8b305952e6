// SPDX-License-Identifier: MIT
#ifndef SAMPLES_H
#define SAMPLES_H

#include <QString>

#include <vector>

// Repeated timings of one thing, in milliseconds. Timings on a shared
// machine are noisy, so they are summed up by median and spread, never by
// mean.
class Samples
{
public:
    void add(double value) { values.push_back(value); }
    int count() const { return int(values.size()); }
    bool isEmpty() const { return values.empty(); }

    double median() const { return quantile(0.5); }
    double lowerQuartile() const { return quantile(0.25); }
    double upperQuartile() const { return quantile(0.75); }
    double min() const;
    double max() const;

private:
    // Linear between the closest ranks.
    double quantile(double q) const;

    std::vector<double> values;
};

// Nanoseconds of the monotonic clock.
qint64 nowNs();

inline double toMs(qint64 ns)
{
    return double(ns) / 1e6;
}

// The benchmarks' table: a header, then one row of samples per measurement
// (median, min, max, IQR; unit after each value).
void printHeader();
void printRow(const QString &name, const Samples &samples, const char *unit, int decimals);

#endif // SAMPLES_H
