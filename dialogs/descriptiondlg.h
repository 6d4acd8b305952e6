// SPDX-License-Identifier: MIT
#ifndef DESCRIPTIONDLG_H
#define DESCRIPTIONDLG_H

#include <QDialog>

namespace Ui {
class DescriptionDlg;
}

// First step of the wizard: asks the user to plug the controller in.
// OK always accepts; nothing here looks at the USB bus.
class DescriptionDlg : public QDialog
{
    Q_OBJECT

public:
    explicit DescriptionDlg(QWidget *parent = nullptr);
    ~DescriptionDlg() override;

signals:
    void showWindow();

private slots:
    void on_Home_OK_clicked();

private:
    Ui::DescriptionDlg *ui;
};

#endif // DESCRIPTIONDLG_H
