// SPDX-License-Identifier: MIT
#ifndef SYSTEMREPORT_H
#define SYSTEMREPORT_H

// The system tier's report: one line per case, appended to the file the
// runner in the guest names in VORLANE_SYSTEM_REPORT:
//   NAME<TAB>pass|fail<TAB>SECONDS<TAB>MESSAGE
// Outside the tier (no such variable) the line goes to standard error.

#include <QElapsedTimer>
#include <QString>

namespace SystemReport {

void record(const QString &name, bool passed, double seconds, const QString &message = QString());

// The folder the runner gave this program for its logs and pictures; a
// temporary one outside the tier.
QString artifactsDir();

} // namespace SystemReport

// For QtTest programs: start() in init(), finish() in cleanup() records the
// current test function (and data row) as one case, named PREFIX/FUNCTION
// or PREFIX/FUNCTION:ROW.
class SystemCaseClock
{
public:
    explicit SystemCaseClock(const QString &prefix) : prefix(prefix) {}
    void start() { clock.start(); }
    void finish(const QString &message = QString());

private:
    const QString prefix;
    QElapsedTimer clock;
};

#endif // SYSTEMREPORT_H
