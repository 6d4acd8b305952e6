// SPDX-License-Identifier: MIT
#include "successeddlg.h"
#include "ui_successeddlg.h"
#include "wizarddialog.h"

SuccessedDlg::SuccessedDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::SuccessedDlg)
{
    ui->setupUi(this);
    setUpWizardDialog(this, 300, 180);
}

SuccessedDlg::~SuccessedDlg()
{
    delete ui;
}

void SuccessedDlg::closeEvent(QCloseEvent *event)
{
    // Closing from the title bar counts as declining, even if the dialog
    // is already hidden; the close itself always goes through.
    Q_UNUSED(event)
    reject();
}

void SuccessedDlg::on_pushButton_clicked()
{
    accept();
}
