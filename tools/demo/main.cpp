// SPDX-License-Identifier: MIT
// The demo launcher: the real, unchanged updater against the simulated
// controller the tests use, so the whole wizard can be seen without one.
//
//   vorlane_demo                with a display: the updater on it, for a
//                               person to click through; without one: a
//                               virtual X server, the wizard walked from
//                               the outside, a picture of every step
//   vorlane_demo --drive        the walk even where a display is present
//   --screenshots DIR           where the walk leaves its pictures
//
// The simulation lives in this process; the updater runs as a child with
// umockdev's preload library, pointed at our testbed, so the hidapi and
// libusb inside it reach our handlers instead of the machine's devices.

#include "demolog.h"
#include "demomachine.h"
#include "preload.h"
#include "virtualscreen.h"
#include "wizarddriver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

namespace {

// Old enough that the update to the program's 1.15 shows.
constexpr quint8 VersionBefore = 110;
// Per feature report, so the progress bar can be watched moving.
constexpr int ExchangeLatencyMs = 4;

volatile std::sig_atomic_t interrupted = 0;

void onSignal(int)
{
    interrupted = 1;
}

// Calls back once Ctrl+C or a termination request has come.
void watchForInterrupt(QObject *context, const std::function<void()> &onInterrupt)
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    auto *timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [timer, onInterrupt] {
        if (!interrupted)
            return;
        timer->stop();
        say(QStringLiteral("interrupted: stopping the updater"));
        onInterrupt();
    });
    timer->start(200);
}

QProcessEnvironment updaterEnvironment(DemoMachine &machine)
{
    return withPreload(QProcessEnvironment::systemEnvironment(), machine.rootDir());
}

bool startUpdater(QProcess &updater)
{
    updater.start(QStringLiteral(VORLANE_BINARY), QStringList());
    if (updater.waitForStarted())
        return true;
    say(QStringLiteral("cannot start %1: %2").arg(QStringLiteral(VORLANE_BINARY), updater.errorString()));
    return false;
}

// Our pictures from an earlier run go; anything else in the folder stays.
void clearOldPictures(QDir dir)
{
    const QStringList ours{QStringLiteral("[0-9][0-9]-*.png"), QStringLiteral("failure.png"), QStringLiteral("vorlane.log")};
    for (const QString &name : dir.entryList(ours, QDir::Files))
        dir.remove(name);
}

int runForPerson(DemoMachine &machine, const QString &logPath)
{
    QProcess updater;
    updater.setProcessEnvironment(updaterEnvironment(machine));
    updater.setProcessChannelMode(QProcess::MergedChannels);
    updater.setStandardOutputFile(logPath);

    QEventLoop loop;
    QObject::connect(&updater, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    watchForInterrupt(&loop, [&] { updater.terminate(); });
    if (!startUpdater(updater))
        return 1;
    say(QStringLiteral("the updater runs against a simulated controller with firmware %1; its log: %2")
            .arg(DemoMachine::versionText(VersionBefore), logPath));
    loop.exec();
    say(QStringLiteral("the updater ended"));
    return updater.exitStatus() == QProcess::NormalExit ? updater.exitCode() : 1;
}

int runDriven(DemoMachine &machine, const QString &outputDir)
{
    QDir dir(outputDir);
    if (!dir.mkpath(QStringLiteral("."))) {
        say(QStringLiteral("cannot make %1").arg(outputDir));
        return 1;
    }
    clearOldPictures(dir);

    VirtualScreen screen;
    if (!screen.start(withoutPreload(QProcessEnvironment::systemEnvironment()))) {
        say(screen.lastError());
        return 1;
    }
    say(QStringLiteral("virtual X server on display %1").arg(screen.display()));

    QTemporaryDir runtime;
    const QProcessEnvironment environment = screen.programEnvironment(updaterEnvironment(machine), runtime.path());

    QProcess updater;
    updater.setProcessEnvironment(environment);
    updater.setProcessChannelMode(QProcess::MergedChannels);
    updater.setStandardOutputFile(dir.filePath(QStringLiteral("vorlane.log")));

    WizardDriver driver(screen.display(), outputDir, QStringLiteral(VORLANE_SOURCE_DIR),
                        {[&machine] { return machine.versionReads(); },
                         [&machine] { return machine.bootloaderExchanges(); }});

    QEventLoop loop;
    bool updaterDone = false;
    bool driverDone = false;
    QObject::connect(&updater, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                     [&](int code, QProcess::ExitStatus status) {
                         updaterDone = true;
                         driver.programEnded(status == QProcess::NormalExit ? code : -1);
                         if (driverDone)
                             loop.quit();
                     });
    QObject::connect(&driver, &QThread::finished, &loop, [&] {
        driverDone = true;
        if (updater.state() != QProcess::NotRunning)
            updater.kill();
        if (updaterDone || updater.state() == QProcess::NotRunning)
            loop.quit();
    });
    watchForInterrupt(&loop, [&] { updater.kill(); });

    QElapsedTimer clock;
    clock.start();
    if (!startUpdater(updater))
        return 1;
    say(QStringLiteral("the updater starts against a simulated controller with firmware %1")
            .arg(DemoMachine::versionText(VersionBefore)));
    driver.start();
    loop.exec();
    driver.wait();

    const QString where = QFileInfo(outputDir).absoluteFilePath();
    if (!driver.succeeded()) {
        say(QStringLiteral("the walk through the wizard stopped: %1").arg(driver.failure()));
        say(QStringLiteral("the updater's log: %1").arg(dir.filePath(QStringLiteral("vorlane.log"))));
        std::printf("Screenshots so far: %s\n", qPrintable(where));
        return 1;
    }
    say(QStringLiteral("the wizard ran through in %1 s; the controller now has firmware %2")
            .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
            .arg(DemoMachine::versionText(machine.reportedVersion())));
    std::printf("Screenshots: %s\n", qPrintable(where));
    return updater.exitStatus() == QProcess::NormalExit ? updater.exitCode() : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString preloadProblem = restartUnderPreload(argv);
    if (!preloadProblem.isEmpty()) {
        say(preloadProblem);
        return 1;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorlane_demo"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs the updater against a simulated controller. With a display it starts the updater "
        "for you to click through; without one it walks the wizard on a virtual X server and "
        "takes a screenshot of every step."));
    parser.addHelpOption();
    const QCommandLineOption driveOption(QStringLiteral("drive"),
                                         QStringLiteral("Walk the wizard on a virtual X server even if a display is present."));
    const QCommandLineOption screenshotsOption(QStringLiteral("screenshots"),
                                               QStringLiteral("Folder for the screenshots (default: %1).")
                                                   .arg(QStringLiteral(DEMO_SCREENSHOT_DIR)),
                                               QStringLiteral("folder"), QStringLiteral(DEMO_SCREENSHOT_DIR));
    parser.addOption(driveOption);
    parser.addOption(screenshotsOption);
    parser.process(app);

    const bool hasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    DemoMachine machine(VersionBefore, ExchangeLatencyMs);
    if (parser.isSet(driveOption) || !hasDisplay)
        return runDriven(machine, parser.value(screenshotsOption));
    return runForPerson(machine, QStringLiteral(DEMO_LOG));
}
