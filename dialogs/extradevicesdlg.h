// SPDX-License-Identifier: MIT
#ifndef EXTRADEVICESDLG_H
#define EXTRADEVICESDLG_H

#include <QDialog>

namespace Ui {
class ExtraDevicesDlg;
}

// Asks the user to unplug every other controller. Update shows it, and
// stops, when more than one controller is attached.
class ExtraDevicesDlg : public QDialog
{
    Q_OBJECT

public:
    explicit ExtraDevicesDlg(QWidget *parent = nullptr);
    ~ExtraDevicesDlg() override;

private slots:
    void on_pushButton_clicked();

private:
    Ui::ExtraDevicesDlg *ui;
};

#endif // EXTRADEVICESDLG_H
