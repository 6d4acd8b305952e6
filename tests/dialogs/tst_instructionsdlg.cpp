// SPDX-License-Identifier: MIT
// The calibration instructions: page transitions with Back and Next, End,
// the Update Another Controller button, and what a run leaves for the next.
#include "dialogtest.h"

#include "instructionsdlg.h"

#include <QPushButton>
#include <QSignalSpy>

namespace {

// The four page panels that shownPanel() inspects; the tests show page 0 as widget_1, page 1 as
// widget_2, page 2 as widget_4, and widget_3 as the panel left after End.
const QStringList Panels = {"widget_1", "widget_2", "widget_3", "widget_4"};

// Returns null when no button has that object name; click() turns that into a failed check.
QPushButton *buttonNamed(QDialog *dlg, const char *name)
{
    return dlg->findChild<QPushButton *>(QLatin1String(name));
}

QPushButton *back(QDialog *dlg) { return buttonNamed(dlg, "pushButton_Back"); }
QPushButton *next(QDialog *dlg) { return buttonNamed(dlg, "pushButton_Next"); }
// The Update Another Controller button lies on widget_4, so click() finds it visible only on page
// 2.
QPushButton *another(QDialog *dlg) { return buttonNamed(dlg, "pushButton"); }

// The one panel not hidden; several or none is a fault in itself.
QString shownPanel(QDialog *dlg)
{
    // isHidden() is asked rather than isVisible() so the answer still holds after exec() has
    // hidden the dialog, when every panel would report invisible.
    QStringList shown;
    for (const QString &p : Panels) {
        if (!dlg->findChild<QWidget *>(p)->isHidden())
            shown << p;
    }
    // Two shown panels come back as "widget_1+widget_2" and none as an empty string, so a failed
    // compare prints what was actually shown.
    return shown.size() == 1 ? shown.first() : shown.join(QLatin1Char('+'));
}

// Clicks like a user would: only a button that can be seen.
void click(QPushButton *button)
{
    QVERIFY(button);
    // isVisible() needs the dialog itself shown, so a click before show() or outside exec() fails
    // here.
    QVERIFY2(button->isVisible(), qPrintable(button->objectName() + " is not visible"));
    QTest::mouseClick(button, Qt::LeftButton);
}

// Each 'N' clicks Next and any other character clicks Back; "NNB" goes Next, Next, Back.
void clickAll(QDialog *dlg, const QString &actions)
{
    for (const QChar a : actions)
        click(a == QLatin1Char('N') ? next(dlg) : back(dlg));
}

// children() lists sibling widgets bottom to top, with raise() moving a widget to the end; a name
// that is not a direct child gives -1.
int stackIndex(QDialog *dlg, const char *name)
{
    return dlg->children().indexOf(dlg->findChild<QWidget *>(QLatin1String(name)));
}

} // namespace

class TestInstructionsDlg : public QObject
{
    Q_OBJECT

private slots:
    void pages_data();
    void pages();
    void endOnLastPage();
    void runAfterEnd_data();
    void runAfterEnd();
    void updateAnotherController();
    void closeKeepsPage_data();
    void closeKeepsPage();
};

// The debug column is one logged line per click holding the page index reached; "NNB" logs 1, 2, 1
// and ends on page 1.
void TestInstructionsDlg::pages_data()
{
    QTest::addColumn<QString>("actions");   // N: Next, B: Back
    QTest::addColumn<QString>("panel");
    QTest::addColumn<bool>("backShown");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("debug");

    QTest::newRow("opens on page 0") << "" << "widget_1" << false << "Next" << QStringList{};
    QTest::newRow("0 -> 1") << "N" << "widget_2" << true << "Next" << QStringList{"1"};
    QTest::newRow("1 -> 2") << "NN" << "widget_4" << true << "End" << QStringList{"1", "2"};
    QTest::newRow("2 -> 1") << "NNB" << "widget_2" << true << "Next"
                            << QStringList{"1", "2", "1"};
    QTest::newRow("1 -> 0") << "NNBB" << "widget_1" << false << "Next"
                            << QStringList{"1", "2", "1", "0"};
    QTest::newRow("0 -> 1 -> 0") << "NB" << "widget_1" << false << "Next" << QStringList{"1", "0"};
    QTest::newRow("back and on to 2") << "NNBN" << "widget_4" << true << "End"
                                      << QStringList{"1", "2", "1", "2"};
}

void TestInstructionsDlg::pages()
{
    QFETCH(QString, actions);
    QFETCH(QString, panel);
    QFETCH(bool, backShown);
    QFETCH(QString, caption);
    QFETCH(QStringList, debug);

    // Translated texts would read "InstructionsDlg|...": the Next and End
    // captions must stay as written.
    MarkingTranslator translator;
    // Built while the translator is installed, so any translated caption would carry the marking;
    // shown before the clicks because click() needs it visible.
    InstructionsDlg dlg;
    dlg.show();
    DebugLog log;
    clickAll(&dlg, actions);

    QVERIFY(dlg.isVisible());
    QCOMPARE(shownPanel(&dlg), panel);
    QCOMPARE(back(&dlg)->isVisible(), backShown);
    QVERIFY(next(&dlg)->isVisible());
    QCOMPARE(next(&dlg)->text(), caption);
    // Every click, including the step back to page 0, logs exactly one line.
    QCOMPARE(log.take(), debug);

    // The title and both buttons lie above every page panel.
    const QWidget *title = dlg.findChild<QWidget *>(QStringLiteral("label_Title"));
    QVERIFY(title->isVisible());
    // Hidden panels are checked too, so each of the title and both buttons lies above all four
    // panels at once.
    for (const QString &p : Panels) {
        const int panelAt = stackIndex(&dlg, qPrintable(p));
        QVERIFY(stackIndex(&dlg, "label_Title") > panelAt);
        QVERIFY(stackIndex(&dlg, "pushButton_Back") > panelAt);
        QVERIFY(stackIndex(&dlg, "pushButton_Next") > panelAt);
    }
}

// End rejects, still steps on to the alternative panel, and leaves the
// index at 2.
void TestInstructionsDlg::endOnLastPage()
{
    InstructionsDlg dlg;
    QSignalSpy shown(&dlg, &InstructionsDlg::showWindow);
    DebugLog log;
    // Two Nexts reach page 2, where Next reads End; the third click ends the run.
    const int result = execDriven(&dlg, [&] {
        clickAll(&dlg, QStringLiteral("NN"));
        QCOMPARE(next(&dlg)->text(), QStringLiteral("End"));
        click(next(&dlg));
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(dlg.isHidden());
    QCOMPARE(shown.count(), 0);
    // The End click logs 2 again, so the index stays at 2 rather than moving to a third page.
    QCOMPARE(log.take(), (QStringList{"1", "2", "2"}));
    QCOMPARE(shownPanel(&dlg), QStringLiteral("widget_3"));
    QCOMPARE(next(&dlg)->text(), QStringLiteral("End"));
    // Back is still not hidden on widget_3 after End.
    QVERIFY(!back(&dlg)->isHidden());
}

void TestInstructionsDlg::runAfterEnd_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("debug");
    // Back lands on page 1, which shows the index was left at 2, not 3.
    QTest::newRow("Back") << "B" << "widget_2" << "Next" << QStringList{"1"};
    // End again: rejected, nothing changes.
    QTest::newRow("End") << "N" << "widget_3" << "End" << QStringList{"2"};
}

void TestInstructionsDlg::runAfterEnd()
{
    QFETCH(QString, action);
    QFETCH(QString, panel);
    QFETCH(QString, caption);
    QFETCH(QStringList, debug);

    InstructionsDlg dlg;
    // Three Nexts: the third is End, which rejects and leaves widget_3 showing for the second run.
    QCOMPARE(execDriven(&dlg, [&] { clickAll(&dlg, QStringLiteral("NNN")); }),
             int(QDialog::Rejected));

    DebugLog log;
    QString openedOn;
    const int result = execDriven(&dlg, [&] {
        openedOn = shownPanel(&dlg);
        clickAll(&dlg, action);
        // Back leaves the run open, so Esc ends it; after End the dialog is already hidden and
        // pressEscape() would fail its visibility check.
        if (dlg.isVisible())
            pressEscape(&dlg);
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(openedOn, QStringLiteral("widget_3"));
    QCOMPARE(log.take(), debug);
    QCOMPARE(shownPanel(&dlg), panel);
    QCOMPARE(next(&dlg)->text(), caption);
}

void TestInstructionsDlg::updateAnotherController()
{
    InstructionsDlg dlg;
    int emitted = 0;
    bool visibleAtEmit = true;
    QString panelAtEmit;
    bool backHiddenAtEmit = false;
    // The listener returns 0 because showWindow() is declared returning int.
    connect(&dlg, &InstructionsDlg::showWindow, [&] {
        ++emitted;
        visibleAtEmit = dlg.isVisible();
        panelAtEmit = shownPanel(&dlg);
        backHiddenAtEmit = back(&dlg)->isHidden();
        return 0;
    });

    DebugLog log;
    const int result = execDriven(&dlg, [&] {
        // Page 2 must be reached first, since the button sits on widget_4.
        clickAll(&dlg, QStringLiteral("NN"));
        click(another(&dlg));
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(emitted, 1);
    QVERIFY(!visibleAtEmit);
    // Rewound to page 0 before the listener runs.
    QCOMPARE(panelAtEmit, QStringLiteral("widget_1"));
    QVERIFY(backHiddenAtEmit);
    // Only the two Nexts log; the button itself adds no line.
    QCOMPARE(log.take(), (QStringList{"1", "2"}));

    // The next run opens on page 0 and walks forward from there.
    QString openedOn;
    QString captionOnOpen;
    // One Next then Esc: the log below reads "1", so counting restarted from page 0, and
    // showWindow() is not emitted again.
    const int second = execDriven(&dlg, [&] {
        openedOn = shownPanel(&dlg);
        captionOnOpen = next(&dlg)->text();
        QVERIFY(back(&dlg)->isHidden());
        click(next(&dlg));
        pressEscape(&dlg);
    });
    QCOMPARE(second, int(QDialog::Rejected));
    QCOMPARE(openedOn, QStringLiteral("widget_1"));
    QCOMPARE(captionOnOpen, QStringLiteral("Next"));
    QCOMPARE(log.take(), QStringList{"1"});
    QCOMPARE(emitted, 1);
}

void TestInstructionsDlg::closeKeepsPage_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Esc on page 0") << "" << "escape" << "widget_1" << "Next";
    QTest::newRow("close on page 1") << "N" << "close" << "widget_2" << "Next";
    QTest::newRow("Esc on page 2") << "NN" << "escape" << "widget_4" << "End";
    QTest::newRow("close on page 2") << "NN" << "close" << "widget_4" << "End";
}

// Leaving without a button ends Rejected and the next run opens where the
// user left.
void TestInstructionsDlg::closeKeepsPage()
{
    QFETCH(QString, actions);
    QFETCH(QString, how);
    QFETCH(QString, panel);
    QFETCH(QString, caption);

    InstructionsDlg dlg;
    QSignalSpy shown(&dlg, &InstructionsDlg::showWindow);
    const auto leave = [&] {
        if (how == QLatin1String("close"))
            closeFromTitleBar(&dlg);
        else
            pressEscape(&dlg);
    };
    // First run walks the pages and leaves without a button; the second run below records where it
    // opens.
    QCOMPARE(execDriven(&dlg, [&] { clickAll(&dlg, actions); leave(); }),
             int(QDialog::Rejected));

    QString openedOn;
    QString captionOnOpen;
    QCOMPARE(execDriven(&dlg, [&] {
                 openedOn = shownPanel(&dlg);
                 captionOnOpen = next(&dlg)->text();
                 leave();
             }),
             int(QDialog::Rejected));
    QCOMPARE(openedOn, panel);
    QCOMPARE(captionOnOpen, caption);
    // Neither Esc nor a close emits showWindow().
    QCOMPARE(shown.count(), 0);
}

QTEST_MAIN(TestInstructionsDlg)
#include "tst_instructionsdlg.moc"
