// SPDX-License-Identifier: MIT
#include "descriptiondlg.h"
#include "ui_descriptiondlg.h"
#include "wizardtitle.h"

DescriptionDlg::DescriptionDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DescriptionDlg)
{
    ui->setupUi(this);
    setFixedSize(400, 300);
    setWindowTitle(wizardWindowTitle());
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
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
