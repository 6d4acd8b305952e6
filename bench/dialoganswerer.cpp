// SPDX-License-Identifier: MIT
#include "dialoganswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace {

constexpr int LookIntervalMs = 2;

bool isClass(const QWidget *widget, const char *name)
{
    return qstrcmp(widget->metaObject()->className(), name) == 0;
}

QAbstractButton *visibleButton(QWidget *dialog, const char *name)
{
    auto *button = dialog->findChild<QAbstractButton *>(QString::fromLatin1(name));
    return button && button->isVisible() ? button : nullptr;
}

} // namespace

DialogAnswerer::DialogAnswerer()
{
    connect(&timer, &QTimer::timeout, this, &DialogAnswerer::look);
    timer.start(LookIntervalMs);
}

bool DialogAnswerer::anyDialogVisible()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(top) && top->isVisible())
            return true;
    }
    return false;
}

void DialogAnswerer::look()
{
    // The prompt that the instructions show modelessly is already on
    // screen when its modal run starts and never becomes the active modal
    // widget, so every visible dialog counts.
    QWidget *dialog = QApplication::activeModalWidget();
    if (!dialog) {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog *>(top) && top->isVisible())
                dialog = top;
        }
    }
    if (dialog && dialog->isVisible())
        answer(dialog);
    if (onLook)
        onLook();
}

void DialogAnswerer::answer(QWidget *dialog)
{
    const char *buttonName = nullptr;
    if (isClass(dialog, "DescriptionDlg")) {
        buttonName = "Home_OK";
    } else if (isClass(dialog, "SuccessedDlg")) {
        buttonName = "pushButton";
    } else if (isClass(dialog, "InstructionsDlg")) {
        buttonName = visibleButton(dialog, "pushButton") ? "pushButton" : "pushButton_Next";
    } else if (isClass(dialog, "NotSuccessedDlg")) {
        noted << QStringLiteral("the update failed");
        buttonName = "pushButton";
    } else if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
        noted << QStringLiteral("message box: ") + box->text();
        box->accept();
        return;
    } else {
        return;
    }
    if (QAbstractButton *button = visibleButton(dialog, buttonName))
        button->click();
    else
        noted << QStringLiteral("%1: no visible button %2")
                     .arg(QString::fromLatin1(dialog->metaObject()->className()), QString::fromLatin1(buttonName));
}
