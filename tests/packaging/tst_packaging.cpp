// SPDX-License-Identifier: MIT
// The files that make the program a desktop citizen: udev rules checked by
// udevadm against simulated devices, the desktop entry and metainfo by their
// validators, and the Debian package by dpkg-deb, lintian and
// hardening-check.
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
    void initTestCase();
    void udevRules_data();
    void udevRules();
    void desktopEntry();
    void metainfo();
    void debianPackage();
    void dependencies();
    void description();
    void lintian();
    void hardening();
    void debugSymbols();

private:
    QString field(const QString &deb, const char *name);
    QString buildId(const QString &elf);

    // The package the packaging_build test made, unpacked here.
    QTemporaryDir packageDir;
    QString deb;
    QString dbgsym;
    QString unpacked;
};

void PackagingTest::initTestCase()
{
    QVERIFY(packageDir.isValid());
    const QDir dir(QStringLiteral(PACKAGE_DIR));
    const QStringList debs = dir.entryList({QStringLiteral("vorlane_*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    deb = dir.filePath(debs.first());
    // CPack names the debug package .ddeb, as Debian's own tools do.
    const QStringList dbgsyms = dir.entryList({QStringLiteral("vorlane-dbgsym_*.ddeb")}, QDir::Files);
    QVERIFY2(dbgsyms.size() == 1, qPrintable(dir.entryList(QDir::Files).join(QLatin1Char(' '))));
    dbgsym = dir.filePath(dbgsyms.first());

    unpacked = packageDir.filePath(QStringLiteral("unpacked"));
    const Run x = run(QStringLiteral(DPKG_DEB), {QStringLiteral("-x"), deb, unpacked});
    QVERIFY2(x.exitCode == 0, qPrintable(x.out));
}

QString PackagingTest::field(const QString &package, const char *name)
{
    const Run r = run(QStringLiteral(DPKG_DEB), {QStringLiteral("--field"), package, QLatin1String(name)});
    return r.exitCode == 0 ? r.out : QString();
}

// The GNU build id the linker put in an ELF file, as hex.
QString PackagingTest::buildId(const QString &elf)
{
    const Run r = run(QStringLiteral(READELF), {QStringLiteral("--notes"), elf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Build ID: ([0-9a-f]+)")).match(r.out);
    return m.hasMatch() ? m.captured(1) : QString();
}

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
    const Run contents = run(QStringLiteral(DPKG_DEB), {QStringLiteral("--contents"), deb});
    QCOMPARE(contents.exitCode, 0);
    for (const char *path : {"./usr/bin/vorlane", "." UDEV_RULES_DIR "/70-vorlane.rules",
                             "./usr/share/applications/com.velmar.Vorlane.desktop",
                             "./usr/share/metainfo/com.velmar.Vorlane.metainfo.xml",
                             "./usr/share/icons/hicolor/scalable/apps/com.velmar.Vorlane.svg",
                             "./usr/share/man/man1/vorlane.1.gz", "./usr/share/doc/vorlane/copyright",
                             "./usr/share/doc/vorlane/changelog.gz", "./usr/share/lintian/overrides/vorlane"}) {
        QVERIFY2(contents.out.contains(QLatin1String(path)), path);
    }
    QCOMPARE(field(deb, "Package").trimmed(), QStringLiteral("vorlane"));
    QCOMPARE(field(deb, "Version").trimmed(), QStringLiteral(VERSION));
}

void PackagingTest::dependencies()
{
    // dpkg-shlibdeps writes the libraries with the versions their symbols
    // need; the fonts are ours to add.
    QMap<QString, QString> depends;
    for (const QString &dep : field(deb, "Depends").split(QLatin1Char(','), Qt::SkipEmptyParts))
        depends.insert(dep.trimmed().section(QLatin1Char(' '), 0, 0), dep.trimmed());
    for (const char *library : {"libc6", "libstdc++6", "libqt5core5a", "libqt5gui5", "libqt5widgets5",
                                "libhidapi-hidraw0", "libusb-1.0-0"}) {
        const QString name = QLatin1String(library);
        QVERIFY2(depends.contains(name), qPrintable(name + QLatin1String(" missing from: ") + depends.values().join(QLatin1String(", "))));
        QVERIFY2(depends.value(name).contains(QLatin1String("(>= ")), qPrintable(depends.value(name)));
    }
    QVERIFY2(depends.contains(QStringLiteral("fonts-liberation")), qPrintable(depends.values().join(QLatin1String(", "))));
}

void PackagingTest::description()
{
    // apt shows the first line as the summary and the rest as the long text.
    const QStringList lines = field(deb, "Description").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(lines.at(1).startsWith(QLatin1Char(' ')));
    QVERIFY(lines.contains(QStringLiteral(" .")));
}

void PackagingTest::lintian()
{
    // Errors, warnings and informational tags all fail, unless an override
    // in the package explains them.
    const Run r = run(QStringLiteral(LINTIAN),
                      {QStringLiteral("--display-info"), QStringLiteral("--fail-on"), QStringLiteral("error,warning,info"),
                       deb, dbgsym},
                      240000);
    QStringList tags;
    for (const QString &line : r.out.split(QLatin1Char('\n'))) {
        if (QRegularExpression(QStringLiteral("^[EWIXP]: ")).match(line).hasMatch())
            tags << line;
    }
    QVERIFY2(r.exitCode == 0 && tags.isEmpty(), qPrintable(r.out));
}

void PackagingTest::hardening()
{
    // Control-flow protection is left out: Debian 12's glibc start files
    // (crt1.o, crti.o) carry no IBT/SHSTK note, so no program linked here
    // gets one, Debian's own included.
    const QString binary = unpacked + QStringLiteral("/usr/bin/vorlane");
    const Run r = run(QStringLiteral(HARDENING_CHECK), {QStringLiteral("--nocfprotection"), binary});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out));
    for (const char *line : {"Position Independent Executable: yes", "Stack protected: yes",
                             "Fortify Source functions: yes", "Read-only relocations: yes", "Immediate binding: yes"}) {
        QVERIFY2(r.out.contains(QLatin1String(line)), qPrintable(QLatin1String(line) + QLatin1String("\n") + r.out));
    }
}

void PackagingTest::debugSymbols()
{
    // The packaged binary is stripped, and the debug package holds its
    // symbols where gdb looks them up: by the binary's build id.
    const QString binary = unpacked + QStringLiteral("/usr/bin/vorlane");
    const Run sections = run(QStringLiteral(READELF), {QStringLiteral("--section-headers"), binary});
    QCOMPARE(sections.exitCode, 0);
    QVERIFY2(!sections.out.contains(QLatin1String(".debug_info")), "the packaged binary has debug information");
    QVERIFY2(!sections.out.contains(QLatin1String(".symtab")), "the packaged binary has a symbol table");

    const QString id = buildId(binary);
    QVERIFY2(id.size() > 2, "the packaged binary has no build id");
    const QString debugFile = QStringLiteral("/usr/lib/debug/.build-id/%1/%2.debug").arg(id.left(2), id.mid(2));
    const QString dbgsymDir = packageDir.filePath(QStringLiteral("dbgsym"));
    const Run x = run(QStringLiteral(DPKG_DEB), {QStringLiteral("-x"), dbgsym, dbgsymDir});
    QVERIFY2(x.exitCode == 0, qPrintable(x.out));
    QVERIFY2(QFileInfo::exists(dbgsymDir + debugFile), qPrintable(debugFile));
    QCOMPARE(buildId(dbgsymDir + debugFile), id);
    const Run debugSections = run(QStringLiteral(READELF), {QStringLiteral("--section-headers"), dbgsymDir + debugFile});
    QVERIFY(debugSections.out.contains(QLatin1String(".debug_info")));
    QCOMPARE(field(dbgsym, "Depends").trimmed(), QStringLiteral("vorlane (= " VERSION ")"));
}

QTEST_GUILESS_MAIN(PackagingTest)
#include "tst_packaging.moc"
