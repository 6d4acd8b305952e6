// SPDX-License-Identifier: MIT
#include "extradevicesdlg.h"
#include "ui_extradevicesdlg.h"
#include "wizardtitle.h"

ExtraDevicesDlg::ExtraDevicesDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ExtraDevicesDlg)
{
    ui->setupUi(this);
    setFixedSize(300, 190);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(wizardWindowTitle());
}

ExtraDevicesDlg::~ExtraDevicesDlg()
{
    delete ui;
}

void ExtraDevicesDlg::on_pushButton_clicked()
{
    accept();
}
