// SPDX-License-Identifier: MIT
#ifndef SUCCESSEDDLG_H
#define SUCCESSEDDLG_H

#include <QDialog>

namespace Ui {
class SuccessedDlg;
}

// Reports a finished update and leads on to the calibration instructions.
class SuccessedDlg : public QDialog
{
    Q_OBJECT

public:
    explicit SuccessedDlg(QWidget *parent = nullptr);
    ~SuccessedDlg() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pushButton_clicked();

private:
    Ui::SuccessedDlg *ui;
};

#endif // SUCCESSEDDLG_H
