// SPDX-License-Identifier: MIT
#ifndef VALUERANGE_H
#define VALUERANGE_H

#include <QVector>

// first, first + 1, ..., last; empty when last < first.
inline QVector<int> range(int first, int last)
{
    QVector<int> values;
    for (int value = first; value <= last; ++value)
        values.append(value);
    return values;
}

#endif // VALUERANGE_H
