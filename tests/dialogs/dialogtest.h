// SPDX-License-Identifier: MIT
#ifndef DIALOGTEST_H
#define DIALOGTEST_H

#include "debuglog.h"

#include <QDialog>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <functional>

// Runs dlg->exec() and calls drive() once the modal loop is running.
// A run that drive() leaves open ends after a few seconds with -1, so a
// dead button fails the test instead of hanging it.
inline int execDriven(QDialog *dlg, const std::function<void()> &drive)
{
    QTimer::singleShot(0, dlg, drive);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, dlg, [dlg] { dlg->done(-1); });
    guard.start(5000);
    return dlg->exec();
}

// Drives a modal run the way a user ends it without a button.
inline void closeFromTitleBar(QDialog *dlg)
{
    QVERIFY(dlg->isVisible());
    // The window system's close goes through the same close event.
    QVERIFY2(dlg->close(), "the close was refused");
}

inline void pressEscape(QDialog *dlg)
{
    QVERIFY(dlg->isVisible());
    QTest::keyClick(dlg, Qt::Key_Escape);
}

// Marks every text it is asked for with the context it was asked in, so a
// test can tell which texts went through translation and under which name.
class MarkingTranslator : public QTranslator
{
public:
    MarkingTranslator() { QCoreApplication::installTranslator(this); }
    ~MarkingTranslator() override { QCoreApplication::removeTranslator(this); }

    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *,
                      int) const override
    {
        return QString::fromUtf8(context) + QLatin1Char('|') + QString::fromUtf8(sourceText);
    }
};

#endif // DIALOGTEST_H
