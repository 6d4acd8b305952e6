// SPDX-License-Identifier: MIT
#include "descriptiondlg.h"
#include "ui_descriptiondlg.h"
#include "wizarddialog.h"

DescriptionDlg::DescriptionDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DescriptionDlg)
{
    ui->setupUi(this);
    setUpWizardDialog(this, 400, 300);
}

DescriptionDlg::~DescriptionDlg()
{
    delete ui;
}

void DescriptionDlg::on_Home_OK_clicked()
{
    // Hide first: whoever listens shows the main window in our place.
    accept();
    emit showWindow();
}
