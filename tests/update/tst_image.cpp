// SPDX-License-Identifier: MIT
// The engine's image check, without a device: the bundled image loads and
// is exactly 64 KiB; with no image, or one a byte short or long, loading or
// the check fails. The odd bundles lie beside the test program.

#include "handleupgrade.h"

#include <QCoreApplication>
#include <QResource>
#include <QtTest>

// The program's own bundle, linked into this test; taken away for the cases
// that bring their own.
static void dropBundle()
{
    Q_CLEANUP_RESOURCE(resources);
}

static void restoreBundle()
{
    Q_INIT_RESOURCE(resources);
}

class ImageTest : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
};

void ImageTest::check_data()
{
    QTest::addColumn<bool>("bundled");
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("valid");

    QTest::newRow("bundled") << true << QString() << true << 65536 << true;
    QTest::newRow("no image") << false << QString() << false << 0 << false;
    QTest::newRow("one byte short") << false << QStringLiteral("short.rcc") << true << 65535 << false;
    QTest::newRow("one byte long") << false << QStringLiteral("long.rcc") << true << 65537 << false;
}

void ImageTest::check()
{
    QFETCH(bool, bundled);
    QFETCH(QString, bundle);
    QFETCH(bool, loads);
    QFETCH(int, size);
    QFETCH(bool, valid);

    if (!bundled)
        dropBundle();
    const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + bundle;
    if (!bundle.isEmpty())
        QVERIFY2(QResource::registerResource(path), qPrintable(path));

    HandleUpgrade engine;
    const bool loaded = engine.loadFirmware();
    const int loadedSize = engine.firmwareSize();
    const bool checked = engine.firmwareValid();

    if (!bundle.isEmpty())
        QVERIFY(QResource::unregisterResource(path));
    if (!bundled)
        restoreBundle();

    QCOMPARE(loaded, loads);
    QCOMPARE(loadedSize, size);
    QCOMPARE(checked, valid);
}

QTEST_GUILESS_MAIN(ImageTest)
#include "tst_image.moc"
