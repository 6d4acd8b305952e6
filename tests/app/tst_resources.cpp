// SPDX-License-Identifier: MIT
// The resource bundle: the firmware image as the engine reads it, made by
// the committed generator, stored compressed; the pictures at their sizes,
// each the artwork tool's output byte for byte.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr char ImagePath[] = ":/QTR417_V1.1.5_1.bin";
}

class ResourcesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void imageIsCompressedAndWhole();
    void imageIsTheGeneratorsOutput();
    void pictures_data();
    void pictures();
    void picturesAreTheToolsOutput_data();
    void picturesAreTheToolsOutput();

private:
    QTemporaryDir drawn;
    QStringList drawnFiles;
};

void ResourcesTest::initTestCase()
{
    // The artwork tool draws every picture once, into a folder of its own.
    QVERIFY(drawn.isValid());
    QProcess tool;
    tool.start(QStringLiteral(ARTWORK_BINARY), {drawn.path()});
    QVERIFY(tool.waitForFinished(60000));
    QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
             tool.readAllStandardError().constData());
    drawnFiles = QDir(drawn.path()).entryList(QDir::Files, QDir::Name);
    // No picture beyond the bundle's seven and the larger sources of the
    // five the forms show.
    QCOMPARE(drawnFiles.size(), 12);
}

void ResourcesTest::imageIsCompressedAndWhole()
{
    QFile image(QString::fromLatin1(ImagePath));
    QVERIFY(image.open(QIODevice::ReadOnly));
    QCOMPARE(image.readAll().size(), 65536);
    const QResource entry(QString::fromLatin1(ImagePath));
    QVERIFY(entry.isValid());
    QCOMPARE(entry.compressionAlgorithm(), QResource::ZlibCompression);
    QVERIFY(entry.size() < 65536);
}

void ResourcesTest::imageIsTheGeneratorsOutput()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString generated = dir.filePath(QStringLiteral("image.bin"));
    QProcess generator;
    generator.start(QStringLiteral(FWGEN_BINARY), {generated});
    QVERIFY(generator.waitForFinished(10000));
    QCOMPARE(generator.exitStatus(), QProcess::NormalExit);
    QCOMPARE(generator.exitCode(), 0);

    QFile output(generated);
    QFile committed(QStringLiteral(COMMITTED_IMAGE));
    QFile bundled(QString::fromLatin1(ImagePath));
    QVERIFY(output.open(QIODevice::ReadOnly));
    QVERIFY(committed.open(QIODevice::ReadOnly));
    QVERIFY(bundled.open(QIODevice::ReadOnly));
    const QByteArray expected = output.readAll();
    QCOMPARE(expected.size(), 65536);
    QVERIFY(committed.readAll() == expected);
    QVERIFY(bundled.readAll() == expected);
}

void ResourcesTest::pictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");

    QTest::newRow("home.png") << "home.png" << QSize(802, 851);
    QTest::newRow("HOME2.png") << "HOME2.png" << QSize(150, 159);
    QTest::newRow("home3.png") << "home3.png" << QSize(190, 140);
    QTest::newRow("imge_1.png") << "imge_1.png" << QSize(410, 237);
    QTest::newRow("imge_2.png") << "imge_2.png" << QSize(430, 277);
    QTest::newRow("imge_3.png") << "imge_3.png" << QSize(480, 296);
    QTest::newRow("velmar.png") << "velmar.png" << QSize(132, 25);
    // Twice the size, for displays scaled above 100 %.
    QTest::newRow("home3@2x.png") << "home3@2x.png" << QSize(380, 280);
    QTest::newRow("imge_1@2x.png") << "imge_1@2x.png" << QSize(820, 474);
    QTest::newRow("imge_2@2x.png") << "imge_2@2x.png" << QSize(860, 554);
    QTest::newRow("imge_3@2x.png") << "imge_3@2x.png" << QSize(960, 592);
    QTest::newRow("velmar@2x.png") << "velmar@2x.png" << QSize(264, 50);
}

void ResourcesTest::pictures()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);

    const QString path = QStringLiteral(":/") + name;
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage picture = reader.read();
    QVERIFY2(!picture.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(picture.size(), size);
}

void ResourcesTest::picturesAreTheToolsOutput_data()
{
    pictures_data();
}

void ResourcesTest::picturesAreTheToolsOutput()
{
    QFETCH(QString, name);

    QVERIFY(drawnFiles.contains(name));
    QFile output(QDir(drawn.path()).filePath(name));
    QFile committed(QStringLiteral(RESOURCES_DIR "/") + name);
    QFile bundled(QStringLiteral(":/") + name);
    QVERIFY(output.open(QIODevice::ReadOnly));
    QVERIFY(committed.open(QIODevice::ReadOnly));
    QVERIFY(bundled.open(QIODevice::ReadOnly));
    const QByteArray expected = output.readAll();
    // A picture drawn again after a change to the tool but not committed,
    // or committed by hand, shows up here.
    QVERIFY(committed.readAll() == expected);
    QVERIFY(bundled.readAll() == expected);
}

QTEST_GUILESS_MAIN(ResourcesTest)
#include "tst_resources.moc"
