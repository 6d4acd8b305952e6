// SPDX-License-Identifier: MIT
#ifndef VORLANE_H
#define VORLANE_H

#include "controllertransfer.h"
#include "descriptiondlg.h"
#include "extradevicesdlg.h"
#include "handleupgrade.h"
#include "instructionsdlg.h"
#include "notsuccesseddlg.h"
#include "successeddlg.h"

#include <QWidget>

class QTimer;

namespace Ui {
class Vorlane;
}

// The updater's main window: status, progress and the Update button. It owns
// the engine, the detector and every dialog of the wizard, and leads the user
// from one to the next.
class Vorlane : public QWidget
{
    Q_OBJECT

public:
    explicit Vorlane(QWidget *parent = nullptr);
    ~Vorlane() override;

private slots:
    void on_pushButton_Upgrade_clicked();
    void GetProgressValue(int value);
    void searTimerOut();
    void showMainWindow();
    void showHomeWindow();

private:
    void updateFailed();
    void updateSucceeded();
    void explainRefusedAccess(bool refused);

    HandleUpgrade upgrade;
    ControllerTransfer transfer;
    DescriptionDlg descriptionDlg;
    SuccessedDlg successedDlg;
    NotSuccessedDlg notSuccessedDlg;
    InstructionsDlg instructionsDlg;
    ExtraDevicesDlg extraDevicesDlg;
    QTimer *statusTimer;
    bool promptRefused;
    Ui::Vorlane *ui;
    // Why the controller cannot be reached is said once a run.
    bool accessExplained = false;
};

#endif // VORLANE_H
