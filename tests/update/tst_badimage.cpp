// SPDX-License-Identifier: MIT
// An image that is missing or not exactly 64 KiB never reaches the
// controller. This executable carries no bundle of its own; each case
// registers its image in turn.

#include "updatebench.h"

#include <QResource>
#include <QtTest>

class BadImageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nothingSent_data();
    void nothingSent();
};

void BadImageTest::initTestCase()
{
    QVERIFY2(SimTestbed::inMockEnvironment(), "run under umockdev-wrapper");
}

void BadImageTest::nothingSent_data()
{
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<bool>("loads");

    QTest::newRow("no image") << QString() << false;
    QTest::newRow("one byte short") << QStringLiteral(BAD_IMAGE_DIR "/short.rcc") << true;
    QTest::newRow("one byte long") << QStringLiteral(BAD_IMAGE_DIR "/long.rcc") << true;
}

void BadImageTest::nothingSent()
{
    QFETCH(QString, bundle);
    QFETCH(bool, loads);

    if (!bundle.isEmpty())
        QVERIFY(QResource::registerResource(bundle));
    UpdateBench bench;
    bench.plugIn();
    QCOMPARE(bench.engine.loadFirmware(), loads);
    const QByteArray flashBefore = bench.bootloader.flash();

    bench.engine.searchDevice();

    QCOMPARE(bench.progress, QVector<int>{600});
    QCOMPARE(bench.bootloader.exchanges().size(), 0);
    QCOMPARE(bench.bootloader.flash(), flashBefore);
    QTRY_COMPARE(bench.bootloader.openHandles(), 0);
    if (!bundle.isEmpty())
        QVERIFY(QResource::unregisterResource(bundle));
}

QTEST_MAIN(BadImageTest)
#include "tst_badimage.moc"
