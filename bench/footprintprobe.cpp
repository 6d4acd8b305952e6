// SPDX-License-Identifier: MIT
// Preloaded into the real vorlane binary by the footprint benchmark. It
// walks the wizard as a user would and reports on the descriptor named in
// VORLANE_BENCH_FOOTPRINT_FD, one line each:
//   painted                      the connect prompt's first paint
//   prompt RSS PSS               memory in kB once the prompt has sat
//                                through a status poll
//   updated RSS PSS              memory in kB once the success dialog shows
//   failed WHAT                  the walk went wrong
// After the last line it ends the process at once; the single-instance
// lock is an flock, so nothing is left behind.

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

namespace {

// Past the prompt's first status poll (every 1000 ms), which brings in
// what the program needs to talk to the bus.
constexpr int PromptSettleMs = 1200;
constexpr int LookIntervalMs = 20;

// "Rss:" and "Pss:" of /proc/self/smaps_rollup, in kB.
QByteArray memoryLine()
{
    QFile file(QStringLiteral("/proc/self/smaps_rollup"));
    if (!file.open(QIODevice::ReadOnly))
        return "0 0";
    QByteArray rss = "0";
    QByteArray pss = "0";
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        if (fields.at(0) == "Rss:")
            rss = fields.at(1);
        else if (fields.at(0) == "Pss:")
            pss = fields.at(1);
    }
    return rss + ' ' + pss;
}

QWidget *visibleTopLevel(const char *className)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->inherits(className))
            return top;
    }
    return nullptr;
}

class FootprintProbe : public QObject
{
public:
    explicit FootprintProbe(int fd)
        : fd(fd)
    {
        connect(&looker, &QTimer::timeout, this, &FootprintProbe::look);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        if (!promptPainted && object->inherits("DescriptionDlg")) {
            promptPainted = true;
            report("painted");
            QTimer::singleShot(PromptSettleMs, this, [this] {
                report("prompt " + memoryLine());
                clickIn(visibleTopLevel("DescriptionDlg"), "Home_OK");
                looker.start(LookIntervalMs);
            });
        } else if (!successPainted && object->inherits("SuccessedDlg")) {
            successPainted = true;
            // Measured once this paint is done and on the screen.
            QTimer::singleShot(0, this, [this] { finish("updated " + memoryLine(), 0); });
        }
        return false;
    }

private:
    // Update once a status poll has shown the controller's version.
    void look()
    {
        if (visibleTopLevel("NotSuccessedDlg"))
            finish("failed the update was not successful", 1);
        if (auto *box = qobject_cast<QMessageBox *>(visibleTopLevel("QMessageBox")))
            finish("failed message box: " + box->text().toUtf8(), 1);
        if (updatePressed)
            return;
        QWidget *window = visibleTopLevel("Vorlane");
        QWidget *version = window ? window->findChild<QWidget *>(QStringLiteral("lineEdit_Version")) : nullptr;
        if (version && version->isVisible()) {
            updatePressed = true;
            clickIn(window, "pushButton_Upgrade");
        }
    }

    void clickIn(QWidget *parent, const char *name)
    {
        auto *button = parent ? parent->findChild<QAbstractButton *>(QString::fromLatin1(name)) : nullptr;
        if (!button)
            finish(QByteArray("failed no button ") + name, 1);
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    }

    void report(const QByteArray &line)
    {
        const QByteArray out = line + '\n';
        if (::write(fd, out.constData(), std::size_t(out.size())) != out.size())
            ::_exit(1);
    }

    [[noreturn]] void finish(const QByteArray &line, int code)
    {
        report(line);
        ::_exit(code);
    }

    const int fd;
    QTimer looker;
    bool promptPainted = false;
    bool successPainted = false;
    bool updatePressed = false;
};

void installProbe()
{
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue("VORLANE_BENCH_FOOTPRINT_FD", &ok);
    if (!ok || fd < 0)
        return;
    QCoreApplication::instance()->installEventFilter(new FootprintProbe(fd));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
