// SPDX-License-Identifier: MIT
#ifndef EXTRADEVICESDLG_H
#define EXTRADEVICESDLG_H

#include <QDialog>

namespace Ui {
class ExtraDevicesDlg;
}

// Asks the user to unplug every other controller. Built with the other
// dialogs, but the wizard has no step that shows it.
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
