// SPDX-License-Identifier: MIT
#include "instructionsdlg.h"
#include "ui_instructionsdlg.h"
#include "wizarddialog.h"

#include <QDebug>

namespace {
constexpr int LastPage = 2;
} // namespace

InstructionsDlg::InstructionsDlg(QWidget *parent)
    : QDialog(parent)
    , pageIndex(0)
    , ui(new Ui::InstructionsDlg)
{
    ui->setupUi(this);
    setUpWizardDialog(this, 670, 470);

    ui->widget_1->move(0, 0);
    ui->widget_2->move(0, 0);
    ui->widget_3->move(0, 0);
    ui->widget_4->move(0, 0);

    hideAllPages();
    showPage(pageIndex);
}

InstructionsDlg::~InstructionsDlg()
{
    delete ui;
}

void InstructionsDlg::hideAllPages()
{
    ui->widget_1->hide();
    ui->widget_2->hide();
    ui->widget_3->hide();
    ui->widget_4->hide();
}

void InstructionsDlg::showPage(int page)
{
    // widget_4 holds the last page and widget_3 the alternative step 5,
    // which only comes up in the step after End.
    switch (page) {
    case 0:
        ui->pushButton_Back->hide();
        hideAllPages();
        ui->widget_1->show();
        break;
    case 1:
        ui->pushButton_Back->show();
        hideAllPages();
        ui->widget_2->show();
        break;
    case 2:
        hideAllPages();
        ui->widget_4->show();
        break;
    case 3:
        hideAllPages();
        ui->widget_3->show();
        break;
    default:
        break;
    }

    // The panels were just shown; keep the buttons on top of them.
    ui->pushButton_Back->raise();
    ui->pushButton_Next->raise();

    if (pageIndex <= 1)
        ui->pushButton_Next->setText(QStringLiteral("Next"));
    else
        ui->pushButton_Next->setText(QStringLiteral("End"));
}

void InstructionsDlg::on_pushButton_Back_clicked()
{
    // Back is hidden on the first page, which is what keeps the index >= 0.
    --pageIndex;
    showPage(pageIndex);
    qDebug() << pageIndex;
}

void InstructionsDlg::on_pushButton_Next_clicked()
{
    if (pageIndex == LastPage)
        reject();
    ++pageIndex;
    showPage(pageIndex);
    if (pageIndex > LastPage)
        pageIndex = LastPage;
    qDebug() << pageIndex;
}

void InstructionsDlg::on_pushButton_clicked()
{
    pageIndex = 0;
    ui->pushButton_Next->setText(QStringLiteral("Next"));
    showPage(pageIndex);
    accept();
    emit showWindow();
}
