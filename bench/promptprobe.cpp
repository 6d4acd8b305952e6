// SPDX-License-Identifier: MIT
// Preloaded into the real vorlane binary by the start-up benchmark. When
// the connect prompt paints itself for the first time it writes one byte
// to the descriptor named in VORLANE_BENCH_PROMPT_FD and ends the process
// at once; the benchmark takes the time on its side of the pipe. The
// single-instance lock is an flock, so ending this way leaves nothing
// behind.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <unistd.h>

namespace {

class PromptProbe : public QObject
{
public:
    explicit PromptProbe(int fd)
        : fd(fd)
    {
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && object->inherits("DescriptionDlg")) {
            const char painted = 'p';
            const ssize_t written = ::write(fd, &painted, 1);
            ::_exit(written == 1 ? 0 : 1);
        }
        return false;
    }

private:
    const int fd;
};

void installProbe()
{
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue("VORLANE_BENCH_PROMPT_FD", &ok);
    if (!ok || fd < 0)
        return;
    QCoreApplication::instance()->installEventFilter(new PromptProbe(fd));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
