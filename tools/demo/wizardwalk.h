// SPDX-License-Identifier: MIT
#ifndef WIZARDWALK_H
#define WIZARDWALK_H

// A walk through the updater's wizard on an X display, from the outside, as
// a person would: wait, with a time limit, for a window of a kind to come,
// click a button where its form puts it, take a picture once the window has
// settled. A step that does not come in time ends the walk with a message
// saying which, and a picture of the whole screen.
//
// Runs on its own thread, so that whatever plays the devices keeps the main
// thread's event loop meanwhile. The steps come from a subclass (walk()) or
// a function given to the constructor.

#include "xsession.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

// The wizard's windows, told apart by their fixed sizes and dialog flag.
namespace WizardWindows {

bool isMainWindow(const XWindow &w);
bool isPrompt(const XWindow &w);
bool isSuccess(const XWindow &w);
bool isNotSuccessful(const XWindow &w);
bool isInstructions(const XWindow &w);
bool nothing(const XWindow &w);

// The forms the buttons are found in, relative to the source tree.
extern const char PromptForm[];
extern const char MainForm[];
extern const char SuccessForm[];
extern const char NotSuccessfulForm[];
extern const char InstructionsForm[];
extern const char ExtraDevicesForm[];

// A button the walks press: its form and its name there.
struct FormButton
{
    const char *form;
    const char *name;
};

extern const FormButton PromptOk;
extern const FormButton UpdateButton;
extern const FormButton SuccessOk;
extern const FormButton NotSuccessfulOk;
extern const FormButton ExtraDevicesOk;
extern const FormButton NextPage;
// On the last calibration page.
extern const FormButton AnotherController;

} // namespace WizardWindows

class WizardWalk : public QThread
{
    Q_OBJECT

public:
    using Steps = std::function<void(WizardWalk &)>;
    using Wanted = std::function<bool(const XWindow &)>;

    WizardWalk(const QString &display, const QString &outputDir, const QString &formsDir, Steps steps = Steps());
    ~WizardWalk() override;

    // From the main thread when the updater has ended; -1 if it crashed.
    void programEnded(int exitCode);

    bool succeeded() const;
    QString failure() const;
    QStringList screenshots() const;

    // The steps' tools, for the walk's thread. Each ends the walk on failure.
    // The first window that is wanted, once no window is gone-wanted.
    XWindow waitForWindow(const QString &what, int timeoutMs, const Wanted &wanted, const Wanted &gone);
    void waitUntil(const QString &what, int timeoutMs, const std::function<bool()> &done);
    // The wizard's windows on screen now.
    QVector<XWindow> windows();
    void click(const XWindow &window, const QString &uiFile, const QString &button);
    void click(const XWindow &window, const WizardWindows::FormButton &button);
    // Once the window has stopped changing.
    QString shoot(const XWindow &window, const QString &name);
    // Once it shows something other than the picture at previous.
    QString shootChanged(const XWindow &window, const QString &name, const QString &previous);
    // At once, however the window is changing.
    QString grab(const XWindow &window, const QString &name);
    void askToClose(const XWindow &window);
    void moveTo(const XWindow &window, QPoint topLeft);
    bool hasEnded() const { return ended.loadAcquire() != 0; }
    [[noreturn]] void fail(const QString &message);

protected:
    void run() override;
    virtual void walk();

private:
    void grabInto(const XWindow &window, const QString &path);
    void addShot(const QString &path);

    const QString display;
    const QString outputDir;
    const QString formsDir;
    const Steps steps;
    XSession *x = nullptr;
    QElapsedTimer sinceStart;
    QAtomicInt ended{0};
    QAtomicInt endCode{0};

    mutable QMutex mutex;
    bool ok = false;
    QString failureText;
    QStringList shots;
};

#endif // WIZARDWALK_H
