#ifndef VORLANE_H
#define VORLANE_H

#include "handleupgrade.h"

#include <QWidget>

namespace Ui {
class Vorlane;
}

// The updater's main window: status, progress and the Update button.
class Vorlane : public QWidget
{
    Q_OBJECT

public:
    explicit Vorlane(QWidget *parent = nullptr);
    ~Vorlane() override;

private slots:
    void on_pushButton_Upgrade_clicked();
    void GetProgressValue(int value);

private:
    HandleUpgrade upgrade;
    Ui::Vorlane *ui;
};

#endif // VORLANE_H
