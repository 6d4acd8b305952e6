// SPDX-License-Identifier: MIT
// vorlane.exe as a Windows user runs it (the portable folder the zip
// holds), under Wine on a virtual X server, no controller plugged in: the
// connect prompt comes, 400 x 300, titled, its text drawn in the form's
// font; a second copy leaves at once with 0 while the first runs; once the
// first is killed a new one starts; with Windows' display scale at 125, 150
// and 200 % (LogPixels) it comes grown by the factor, its texts whole. And
// the installer: silent install, the installed program starts, the silent
// uninstall leaves nothing behind.
//
// The texts are checked against the same form drawn here on Linux: Arial is
// Liberation Sans on both sides (Wine: the template's replacement;
// fontconfig here), so the prompt's texts must come out in as many lines,
// on the same rows, centred alike and as wide within a few per cent. A
// missing text, a fallback font of other widths or heights, or a different
// wrap fails. Pictures of both are kept in the
// build folder (screenshots/).

#include "descriptiondlg.h"
#include "simtestbed.h"
#include "virtualscreen.h"
#include "winesession.h"
#include "wizardtitle.h"
#include "xsession.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QtTest>

namespace {

const QSize PromptSize(400, 300);
// Where the prompt's texts are: the label above the picture, and inside
// the OK button's frame.
const QVector<QPair<const char *, QRect>> PromptTexts{{"the request to plug in", QRect(58, 0, 281, 80)},
                                                      {"OK", QRect(164, 254, 67, 23)}};
constexpr int StartLimitMs = 90000;
constexpr int LeaveLimitMs = 30000;
// Windows draws text on whole pixels (GDI's hinted advances), Qt on Linux
// on fractions: the same font's lines differ by a few per cent in width.
constexpr int WidthSlackPercent = 4;
constexpr int PixelSlack = 3;

constexpr int InstallLimitMs = 180000;
constexpr int UninstallLimitMs = 60000;
const QString InstallDir = QStringLiteral("C:\\Program Files\\Vorlane");
const QStringList RegistryKeys{QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vorlane"),
                               QStringLiteral("HKLM\\Software\\Vorlane")};

QString portableFolder()
{
    return WineSession::windowsBuild() + QStringLiteral("/dist/vorlane-" VORLANE_VERSION);
}

QString installer()
{
    return WineSession::windowsBuild() + QStringLiteral("/vorlane-" VORLANE_VERSION "-setup.exe");
}

// Every file and folder of the prefix's C: drive outside Windows' own
// folder and the temporary folders, relative to it.
QStringList driveContents(const WineSession &wine)
{
    const QString root = wine.hostPath(QStringLiteral("C:\\"));
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next().mid(root.size());
        if (path.startsWith(QLatin1String("/windows")) || path.contains(QLatin1String("/Temp"), Qt::CaseInsensitive))
            continue;
        found << path;
    }
    found.sort();
    return found;
}

// The rows of a region that hold anything darker than its background
// (its commonest colour), in runs: the lines of text, with how far each
// reaches left and right.
struct InkLine
{
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    int width() const { return right - left + 1; }
};

QVector<InkLine> inkLines(const QImage &picture, const QRect &region)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32).copy(region);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    const int backgroundGray = qGray(background);
    QVector<InkLine> lines;
    bool inLine = false;
    for (int y = 0; y < image.height(); ++y) {
        int left = -1;
        int right = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (backgroundGray - qGray(image.pixel(x, y)) > 96) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        if (left < 0) {
            inLine = false;
            continue;
        }
        if (!inLine)
            lines.append({y, y, left, right});
        InkLine &line = lines.last();
        line.bottom = y;
        line.left = qMin(line.left, left);
        line.right = qMax(line.right, right);
        inLine = true;
    }
    return lines;
}

QString describe(const QVector<InkLine> &lines)
{
    QStringList parts;
    for (const InkLine &line : lines)
        parts << QStringLiteral("[rows %1-%2, x %3-%4]").arg(line.top).arg(line.bottom).arg(line.left).arg(line.right);
    return parts.join(' ');
}

} // namespace

class WineGuiTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connectPromptDrawn();
    void oneCopyAtATime();
    void promptScaled_data();
    void promptScaled();
    void installAndUninstall();

private:
    // The prompts on the screen now.
    QVector<XWindow> prompts();
    // Waits for exactly `count` prompts, with a limit.
    bool waitForPrompts(int count, int limitMs);
    QProcess *startProgram(WineSession &wine);

    VirtualScreen screen;
    std::unique_ptr<XSession> x;
    QString pictures;
};

void WineGuiTest::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY2(SimTestbed::inMockEnvironment(), "run under umockdev-wrapper");
    for (const QString &file : {portableFolder() + QStringLiteral("/vorlane.exe"), installer()})
        QVERIFY2(QFileInfo::exists(file),
                 qPrintable(QStringLiteral("no %1: run tools/windows/build.sh (VORLANE_WINDOWS_BUILD)").arg(file)));
    QProcessEnvironment real = QProcessEnvironment::systemEnvironment();
    real.remove(QStringLiteral("LD_PRELOAD"));
    QVERIFY2(screen.start(real, QStringLiteral("1024x768x24")), qPrintable(screen.lastError()));
    x = std::make_unique<XSession>(screen.display());
    QVERIFY2(x->isConnected(), qPrintable(x->lastError()));
    pictures = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(pictures);
}

QVector<XWindow> WineGuiTest::prompts()
{
    QVector<XWindow> found;
    for (const XWindow &w : x->windows(wizardWindowTitle()))
        if (w.geometry.size() == PromptSize)
            found << w;
    return found;
}

bool WineGuiTest::waitForPrompts(int count, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        if (prompts().size() == count)
            return true;
        QTest::qWait(100);
    }
    return prompts().size() == count;
}

QProcess *WineGuiTest::startProgram(WineSession &wine)
{
    return wine.start(portableFolder() + QStringLiteral("/vorlane.exe"));
}

void WineGuiTest::connectPromptDrawn()
{
    // No controller: an empty bus beneath Wine.
    SimTestbed machine;
    machine.addBus(1);
    WineSession wine;
    QVERIFY2(wine.create(), qPrintable(wine.lastError()));
    wine.setDisplay(screen.display());

    QElapsedTimer clock;
    clock.start();
    QProcess *program = startProgram(wine);
    QVERIFY2(waitForPrompts(1, StartLimitMs), "the connect prompt did not come on the screen");
    qInfo("connect prompt after %lld ms", clock.elapsed());
    // Wine maps the window before Qt has drawn it: wait for a picture with
    // something on it that stays the same twice in a row.
    const XWindow window = prompts().first();
    const QString shot = pictures + QStringLiteral("/connect-prompt.png");
    QImage picture;
    bool settled = false;
    QElapsedTimer drawing;
    drawing.start();
    while (!settled && drawing.elapsed() < StartLimitMs) {
        QTest::qWait(300);
        QVERIFY2(x->grab(window, shot), qPrintable(x->lastError()));
        const QImage now = QImage(shot).convertToFormat(QImage::Format_RGB32);
        const bool blank = now.isNull() || (now.pixelColor(0, 0) == now.pixelColor(now.width() / 2, now.height() / 2)
            && inkLines(now, now.rect()).isEmpty());
        settled = !blank && now == picture;
        picture = now;
    }
    QVERIFY2(settled, "the connect prompt was not drawn");
    QCOMPARE(picture.size(), PromptSize);
    QCOMPARE(program->state(), QProcess::Running);

    // The same form drawn here, in the same font.
    DescriptionDlg form;
    form.resize(PromptSize);
    const QImage reference = form.grab().toImage();
    reference.save(pictures + QStringLiteral("/connect-prompt-linux.png"));
    for (const auto &text : PromptTexts) {
        const QVector<InkLine> drawn = inkLines(picture, text.second);
        const QVector<InkLine> expected = inkLines(reference, text.second);
        const QString lines = QStringLiteral("%1, drawn under Wine: %2\ndrawn here: %3")
                                  .arg(QLatin1String(text.first), describe(drawn), describe(expected));
        QVERIFY2(!expected.isEmpty(), qPrintable(lines));
        QVERIFY2(drawn.size() == expected.size(), qPrintable(lines));
        for (int i = 0; i < drawn.size(); ++i) {
            const InkLine &a = drawn.at(i);
            const InkLine &b = expected.at(i);
            QVERIFY2(qAbs(a.width() - b.width()) <= qMax(2 * PixelSlack, b.width() * WidthSlackPercent / 100), qPrintable(lines));
            QVERIFY2(qAbs((a.left + a.right) - (b.left + b.right)) <= 2 * PixelSlack, qPrintable(lines));
            QVERIFY2(qAbs(a.top - b.top) <= PixelSlack && qAbs(a.bottom - b.bottom) <= PixelSlack, qPrintable(lines));
        }
    }
}

void WineGuiTest::oneCopyAtATime()
{
    SimTestbed machine;
    machine.addBus(1);
    WineSession wine;
    QVERIFY2(wine.create(), qPrintable(wine.lastError()));
    wine.setDisplay(screen.display());

    QProcess *first = startProgram(wine);
    QVERIFY2(waitForPrompts(1, StartLimitMs), "the first copy's prompt did not come");

    // A second copy leaves at once, with 0, and shows nothing.
    QElapsedTimer clock;
    clock.start();
    QProcess *second = startProgram(wine);
    QVERIFY2(wine.wait(second, LeaveLimitMs), "the second copy did not leave");
    qInfo("second copy left after %lld ms", clock.elapsed());
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(prompts().size(), 1);
    QCOMPARE(first->state(), QProcess::Running);

    // The first one killed, as from the task manager: its guard goes with
    // it, and a new copy starts.
    first->kill();
    QVERIFY(wine.wait(first, LeaveLimitMs));
    QVERIFY2(waitForPrompts(0, LeaveLimitMs), "the killed copy's prompt stayed");
    QProcess *third = startProgram(wine);
    QVERIFY2(waitForPrompts(1, StartLimitMs), "no new copy started after the first was killed");
    QCOMPARE(third->state(), QProcess::Running);
}

void WineGuiTest::promptScaled_data()
{
    QTest::addColumn<int>("logPixels");
    QTest::addColumn<QSize>("size");
    QTest::newRow("125 %") << 120 << QSize(500, 375);
    QTest::newRow("150 %") << 144 << QSize(600, 450);
    QTest::newRow("200 %") << 192 << QSize(800, 600);
}

// Windows' display scale, which Wine takes from LogPixels: the prompt grows
// by the factor, and its texts come out in as many lines as at 100 % (the
// form drawn here), each as wide times the factor within a few per cent.
void WineGuiTest::promptScaled()
{
    QFETCH(int, logPixels);
    QFETCH(QSize, size);
    SimTestbed machine;
    machine.addBus(1);
    WineSession wine;
    QVERIFY2(wine.create(), qPrintable(wine.lastError()));
    wine.setDisplay(screen.display());
    QCOMPARE(wine.run(QStringLiteral("reg"),
                      {QStringLiteral("add"), QStringLiteral("HKCU\\Control Panel\\Desktop"), QStringLiteral("/v"),
                       QStringLiteral("LogPixels"), QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"),
                       QString::number(logPixels), QStringLiteral("/f")},
                      LeaveLimitMs),
             0);

    QProcess *program = startProgram(wine);
    QVector<XWindow> found;
    QElapsedTimer clock;
    clock.start();
    while (found.isEmpty() && clock.elapsed() < StartLimitMs) {
        found = x->windows(wizardWindowTitle());
        if (found.isEmpty())
            QTest::qWait(100);
    }
    QVERIFY2(!found.isEmpty(), "the connect prompt did not come on the screen");
    const QString shot = pictures + QStringLiteral("/connect-prompt-%1dpi.png").arg(logPixels);
    QImage picture;
    for (int tries = 0; tries < 50; ++tries) {
        QTest::qWait(200);
        QVERIFY2(x->grab(found.first(), shot), qPrintable(x->lastError()));
        const QImage now(shot);
        if (!picture.isNull() && now == picture)
            break;
        picture = now;
    }
    QCOMPARE(found.first().geometry.size(), size);
    QCOMPARE(picture.size(), size);
    QCOMPARE(program->state(), QProcess::Running);

    DescriptionDlg form;
    form.resize(PromptSize);
    const QImage reference = form.grab().toImage();
    const qreal factor = logPixels / 96.0;
    for (const auto &text : PromptTexts) {
        const QRect &at = text.second;
        const QRect scaledRect(QPoint(int(at.x() * factor), int(at.y() * factor)), at.size() * factor);
        const QVector<InkLine> drawn = inkLines(picture, scaledRect);
        const QVector<InkLine> expected = inkLines(reference, at);
        const QString lines = QStringLiteral("%1, drawn under Wine at %2 dpi: %3\ndrawn here at 96 dpi: %4")
                                  .arg(QLatin1String(text.first)).arg(logPixels).arg(describe(drawn), describe(expected));
        QVERIFY2(!expected.isEmpty(), qPrintable(lines));
        QVERIFY2(drawn.size() == expected.size(), qPrintable(lines));
        for (int i = 0; i < drawn.size(); ++i) {
            const int want = int(expected.at(i).width() * factor);
            QVERIFY2(qAbs(drawn.at(i).width() - want) <= qMax(int(2 * PixelSlack * factor), want * WidthSlackPercent / 100),
                     qPrintable(lines));
        }
    }
}

void WineGuiTest::installAndUninstall()
{
    SimTestbed machine;
    machine.addBus(1);
    WineSession wine;
    QVERIFY2(wine.create(), qPrintable(wine.lastError()));
    wine.setDisplay(screen.display());
    auto keyExists = [&wine](const QString &key) {
        return wine.run(QStringLiteral("reg"), {QStringLiteral("query"), key}, LeaveLimitMs) == 0;
    };
    for (const QString &key : RegistryKeys)
        QVERIFY2(!keyExists(key), qPrintable(key));
    const QStringList before = driveContents(wine);

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(wine.run(installer(), {QStringLiteral("/S")}, InstallLimitMs), 0);
    qInfo("installed in %lld ms", clock.elapsed());
    const QString installed = wine.hostPath(InstallDir);
    for (const char *file : {"vorlane.exe", "uninstall.exe", "platforms/qwindows.dll", "Qt5Widgets.dll", "libhidapi.dll"})
        QVERIFY2(QFileInfo::exists(installed + '/' + QLatin1String(file)), file);
    for (const QString &key : RegistryKeys)
        QVERIFY2(keyExists(key), qPrintable(key));
    QProcess *query = wine.start(QStringLiteral("reg"), {QStringLiteral("query"), RegistryKeys.first(), QStringLiteral("/v"),
                                                         QStringLiteral("DisplayName")});
    QVERIFY(wine.wait(query, LeaveLimitMs));
    QVERIFY2(query->readAllStandardOutput().contains("Vorlane " VORLANE_VERSION), "no DisplayName in the uninstall key");
    QStringList added;
    for (const QString &path : driveContents(wine))
        if (!before.contains(path))
            added << path;
    const QStringList shortcuts = added.filter(QRegularExpression(QStringLiteral("/Start Menu/Programs/Vorlane\\.lnk$")));
    QVERIFY2(shortcuts.size() == 1, qPrintable(added.join('\n')));

    // The installed copy starts.
    QProcess *program = wine.start(installed + QStringLiteral("/vorlane.exe"));
    QVERIFY2(waitForPrompts(1, StartLimitMs), "the installed program's prompt did not come");
    program->kill();
    QVERIFY(wine.wait(program, LeaveLimitMs));
    QVERIFY(waitForPrompts(0, LeaveLimitMs));

    // The uninstaller runs a copy of itself from the temporary folder and
    // returns at once: wait for what it removes.
    QCOMPARE(wine.run(installed + QStringLiteral("/uninstall.exe"), {QStringLiteral("/S")}, UninstallLimitMs), 0);
    QElapsedTimer gone;
    gone.start();
    while (gone.elapsed() < UninstallLimitMs && (QFileInfo::exists(installed) || driveContents(wine) != before))
        QTest::qWait(200);
    QStringList left;
    const QStringList after = driveContents(wine);
    for (const QString &path : after)
        if (!before.contains(path))
            left << path;
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left behind:\n") + left.join('\n')));
    QCOMPARE(after, before);
    for (const QString &key : RegistryKeys)
        QVERIFY2(!keyExists(key), qPrintable(key + QStringLiteral(" left behind")));
}

QTEST_MAIN(WineGuiTest)
#include "tst_winegui.moc"
