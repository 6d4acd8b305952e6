// SPDX-License-Identifier: MIT
#ifndef INSTRUCTIONSDLG_H
#define INSTRUCTIONSDLG_H

#include <QDialog>

namespace Ui {
class InstructionsDlg;
}

// Last step of the wizard: calibration instructions on three pages with
// Back and Next; the last page can send the user back to the connect
// prompt for another controller.
class InstructionsDlg : public QDialog
{
    Q_OBJECT

public:
    explicit InstructionsDlg(QWidget *parent = nullptr);
    ~InstructionsDlg() override;

signals:
    // The result is never looked at by the emitter.
    int showWindow();

private slots:
    void on_pushButton_clicked();
    void on_pushButton_Back_clicked();
    void on_pushButton_Next_clicked();

private:
    void showPage(int page);
    void hideAllPages();

    // Kept between runs: only "Update Another Controller" rewinds it.
    int pageIndex;
    Ui::InstructionsDlg *ui;
};

#endif // INSTRUCTIONSDLG_H
