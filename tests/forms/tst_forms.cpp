// SPDX-License-Identifier: MIT
// The six forms against their layout tables: every widget's class, parent,
// geometry, style sheet, text and flags; the order the widgets are created
// and stacked in; the translation context of every text; the windows.
#include "descriptiondlg.h"
#include "extradevicesdlg.h"
#include "instructionsdlg.h"
#include "notsuccesseddlg.h"
#include "successeddlg.h"
#include "ui_vorlane.h"

#include "../dialogs/dialogtest.h"

#include <QChildEvent>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// The expected title of all five dialogs, checked exactly as written in windows().
const QString WizardTitle = QStringLiteral("Velmar Kestrine Conroller Firmware Updater");

// The two spellings of the plain font sheet.
const QString Font1 = QStringLiteral("font: 9pt \"Arial\";");
// Differs from Font1 only by a second space; styleSheet() is compared character for character, so
// each row must carry the spelling its widget uses.
const QString Font2 = QStringLiteral("font:  9pt \"Arial\";");
const QString Heading = QStringLiteral("font: 87 16pt \"Arial\";");
// Compared exactly as well, trailing spaces and line breaks included.
const QString ProgressSheet = QStringLiteral(
    "QProgressBar::chunk {  \n"
    " background-color: #05B8CC;  \n"
    " width:1px;\n"
    "}\n"
    "\n"
    "QProgressBar {   \n"
    "border: 2px solid grey;  \n"
    "border-radius: 5px;  \n"
    " text-align: center;\n"
    "color:rgb(0,0,0,0);\n"
    "}");

// Kept as int because alignments are compared after casting to int.
constexpr int Centre = Qt::AlignCenter;
// The alignment a label or line edit has when none is set, so rows that do not name one expect it.
constexpr int Default = Qt::AlignLeft | Qt::AlignVCenter;

// One expected widget from a layout table; hasText marks the rows whose text is compared and
// translated.
struct Row
{
    QString form;
    QString name;
    QString cls;
    QString parent;
    QRect geometry;
    QString styleSheet;
    bool hasText;
    QString text;
    int alignment;      // labels and line edits only
    bool wordWrap;      // labels only
    bool readOnly;      // line edits only
};

// For widgets with no text; the alignment and flag fields keep defaults that widgets() never reads
// for these classes.
Row widget(const QString &form, const QString &name, const QString &cls, const QString &parent,
           QRect geometry, const QString &sheet = QString())
{
    return Row{form, name, cls, parent, geometry, sheet, false, QString(), Default, false, false};
}

Row button(const QString &form, const QString &name, const QString &parent, QRect geometry,
           const QString &sheet, const QString &text)
{
    return Row{form, name, QStringLiteral("QPushButton"), parent, geometry, sheet, true, text,
               Default, false, false};
}

Row label(const QString &form, const QString &name, const QString &parent, QRect geometry,
          const QString &sheet, const QString &text, int alignment = Default, bool wordWrap = false)
{
    return Row{form, name, QStringLiteral("QLabel"), parent, geometry, sheet, true, text,
               alignment, wordWrap, false};
}

// Every line edit in the tables sits directly on its form, uses Font1, is centred and read-only.
Row lineEdit(const QString &form, const QString &name, QRect geometry, const QString &text)
{
    return Row{form, name, QStringLiteral("QLineEdit"), form, geometry, Font1, true, text,
               Centre, false, true};
}

// Every form's widgets in creation order, as in the layout tables.
const std::vector<Row> &rows()
{
    // Built once and shared by every test; widgets_data() passes indexes into it, so the order is
    // fixed. Within a form, rows follow creation order, which stacking_data() also uses as bottom
    // to top.
    static const std::vector<Row> all = [] {
        std::vector<Row> r;
        const QString V = QStringLiteral("Vorlane");
        r.push_back(button(V, "pushButton_Upgrade", V, {280, 250, 90, 30}, Font2, "Update"));
        // A picture label: its text is empty, and translation_data() expects it to stay empty.
        r.push_back(label(V, "label_2", V, {30, 250, 132, 25},
                          "background-image: url(:/velmar.png);", QString()));
        r.push_back(label(V, "label_3", V, {30, 185, 361, 61}, "font: italic 9pt \"Arial\";",
                          "Please do not disconnect the controller or cable from your computer "
                          "during the update process",
                          Default, true));
        r.push_back(widget(V, "progressBar", "QProgressBar", V, {30, 160, 341, 31}, ProgressSheet));
        r.push_back(label(V, "label", V, {30, 100, 161, 21}, Font2, "New Firmware Version:"));
        r.push_back(lineEdit(V, "lineEdit", {230, 100, 141, 21}, "V1.15"));
        r.push_back(lineEdit(V, "lineEdit_Connect", {230, 40, 141, 21}, "Connected"));
        r.push_back(label(V, "label_4", V, {30, 40, 181, 21}, Font2, "Kestrine Controller Status:"));
        r.push_back(lineEdit(V, "lineEdit_Version", {230, 10, 141, 21}, QString()));
        // Ends in a full-width colon, unlike the other captions.
        r.push_back(label(V, "label_version", V, {30, 10, 161, 21}, Font2,
                          QStringLiteral("Controller Firmware Version") + QChar(0xFF1A)));
        r.push_back(label(V, "label_6", V, {30, 130, 161, 21}, Font2, "Update Progress:"));
        // The only QFrame that is not a label; widgets() checks it is a sunken horizontal line.
        r.push_back(widget(V, "line", "QFrame", V, {30, 70, 340, 20}));

        const QString D = QStringLiteral("DescriptionDlg");
        // Every other widget of this dialog lies inside widget_Home, so the form's stacking holds
        // only this one.
        r.push_back(widget(D, "widget_Home", "QWidget", D, {0, 0, 400, 300}));
        r.push_back(label(D, "label", "widget_Home", {58, -10, 281, 91}, "font: 75 11pt \"Arial\";",
                          "Please plug the Kestrine controller into a spare USB port on your PC",
                          Centre, true));
        r.push_back(label(D, "label_2", "widget_Home", {100, 80, 190, 140},
                          "border-image: url(:/home3.png);", QString()));
        r.push_back(button(D, "Home_OK", "widget_Home", {160, 250, 75, 31}, Font1, "OK"));

        const QString S = QStringLiteral("SuccessedDlg");
        r.push_back(button(S, "pushButton", S, {110, 140, 75, 31}, QString(), "Next"));
        r.push_back(label(S, "label_2", S, {60, 70, 201, 51}, Font1,
                          "Click Next to proceed to controller calibration mode", Centre, true));
        r.push_back(label(S, "label", S, {55, 20, 221, 71}, Heading, "Update  Successful\n\n"));
        r.push_back(label(S, "label_3", S, {100, 40, 101, 31}, Font1, "Version: 1.15", Centre, true));

        const QString N = QStringLiteral("NotSuccessedDlg");
        r.push_back(button(N, "pushButton", N, {110, 140, 75, 31}, QString(), "OK"));
        r.push_back(label(N, "label", N, {50, 20, 221, 71}, Heading, "Update Not Successful\n\n"));
        r.push_back(label(N, "label_2", N, {50, 40, 211, 91}, Font1,
                          "Please re-connect the USB cable and try again", Centre, true));

        const QString I = QStringLiteral("InstructionsDlg");
        // Each page panel fills the whole dialog, whose fixed size is also 670 by 470.
        const QRect panel(0, 0, 670, 470);
        // Back and Next are created first; the dialog raises them later, so creation order and
        // stacking differ here.
        r.push_back(button(I, "pushButton_Back", I, {50, 420, 75, 31}, QString(), "Back"));
        r.push_back(button(I, "pushButton_Next", I, {550, 420, 75, 31}, QString(), "Next"));
        r.push_back(widget(I, "widget_1", "QWidget", I, panel));
        r.push_back(label(I, "label_text_1", "widget_1", {30, 30, 601, 151}, Font1,
                          "<html><head/><body><p>1. Disconnect the USB cable from your computer.</p>"
                          "<p>2. Press and hold the Nexus, Menu, and View buttons simultaneously, "
                          "then connect the USB cable to the USB port of the Windows PC.</p>"
                          "<p>3. Once plugged in, the LED under the Nexus button will flash rapidly "
                          "indicating the controller has successfully entered calibration mode. "
                          "You may now release the three buttons.</p></body></html>",
                          Default, true));
        r.push_back(label(I, "label_imge_1", "widget_1", {130, 170, 410, 237},
                          "border-image: url(:/imge_1.png);", QString()));
        r.push_back(label(I, "label_Title", I, {220, 10, 221, 31}, "font: 75 12pt \"Arial\";",
                          "Controller Calibration Instructions"));
        r.push_back(widget(I, "widget_2", "QWidget", I, panel));
        r.push_back(label(I, "label_imge_2", "widget_2", {120, 110, 430, 277},
                          "border-image: url(:/imge_2.png);", QString()));
        r.push_back(label(I, "label_text_7", "widget_2", {30, 30, 611, 71}, Font1,
                          "4.  Rotate both analog sticks clockwise for three (3) complete rotations "
                          "then press both triggers simultaneously to the max distance and release "
                          "three (3) times.",
                          Default, true));
        r.push_back(widget(I, "widget_3", "QWidget", I, panel));
        r.push_back(label(I, "label_imge_3", "widget_3", {90, 100, 480, 296},
                          "border-image: url(:/imge_3.png);", QString()));
        r.push_back(label(I, "label_text_5", "widget_3", {30, 30, 611, 81}, Font1,
                          "5. Rotate both analog sticks clockwise for three (3) complete rotations "
                          "then press both triggers simultaneously to the max distance and release "
                          "three (3) times.",
                          Default, true));
        r.push_back(widget(I, "widget_4", "QWidget", I, panel));
        // On widget_4 only, so it is visible only on page 2.
        r.push_back(button(I, "pushButton", "widget_4", {302, 400, 91, 51}, QString(),
                           "Update \nAnother\n Controller"));
        r.push_back(label(I, "label_text_6", "widget_4", {30, 30, 611, 151}, Font1,
                          "5. Press the \"D-PAD Down\" and \"Y\" button simultaneously to save "
                          "settings and exit the calibrate mode.\n\n6. Upon successful calibration, "
                          "the LED indicator light will turn from a rapid blink to a solid light. "
                          "You may now use your controller.\n\n7. If calibration is unsuccessful, "
                          "please repeat steps 1 - 7.",
                          Default, true));

        const QString E = QStringLiteral("ExtraDevicesDlg");
        r.push_back(button(E, "pushButton", E, {110, 130, 75, 31}, QString(), "OK"));
        r.push_back(label(E, "label_2", E, {20, 30, 251, 91}, Font1,
                          "Please remove all game controller from your PC first, and only connect "
                          "the one your would like to update by holding both \"View\" and \"Menu\" "
                          "buttons.",
                          Centre, true));
        r.push_back(label(E, "label", E, {40, 10, 221, 71}, Heading, "Update Not Successful\n\n"));
        return r;
    }();
    return all;
}

// The six forms in the order used for data rows.
const QStringList &forms()
{
    static const QStringList names = {"Vorlane", "DescriptionDlg", "SuccessedDlg",
                                      "NotSuccessedDlg", "InstructionsDlg", "ExtraDevicesDlg"};
    return names;
}

// The main window's form goes on a plain QWidget; the dialogs are the
// real classes, so their constructors' work is part of what is checked.
std::unique_ptr<QWidget> makeForm(const QString &form)
{
    // ui holds only pointers; the widgets belong to window and outlive it.
    if (form == QLatin1String("Vorlane")) {
        auto window = std::make_unique<QWidget>();
        Ui::Vorlane ui;
        ui.setupUi(window.get());
        return window;
    }
    if (form == QLatin1String("DescriptionDlg"))
        return std::make_unique<DescriptionDlg>();
    if (form == QLatin1String("SuccessedDlg"))
        return std::make_unique<SuccessedDlg>();
    if (form == QLatin1String("NotSuccessedDlg"))
        return std::make_unique<NotSuccessedDlg>();
    if (form == QLatin1String("InstructionsDlg"))
        return std::make_unique<InstructionsDlg>();
    if (form == QLatin1String("ExtraDevicesDlg"))
        return std::make_unique<ExtraDevicesDlg>();
    // An unknown name gives null, which the callers check.
    return nullptr;
}

// Searches recursively and gives null when the name is missing or used more than once.
QWidget *child(QWidget *form, const QString &name)
{
    const auto found = form->findChildren<QWidget *>(name);
    return found.size() == 1 ? found.first() : nullptr;
}

QStringList names(const QList<QWidget *> &widgets)
{
    QStringList out;
    for (QWidget *w : widgets)
        out << w->objectName();
    return out;
}

// Keeps children() order, which is stacking order, and drops children that are not widgets.
QList<QWidget *> directChildWidgets(QWidget *parent)
{
    QList<QWidget *> out;
    for (QObject *o : parent->children()) {
        if (o->isWidgetType())
            out << static_cast<QWidget *>(o);
    }
    return out;
}

// Watches the whole application for widgets being given a parent; used
// while a form is built, it sees the widgets in the order they are created.
class CreationRecorder : public QObject
{
public:
    // Installed on the application, so it sees events for every object, including widgets created
    // while a form is built.
    CreationRecorder() { qApp->installEventFilter(this); }
    ~CreationRecorder() override { qApp->removeEventFilter(this); }
    // QPointer turns into null if a recorded widget is deleted, which creationOrder() checks.
    QList<QPointer<QObject>> added;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            // The event comes while the child is being created, before setupUi() gives it its
            // object name, so only the pointer is kept and names are read afterwards.
            QObject *c = static_cast<QChildEvent *>(event)->child();
            if (c->isWidgetType())
                added << c;
        }
        // Returning false lets the event go on to its receiver.
        return false;
    }
};

} // namespace

class TestForms : public QObject
{
    Q_OBJECT

private slots:
    void widgets_data();
    void widgets();
    void creationOrder_data();
    void creationOrder();
    void stacking_data();
    void stacking();
    void translation_data();
    void translation();
    void windows_data();
    void windows();
    void pictures_data();
    void pictures();
};

void TestForms::widgets_data()
{
    QTest::addColumn<int>("row");
    for (size_t i = 0; i < rows().size(); ++i) {
        const Row &r = rows()[i];
        // One row per table entry, named form/widget, carrying its index into rows().
        QTest::addRow("%s/%s", qPrintable(r.form), qPrintable(r.name)) << int(i);
    }
}

void TestForms::widgets()
{
    QFETCH(int, row);
    // The whole form is built again for each row.
    const Row &r = rows()[size_t(row)];
    const auto form = makeForm(r.form);
    QVERIFY(form);
    QWidget *w = child(form.get(), r.name);
    QVERIFY2(w, "missing, or its object name is not unique");

    // The exact class name is compared, so a subclass would fail.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), r.cls);
    QVERIFY(w->parentWidget());
    QCOMPARE(w->parentWidget()->objectName(), r.parent);
    QCOMPARE(w->geometry(), r.geometry);
    QCOMPARE(w->styleSheet(), r.styleSheet);

    // QLabel derives from QFrame, so this branch must come before the QFrame one.
    if (auto *l = qobject_cast<QLabel *>(w)) {
        QCOMPARE(l->text(), r.text);
        QCOMPARE(int(l->alignment()), r.alignment);
        QCOMPARE(l->wordWrap(), r.wordWrap);
    } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
        QCOMPARE(e->text(), r.text);
        QCOMPARE(int(e->alignment()), r.alignment);
        QCOMPARE(e->isReadOnly(), r.readOnly);
    } else if (auto *b = qobject_cast<QPushButton *>(w)) {
        QCOMPARE(b->text(), r.text);
        QVERIFY(!b->autoRepeat());
    } else if (auto *p = qobject_cast<QProgressBar *>(w)) {
        QCOMPARE(p->value(), 0);
    } else if (auto *f = qobject_cast<QFrame *>(w)) {
        QCOMPARE(f->frameShape(), QFrame::HLine);
        QCOMPARE(f->frameShadow(), QFrame::Sunken);
    } else {
        // Plain QWidgets land here, and their rows must not claim a text.
        QVERIFY(!r.hasText);
    }
}

void TestForms::creationOrder_data()
{
    QTest::addColumn<QString>("form");
    for (const QString &f : forms())
        QTest::newRow(qPrintable(f)) << f;
}

void TestForms::creationOrder()
{
    QFETCH(QString, form);
    QStringList expected;
    for (const Row &r : rows()) {
        if (r.form == form)
            expected << r.name;
    }

    // Installed before the form is built; the top-level window has no parent, so it is never
    // recorded.
    CreationRecorder recorder;
    const auto window = makeForm(form);
    QStringList created;
    for (const QPointer<QObject> &o : recorder.added) {
        // Keeps only widgets still alive inside this window, so anything created elsewhere
        // meanwhile is ignored.
        if (o && window->isAncestorOf(static_cast<QWidget *>(o.data())))
            created << o->objectName();
    }
    // Also proves the form holds no widget beyond its table.
    QCOMPARE(created, expected);
    // Counts every descendant, including any the recorder missed.
    QCOMPARE(window->findChildren<QWidget *>().size(), expected.size());
}

void TestForms::stacking_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("bottomToTop");
    for (const QString &f : forms()) {
        // Skipped because the dialog raises widgets, so creation order is not its stacking.
        if (f == QLatin1String("InstructionsDlg"))
            continue;
        // No raises: later widgets lie above earlier ones.
        QStringList order;
        for (const Row &r : rows()) {
            // Only direct children of the form are stacked against each other; widgets inside
            // panels are not.
            if (r.form == f && r.parent == f)
                order << r.name;
        }
        QTest::newRow(qPrintable(f)) << f << order;
    }
    // The form raises widget_4, widget_1, widget_2, widget_3, Back, Next and
    // the title; opening on page 0 raises Back and Next once more.
    QTest::newRow("InstructionsDlg")
        << QStringLiteral("InstructionsDlg")
        << QStringList{"widget_4", "widget_1", "widget_2", "widget_3",
                       "label_Title", "pushButton_Back", "pushButton_Next"};
}

void TestForms::stacking()
{
    QFETCH(QString, form);
    QFETCH(QStringList, bottomToTop);
    const auto window = makeForm(form);
    QCOMPARE(names(directChildWidgets(window.get())), bottomToTop);
}

void TestForms::translation_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    for (const Row &r : rows()) {
        if (!r.hasText)
            continue;
        // Empty texts are expected to stay empty rather than become "form|"; every other text must
        // come back marked with its form's name as the context.
        QString expected = r.text.isEmpty() ? QString() : r.form + QLatin1Char('|') + r.text;
        // Opening on page 0 rewrites this caption without translation.
        if (r.form == QLatin1String("InstructionsDlg") && r.name == QLatin1String("pushButton_Next"))
            expected = r.text;
        QTest::addRow("%s/%s", qPrintable(r.form), qPrintable(r.name)) << r.form << r.name << expected;
    }
}

void TestForms::translation()
{
    QFETCH(QString, form);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // The translator is removed at the end of the block, so only construction runs under it, and
    // the text is read after.
    std::unique_ptr<QWidget> window;
    {
        MarkingTranslator translator;
        window = makeForm(form);
    }
    QWidget *w = child(window.get(), name);
    QVERIFY(w);
    // The "text" property reads labels, buttons and line edits alike.
    QCOMPARE(w->property("text").toString(), expected);
}

void TestForms::windows_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<QString>("title");
    // The form only sizes the main window; the window class fixes the size
    // and sets the title after building it.
    QTest::newRow("Vorlane") << "Vorlane" << QSize(400, 300) << false << QString();
    QTest::newRow("DescriptionDlg") << "DescriptionDlg" << QSize(400, 300) << true << WizardTitle;
    QTest::newRow("SuccessedDlg") << "SuccessedDlg" << QSize(300, 180) << true << WizardTitle;
    QTest::newRow("NotSuccessedDlg") << "NotSuccessedDlg" << QSize(300, 190) << true << WizardTitle;
    QTest::newRow("InstructionsDlg") << "InstructionsDlg" << QSize(670, 470) << true << WizardTitle;
    QTest::newRow("ExtraDevicesDlg") << "ExtraDevicesDlg" << QSize(300, 190) << true << WizardTitle;
}

void TestForms::windows()
{
    QFETCH(QString, form);
    QFETCH(QSize, size);
    QFETCH(bool, fixed);
    QFETCH(QString, title);
    const auto window = makeForm(form);
    QCOMPARE(window->objectName(), form);
    QCOMPARE(window->size(), size);
    QCOMPARE(window->windowTitle(), title);
    // Building a form never shows it.
    QVERIFY(window->isHidden());
    QVERIFY(!window->parentWidget());
    if (!fixed)
        return;
    QCOMPARE(window->minimumSize(), size);
    QCOMPARE(window->maximumSize(), size);

    // Only the context-help hint goes; every other flag a dialog gets stays.
    const QDialog plain;
    QVERIFY(plain.windowFlags() & Qt::WindowContextHelpButtonHint);
    QCOMPARE(window->windowFlags(), plain.windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

void TestForms::pictures_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("picture");
    QTest::newRow("logo") << "Vorlane" << "label_2" << ":/velmar.png";
    QTest::newRow("plug in") << "DescriptionDlg" << "label_2" << ":/home3.png";
    QTest::newRow("page 0") << "InstructionsDlg" << "label_imge_1" << ":/imge_1.png";
    QTest::newRow("page 1") << "InstructionsDlg" << "label_imge_2" << ":/imge_2.png";
    QTest::newRow("alternative step 5") << "InstructionsDlg" << "label_imge_3" << ":/imge_3.png";
}

// Each picture label has exactly its picture's size, so nothing is scaled.
void TestForms::pictures()
{
    QFETCH(QString, form);
    QFETCH(QString, name);
    QFETCH(QString, picture);
    const auto window = makeForm(form);
    QWidget *w = child(window.get(), name);
    QVERIFY(w);
    // The style sheet must name the same resource that is loaded below.
    QVERIFY(w->styleSheet().contains(QStringLiteral("url(%1)").arg(picture)));
    const QImage image(picture);
    // A null image means the resource is missing from the build.
    QVERIFY2(!image.isNull(), qPrintable(picture));
    QCOMPARE(image.size(), w->size());
}

QTEST_MAIN(TestForms)
#include "tst_forms.moc"
