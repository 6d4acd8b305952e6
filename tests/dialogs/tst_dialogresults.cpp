// SPDX-License-Identifier: MIT
// Modal results of the four single-button dialogs for the button, a close
// from the title bar and Esc; showWindow() of the connect prompt; the close
// event of the two result dialogs; the declared signals and slots.
#include "dialogtest.h"

#include "descriptiondlg.h"
#include "extradevicesdlg.h"
#include "instructionsdlg.h"
#include "notsuccesseddlg.h"
#include "successeddlg.h"

#include <QCloseEvent>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

namespace {

std::unique_ptr<QDialog> makeDialog(const QString &name)
{
    if (name == QLatin1String("DescriptionDlg"))
        return std::make_unique<DescriptionDlg>();
    if (name == QLatin1String("SuccessedDlg"))
        return std::make_unique<SuccessedDlg>();
    if (name == QLatin1String("NotSuccessedDlg"))
        return std::make_unique<NotSuccessedDlg>();
    if (name == QLatin1String("InstructionsDlg"))
        return std::make_unique<InstructionsDlg>();
    if (name == QLatin1String("ExtraDevicesDlg"))
        return std::make_unique<ExtraDevicesDlg>();
    return nullptr;
}

QString buttonOf(const QString &dialog)
{
    return dialog == QLatin1String("DescriptionDlg") ? QStringLiteral("Home_OK")
                                                     : QStringLiteral("pushButton");
}

} // namespace

class TestDialogResults : public QObject
{
    Q_OBJECT

private slots:
    void results_data();
    void results();
    void closeWhileHidden_data();
    void closeWhileHidden();
    void closeEventAccepted_data();
    void closeEventAccepted();
    void declaredMethods_data();
    void declaredMethods();
};

void TestDialogResults::results_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("shown");   // showWindow() emissions; -1: no such signal

    const struct {
        const char *dialog;
        int shownOnButton;
    } dialogs[] = {{"DescriptionDlg", 1}, {"SuccessedDlg", -1}, {"NotSuccessedDlg", -1},
                   {"ExtraDevicesDlg", -1}};
    for (const auto &d : dialogs) {
        const int none = d.shownOnButton < 0 ? -1 : 0;
        QTest::addRow("%s button", d.dialog) << d.dialog << "button" << 1 << d.shownOnButton;
        QTest::addRow("%s close", d.dialog) << d.dialog << "close" << 0 << none;
        QTest::addRow("%s escape", d.dialog) << d.dialog << "escape" << 0 << none;
    }
}

void TestDialogResults::results()
{
    QFETCH(QString, dialog);
    QFETCH(QString, action);
    QFETCH(int, result);
    QFETCH(int, shown);

    const auto dlg = makeDialog(dialog);
    QVERIFY(dlg);
    auto *button = dlg->findChild<QPushButton *>(buttonOf(dialog));
    QVERIFY(button);

    int emitted = 0;
    bool visibleAtEmit = true;
    int resultAtEmit = -1;
    auto *prompt = qobject_cast<DescriptionDlg *>(dlg.get());
    const bool hasSignal = dlg->metaObject()->indexOfSignal("showWindow()") >= 0;
    QCOMPARE(hasSignal, shown >= 0);
    if (prompt) {
        QObject::connect(prompt, &DescriptionDlg::showWindow, [&] {
            ++emitted;
            visibleAtEmit = dlg->isVisible();
            resultAtEmit = dlg->result();
        });
    }

    const int got = execDriven(dlg.get(), [&] {
        if (action == QLatin1String("button"))
            QTest::mouseClick(button, Qt::LeftButton);
        else if (action == QLatin1String("close"))
            closeFromTitleBar(dlg.get());
        else
            pressEscape(dlg.get());
    });
    QCOMPARE(got, result);
    QVERIFY(dlg->isHidden());
    if (hasSignal) {
        QCOMPARE(emitted, shown);
        if (emitted) {
            // The listener shows the main window in the dialog's place.
            QVERIFY(!visibleAtEmit);
            QCOMPARE(resultAtEmit, int(QDialog::Accepted));
        }
    }
}

void TestDialogResults::closeWhileHidden_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("result");
    // The result dialogs reject on every close event, even when already
    // hidden; the others keep QDialog's handling, which then does nothing.
    QTest::newRow("SuccessedDlg") << "SuccessedDlg" << 0;
    QTest::newRow("NotSuccessedDlg") << "NotSuccessedDlg" << 0;
    QTest::newRow("DescriptionDlg") << "DescriptionDlg" << 1;
    QTest::newRow("ExtraDevicesDlg") << "ExtraDevicesDlg" << 1;
}

void TestDialogResults::closeWhileHidden()
{
    QFETCH(QString, dialog);
    QFETCH(int, result);
    const auto dlg = makeDialog(dialog);
    auto *button = dlg->findChild<QPushButton *>(buttonOf(dialog));
    QVERIFY(button);
    QCOMPARE(execDriven(dlg.get(), [&] { QTest::mouseClick(button, Qt::LeftButton); }), 1);
    QVERIFY(dlg->isHidden());

    QCloseEvent event;
    QCoreApplication::sendEvent(dlg.get(), &event);
    QVERIFY(event.isAccepted());
    QCOMPARE(dlg->result(), result);
}

void TestDialogResults::closeEventAccepted_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("SuccessedDlg") << "SuccessedDlg";
    QTest::newRow("NotSuccessedDlg") << "NotSuccessedDlg";
}

// A close event on the running dialog ends it Rejected and is not refused.
void TestDialogResults::closeEventAccepted()
{
    QFETCH(QString, dialog);
    const auto dlg = makeDialog(dialog);
    bool accepted = false;
    const int got = execDriven(dlg.get(), [&] {
        QCloseEvent event;
        QCoreApplication::sendEvent(dlg.get(), &event);
        accepted = event.isAccepted();
    });
    QCOMPARE(got, int(QDialog::Rejected));
    QVERIFY(accepted);
    QVERIFY(dlg->isHidden());
}

void TestDialogResults::declaredMethods_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QStringList>("methods");   // own signals and slots, in order
    QTest::newRow("DescriptionDlg") << "DescriptionDlg"
                                    << QStringList{"void showWindow()", "void on_Home_OK_clicked()"};
    QTest::newRow("SuccessedDlg") << "SuccessedDlg" << QStringList{"void on_pushButton_clicked()"};
    QTest::newRow("NotSuccessedDlg") << "NotSuccessedDlg"
                                     << QStringList{"void on_pushButton_clicked()"};
    QTest::newRow("InstructionsDlg")
        << "InstructionsDlg"
        << QStringList{"int showWindow()", "void on_pushButton_clicked()",
                       "void on_pushButton_Back_clicked()", "void on_pushButton_Next_clicked()"};
    QTest::newRow("ExtraDevicesDlg") << "ExtraDevicesDlg"
                                     << QStringList{"void on_pushButton_clicked()"};
}

// The main window connects to showWindow() through member pointers, which
// the compiler checks; the buttons reach their slots by name, which nothing
// checks before run time. So the declared signals and slots, their order
// and the slots' private access are compared here.
void TestDialogResults::declaredMethods()
{
    QFETCH(QString, dialog);
    QFETCH(QStringList, methods);
    const auto dlg = makeDialog(dialog);
    const QMetaObject *mo = dlg->metaObject();
    QStringList declared;
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        declared << QString::fromLatin1(m.typeName()) + QLatin1Char(' ')
                        + QString::fromLatin1(m.methodSignature());
        if (m.methodType() == QMetaMethod::Slot)
            QCOMPARE(m.access(), QMetaMethod::Private);
    }
    QCOMPARE(declared, methods);
}

QTEST_MAIN(TestDialogResults)
#include "tst_dialogresults.moc"
