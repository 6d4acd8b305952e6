// SPDX-License-Identifier: MIT
#ifndef NOTSUCCESSEDDLG_H
#define NOTSUCCESSEDDLG_H

#include <QDialog>

namespace Ui {
class NotSuccessedDlg;
}

// Reports a failed update, or an Update pressed with no controller found.
class NotSuccessedDlg : public QDialog
{
    Q_OBJECT

public:
    explicit NotSuccessedDlg(QWidget *parent = nullptr);
    ~NotSuccessedDlg() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pushButton_clicked();

private:
    Ui::NotSuccessedDlg *ui;
};

#endif // NOTSUCCESSEDDLG_H
