// SPDX-License-Identifier: MIT
#include "extradevicesdlg.h"
#include "ui_extradevicesdlg.h"
#include "wizarddialog.h"

ExtraDevicesDlg::ExtraDevicesDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ExtraDevicesDlg)
{
    ui->setupUi(this);
    // The same 300 by 190 size as the failure dialog.
    setUpWizardDialog(this, 300, 190);
}

ExtraDevicesDlg::~ExtraDevicesDlg()
{
    delete ui;
}

void ExtraDevicesDlg::on_pushButton_clicked()
{
    // OK only accepts; what happens next is left to whoever showed the dialog.
    accept();
}
