// SPDX-License-Identifier: MIT
#include "notsuccesseddlg.h"
#include "ui_notsuccesseddlg.h"
#include "wizarddialog.h"

NotSuccessedDlg::NotSuccessedDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::NotSuccessedDlg)
{
    ui->setupUi(this);
    setUpWizardDialog(this, 300, 190);
}

NotSuccessedDlg::~NotSuccessedDlg()
{
    delete ui;
}

void NotSuccessedDlg::closeEvent(QCloseEvent *event)
{
    // Closing from the title bar counts as declining, even if the dialog
    // is already hidden; the close itself always goes through.
    Q_UNUSED(event)
    reject();
}

void NotSuccessedDlg::on_pushButton_clicked()
{
    accept();
}
