// SPDX-License-Identifier: MIT
// Every window at 100, 125, 150, 175 and 200 %: the screenshot tour (the
// real window and its dialogs over the simulated controller, scaled as the
// program scales) runs on a virtual X server once per scale, with Xft.dpi
// at 96, 120, 144, 168 and 192 as desktops set it. For each scale and
// window: its size on the screen and in its picture is the form's size
// times the factor; every text fits its box, measured by the tour with the
// widget's own font and wrapping; pictures with a larger source are drawn
// from it. At 100 % every picture is byte for byte the one the program
// showed before it scaled its windows: scaling-reference/ holds the tour's
// pictures at 96 dpi taken with the scaling left unset, as the program set
// up Qt until then. The pictures stay in the build tree, a folder per scale.

#include "preload.h"
#include "virtualscreen.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

constexpr int TourLimitMs = 150000;

struct Scale
{
    int percent;
    int dpi;
};
const QVector<Scale> Scales = {{100, 96}, {125, 120}, {150, 144}, {175, 168}, {200, 192}};

struct Window
{
    QString shot;       // the tour's name for it
    QString name;       // for the test's rows
    QSize size;         // in the form, at 100 %
    int texts;          // texts on it to measure
    int moreTexts;      // or this many: the version row is shown or not,
                        // as the last status poll before the picture found
};

// Fixed sizes from the forms; the time-out box is a message box that sizes
// itself to its text (346 x 84 at 100 %).
const QVector<Window> Windows = {
    {"main_1_fresh", "main window", {400, 300}, 7, 7},
    {"main_2_version_known", "main window with the version row", {400, 300}, 9, 9},
    {"main_3_disconnected", "main window disconnected", {400, 300}, 7, 7},
    {"main_4_progress_256_of_512", "main window half way", {400, 300}, 7, 9},
    {"main_5_progress_full", "main window full", {400, 300}, 7, 9},
    {"dialog_1_description", "connect prompt", {400, 300}, 2, 2},
    {"dialog_2_successed", "update successful", {300, 180}, 4, 4},
    {"dialog_3_notsuccessed", "update not successful", {300, 190}, 3, 3},
    {"timeout_box", "time-out box", {346, 84}, 2, 2},
    {"instructions_page_0", "calibration page 0", {670, 470}, 3, 3},
    {"instructions_page_1", "calibration page 1", {670, 470}, 4, 4},
    {"instructions_page_2", "calibration page 2", {670, 470}, 5, 5},
    {"instructions_after_end", "calibration alternative step 5", {670, 470}, 4, 4},
    {"dialog_4_extradevices", "extra devices", {300, 190}, 3, 3},
};

// Cut already at 100 %, as the form has it (its 221-pixel box is narrower
// than the 12-point title): it may stay cut, by no more than at 100 % times
// the factor, give or take a device pixel.
const QStringList CutAsDrawn = {QStringLiteral("label_Title")};

struct TourRun
{
    bool ran = false;
    QString failure;
    QString dir;
    QHash<QString, QStringList> windows;            // shot -> picture, screen, logical size
    QHash<QString, QList<QStringList>> texts;       // shot -> fields per text
};

QSize parseSize(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

QSize scaled(QSize size, int percent)
{
    return QSize(int(std::lround(size.width() * percent / 100.0)), int(std::lround(size.height() * percent / 100.0)));
}

} // namespace

class ScalingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowSize_data();
    void windowSize();
    void textsFit_data();
    void textsFit();
    void sameAsBefore_data();
    void sameAsBefore();
    void picturesSharp_data();
    void picturesSharp();

private:
    void rows();
    const TourRun &tourAt(int percent);

    VirtualScreen screen;
    QTemporaryDir runtime;
    QHash<int, TourRun> runs;
};

void ScalingTest::initTestCase()
{
    QVERIFY(runtime.isValid());
    // A 4K screen, as displays at 200 % are: the time-out box sizes itself
    // to the screen's room, which at 200 % on a smaller one is narrower.
    QVERIFY2(screen.start(withoutPreload(QProcessEnvironment::systemEnvironment()), QStringLiteral("3840x2160x24")),
             qPrintable(screen.lastError()));
}

// Each scale's tour runs once, when its first row needs it.
const TourRun &ScalingTest::tourAt(int percent)
{
    if (runs.contains(percent))
        return runs[percent];
    TourRun &run = runs[percent];
    run.ran = true;
    const auto scale = std::find_if(Scales.begin(), Scales.end(), [percent](const Scale &s) { return s.percent == percent; });
    if (!screen.setDpi(scale->dpi)) {
        run.failure = screen.lastError();
        return run;
    }
    run.dir = QStringLiteral(PICTURE_DIR "/%1").arg(percent);
    QDir(run.dir).removeRecursively();

    QProcessEnvironment environment = screen.programEnvironment(QProcessEnvironment::systemEnvironment(), runtime.path());
    for (const char *name : {"QT_SCALE_FACTOR", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING",
                             "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_FONT_DPI", "QT_SCREEN_SCALE_FACTORS"})
        environment.remove(QString::fromLatin1(name));
    QProcess tour;
    tour.setProcessEnvironment(environment);
    tour.start(QStringLiteral(UMOCKDEV_WRAPPER), {QStringLiteral(TOUR_BINARY), run.dir});
    if (!tour.waitForFinished(TourLimitMs) || tour.exitStatus() != QProcess::NormalExit || tour.exitCode() != 0) {
        tour.kill();
        tour.waitForFinished();
        run.failure = QStringLiteral("the tour at %1 %% failed: %2").arg(percent).arg(QString::fromLocal8Bit(tour.readAllStandardError()).right(2000));
        return run;
    }
    QFile windows(QDir(run.dir).filePath(QStringLiteral("windows.tsv")));
    QFile texts(QDir(run.dir).filePath(QStringLiteral("texts.tsv")));
    if (!windows.open(QIODevice::ReadOnly | QIODevice::Text) || !texts.open(QIODevice::ReadOnly | QIODevice::Text)) {
        run.failure = QStringLiteral("the tour wrote no reports in ") + run.dir;
        return run;
    }
    for (const QString &line : QString::fromUtf8(windows.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        run.windows[fields.first()] = fields.mid(1);
    }
    for (const QString &line : QString::fromUtf8(texts.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        run.texts[fields.first()] << fields.mid(1);
    }
    return run;
}

void ScalingTest::rows()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("shot");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("texts");
    QTest::addColumn<int>("moreTexts");
    for (const Scale &scale : Scales) {
        for (const Window &w : Windows) {
            QTest::addRow("%d %%/%s", scale.percent, qPrintable(w.name))
                << scale.percent << w.shot << w.size << w.texts << w.moreTexts;
        }
    }
}

void ScalingTest::windowSize_data()
{
    rows();
}

// On the screen and in the picture: the form's size times the factor, in
// device pixels. The window's own size (Qt's pixels) stays the form's.
void ScalingTest::windowSize()
{
    QFETCH(int, percent);
    QFETCH(QString, shot);
    QFETCH(QSize, size);
    const TourRun &run = tourAt(percent);
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    QVERIFY2(run.windows.contains(shot), "the tour took no picture of it");
    const QStringList sizes = run.windows[shot];
    QCOMPARE(sizes.size(), 3);
    const QSize expected = scaled(size, percent);
    QCOMPARE(parseSize(sizes[1]), expected);    // on the screen
    QCOMPARE(parseSize(sizes[0]), expected);    // the picture
    QCOMPARE(QImageReader(QDir(run.dir).filePath(shot + QStringLiteral(".png"))).size(), expected);
    QCOMPARE(parseSize(sizes[2]), size);
}

void ScalingTest::textsFit_data()
{
    rows();
}

void ScalingTest::textsFit()
{
    QFETCH(int, percent);
    QFETCH(QString, shot);
    QFETCH(int, texts);
    QFETCH(int, moreTexts);
    const TourRun &run = tourAt(percent);
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    const QList<QStringList> measured = run.texts.value(shot);
    QVERIFY2(measured.size() == texts || measured.size() == moreTexts,
             qPrintable(QStringLiteral("%1 texts measured").arg(measured.size())));

    QHash<QString, int> asDrawn;
    const TourRun &full = percent == 100 ? run : tourAt(100);
    for (const QStringList &fields : full.texts.value(shot)) {
        if (CutAsDrawn.contains(fields[0]))
            asDrawn[fields[0]] = fields[2].toInt();
    }
    QStringList cut;
    for (const QStringList &fields : measured) {
        // widget, fits or cut, device pixels beyond, ink, box, covered by, text
        const QString &widget = fields[0];
        const int overflow = fields[2].toInt();
        const bool allowed = asDrawn.contains(widget)
                             && overflow <= int(std::ceil(asDrawn[widget] * percent / 100.0)) + 1;
        if (fields[1] != QLatin1String("fits") && !allowed) {
            cut << QStringLiteral("%1 \"%2\" is cut by %3 device px: ink %4, box %5%6")
                       .arg(widget, fields[6], fields[2], fields[3], fields[4],
                            fields[5].isEmpty() ? QString() : QStringLiteral(", under ") + fields[5]);
        }
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void ScalingTest::sameAsBefore_data()
{
    QTest::addColumn<QString>("shot");
    for (const Window &w : Windows)
        QTest::newRow(qPrintable(w.name)) << w.shot;
}

// At 100 % nothing changes, pixel for pixel: the pictures are the ones
// the tour took on the same display before the program scaled its windows.
void ScalingTest::sameAsBefore()
{
    QFETCH(QString, shot);
    const TourRun &run = tourAt(100);
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    QFile now(QDir(run.dir).filePath(shot + QStringLiteral(".png")));
    QFile before(QStringLiteral(REFERENCE_DIR "/") + shot + QStringLiteral(".png"));
    QVERIFY2(now.open(QIODevice::ReadOnly), qPrintable(now.fileName()));
    QVERIFY2(before.open(QIODevice::ReadOnly), qPrintable(before.fileName()));
    QVERIFY2(now.readAll() == before.readAll(),
             qPrintable(QStringLiteral("%1 differs from %2").arg(now.fileName(), before.fileName())));
}

void ScalingTest::picturesSharp_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("shot");
    QTest::addColumn<QRect>("label");       // in the form
    QTest::addColumn<QString>("source");
    const struct
    {
        const char *name;
        const char *shot;
        QRect label;
        const char *picture;
    } pictures[] = {
        {"connect prompt", "dialog_1_description", {100, 80, 190, 140}, "home3"},
        {"calibration page 0", "instructions_page_0", {130, 170, 410, 237}, "imge_1"},
        {"calibration page 1", "instructions_page_1", {120, 110, 430, 277}, "imge_2"},
        {"calibration alternative step 5", "instructions_after_end", {90, 100, 480, 296}, "imge_3"},
    };
    for (const auto &p : pictures) {
        QTest::addRow("100 %%/%s", p.name) << 100 << p.shot << p.label << QStringLiteral(":/%1.png").arg(p.picture);
        QTest::addRow("200 %%/%s", p.name) << 200 << p.shot << p.label << QStringLiteral(":/%1@2x.png").arg(p.picture);
    }
}

// A picture with a larger source is drawn from it: at 200 % its label
// shows that source pixel for pixel, as it shows the picture at 100 %.
void ScalingTest::picturesSharp()
{
    QFETCH(int, percent);
    QFETCH(QString, shot);
    QFETCH(QRect, label);
    QFETCH(QString, source);
    const TourRun &run = tourAt(percent);
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    const QImage window(QDir(run.dir).filePath(shot + QStringLiteral(".png")));
    const QImage expected = QImage(source).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!window.isNull());
    QVERIFY(!expected.isNull());
    const int f = percent / 100;
    QCOMPARE(expected.size(), label.size() * f);
    QVERIFY(window.copy(QRect(label.topLeft() * f, label.size() * f)).convertToFormat(QImage::Format_RGB32) == expected);
}

QTEST_GUILESS_MAIN(ScalingTest)
#include "tst_scaling.moc"
