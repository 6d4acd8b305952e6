// SPDX-License-Identifier: MIT
// The files that make the program a desktop citizen: udev rules checked by
// udevadm against simulated devices, the desktop entry and metainfo by their
// validators, and the Debian package by dpkg-deb.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
};

Run run(const QString &program, const QStringList &args, int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        r.out = QStringLiteral("could not run %1: %2").arg(program, p.errorString());
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAll());
    return r;
}

constexpr char UsbPath[] = "/devices/pci0000:00/0000:00:14.0/usb1/1-1";

// A USB device with one HID interface and its hidraw node, as udev sees it.
QByteArray deviceDescription(const QString &vid, const QString &pid)
{
    const QString usb = QString::fromLatin1(UsbPath);
    const QString hid = usb + QStringLiteral("/1-1:1.0/0003:%1:%2.0001").arg(vid.toUpper(), pid.toUpper());
    QString d;
    d += QStringLiteral("P: %1\nN: bus/usb/001/002\nE: DEVNAME=/dev/bus/usb/001/002\nE: DEVTYPE=usb_device\n"
                        "E: SUBSYSTEM=usb\nE: BUSNUM=001\nE: DEVNUM=002\nA: idVendor=%2\nA: idProduct=%3\n"
                        "A: busnum=1\nA: devnum=2\nA: dev=189:1\n\n")
             .arg(usb, vid, pid);
    d += QStringLiteral("P: %1/1-1:1.0\nE: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\nA: bInterfaceClass=03\n\n").arg(usb);
    d += QStringLiteral("P: %1\nE: SUBSYSTEM=hid\nE: HID_ID=0003:0000%2:0000%3\n\n").arg(hid, vid.toUpper(), pid.toUpper());
    d += QStringLiteral("P: %1/hidraw/hidraw0\nN: hidraw0\nE: DEVNAME=/dev/hidraw0\nE: SUBSYSTEM=hidraw\nA: dev=244:0\n").arg(hid);
    return d.toLatin1();
}

} // namespace

class PackagingTest : public QObject
{
    Q_OBJECT

private slots:
    void udevRules_data();
    void udevRules();
    void desktopEntry();
    void metainfo();
    void debianPackage();
};

void PackagingTest::udevRules_data()
{
    QTest::addColumn<QString>("vid");
    QTest::addColumn<QString>("pid");
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("userAccess");

    const struct {
        const char *vid, *pid;
        bool ours;
    } ids[] = {
        {"2e2c", "000a", true}, {"24c6", "581a", true}, {"045e", "02ff", true}, {"2e2c", "8008", true},
        {"2e2c", "000b", false}, // same maker, another product
        {"046d", "c31c", false}, // a keyboard
    };
    for (const auto &id : ids) {
        for (const char *node : {"hidraw", "usb"}) {
            QTest::addRow("%s:%s %s", id.vid, id.pid, node)
                << QString::fromLatin1(id.vid) << QString::fromLatin1(id.pid) << QString::fromLatin1(node) << id.ours;
        }
    }
}

void PackagingTest::udevRules()
{
    QFETCH(QString, vid);
    QFETCH(QString, pid);
    QFETCH(QString, node);
    QFETCH(bool, userAccess);

    if (!QFileInfo::exists(QStringLiteral(UDEVADM)))
        QSKIP("udevadm is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile description(dir.filePath(QStringLiteral("device.umockdev")));
    QVERIFY(description.open(QIODevice::WriteOnly));
    description.write(deviceDescription(vid, pid));
    description.close();

    const QString syspath = node == QLatin1String("hidraw") ? QStringLiteral("/sys/class/hidraw/hidraw0")
                                                            : QStringLiteral("/sys") + QLatin1String(UsbPath);
    // A private mount namespace with an empty /run: udevadm reads our rules
    // from /run/udev/rules.d and starts from an empty device database, and
    // nothing of the machine's own udev state is touched.
    const QString script = QStringLiteral(
        "mount -t tmpfs vorlane-test /run && mkdir -p /run/udev/rules.d && "
        "cp \"$1\" /run/udev/rules.d/ && exec \"$2\" test \"$3\"");
    const Run r = run(QStringLiteral(UMOCKDEV_RUN),
                      {QStringLiteral("-d"), description.fileName(), QStringLiteral("--"), QStringLiteral("unshare"),
                       QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                       QStringLiteral(PACKAGING_DIR "/70-vorlane.rules"), QStringLiteral(UDEVADM), syspath});
    if (r.out.contains(QLatin1String("unshare failed")) || r.out.contains(QLatin1String("mount: ")))
        QSKIP("no private mount namespace here (needs root)");
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    QVERIFY2(r.out.contains(QLatin1String("/run/udev/rules.d/70-vorlane.rules")), qPrintable(r.out));
    // udevadm names the file and line of every rule it could not parse.
    QVERIFY2(!r.out.contains(QLatin1String("/run/udev/rules.d/70-vorlane.rules:")), qPrintable(r.out));

    QString currentTags;
    for (const QString &line : r.out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("CURRENT_TAGS=")))
            currentTags = line;
    }
    QCOMPARE(currentTags.contains(QLatin1String(":uaccess:")), userAccess);
}

void PackagingTest::desktopEntry()
{
    const Run r = run(QStringLiteral(DESKTOP_FILE_VALIDATE), {QStringLiteral(PACKAGING_DIR "/com.velmar.Vorlane.desktop")});
    QVERIFY2(r.exitCode == 0 && r.out.trimmed().isEmpty(), qPrintable(r.out));
}

void PackagingTest::metainfo()
{
    const Run r = run(QStringLiteral(APPSTREAMCLI),
                      {QStringLiteral("validate"), QStringLiteral("--no-net"),
                       QStringLiteral(PACKAGING_DIR "/com.velmar.Vorlane.metainfo.xml")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
}

void PackagingTest::debianPackage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Run made = run(QStringLiteral(CPACK),
                         {QStringLiteral("--config"), QStringLiteral(BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                          dir.path()},
                         240000);
    QVERIFY2(made.exitCode == 0, qPrintable(made.out));
    const QStringList debs = QDir(dir.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    const QString deb = dir.filePath(debs.first());

    const Run contents = run(QStringLiteral(DPKG_DEB), {QStringLiteral("--contents"), deb});
    QCOMPARE(contents.exitCode, 0);
    for (const char *path : {"./usr/bin/vorlane", "./usr/lib/udev/rules.d/70-vorlane.rules",
                             "./usr/share/applications/com.velmar.Vorlane.desktop",
                             "./usr/share/metainfo/com.velmar.Vorlane.metainfo.xml",
                             "./usr/share/icons/hicolor/scalable/apps/com.velmar.Vorlane.svg"}) {
        QVERIFY2(contents.out.contains(QLatin1String(path)), path);
    }

    const Run depends = run(QStringLiteral(DPKG_DEB), {QStringLiteral("--field"), deb, QStringLiteral("Depends")});
    QCOMPARE(depends.exitCode, 0);
    QStringList names;
    for (const QString &dep : depends.out.split(QLatin1Char(','), Qt::SkipEmptyParts))
        names << dep.trimmed().section(QLatin1Char(' '), 0, 0);
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("fonts-liberation"), QStringLiteral("libhidapi-hidraw0"),
                                 QStringLiteral("libqt5core5a"), QStringLiteral("libqt5gui5"),
                                 QStringLiteral("libqt5widgets5"), QStringLiteral("libusb-1.0-0")}));

    const Run package = run(QStringLiteral(DPKG_DEB), {QStringLiteral("--field"), deb, QStringLiteral("Package")});
    QCOMPARE(package.out.trimmed(), QStringLiteral("vorlane"));
}

QTEST_GUILESS_MAIN(PackagingTest)
#include "tst_packaging.moc"
