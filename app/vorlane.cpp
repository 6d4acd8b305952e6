// SPDX-License-Identifier: MIT
#include "vorlane.h"
#include "ui_vorlane.h"

#include "accessrefusedbox.h"
#include "controllercount.h"
#include "detectionstate.h"
#include "hubwalk.h"
#include "wizardtitle.h"

#include <QDebug>
#include <QDialog>
#include <QTimer>

namespace {
constexpr int WindowWidth = 400;
constexpr int WindowHeight = 300;
constexpr int SearchIntervalMs = 100;
constexpr int StatusIntervalMs = 1000;
constexpr char ConnectedText[] = "Connected";
constexpr char DisconnectedText[] = "Disconnected";
constexpr char ExtraControllersLog[] = "controllers attached, nothing sent:";
} // namespace

Vorlane::Vorlane(QWidget *parent)
    : QWidget(parent)
    , upgrade(nullptr)
    , transfer(nullptr)
    , descriptionDlg(nullptr)
    , successedDlg(nullptr)
    , notSuccessedDlg(nullptr)
    , instructionsDlg(nullptr)
    , extraDevicesDlg(nullptr)
    , statusTimer(nullptr)
    , promptRefused(false)
    , ui(new Ui::Vorlane)
{
    ui->setupUi(this);
    statusTimer = new QTimer(this);
    upgrade.loadFirmware();
    ui->progressBar->setRange(0, Bootloader::ProgressDone);
    statusTimer->start(StatusIntervalMs);
    setFixedSize(WindowWidth, WindowHeight);
    setWindowTitle(wizardWindowTitle());
    connect(&descriptionDlg, &DescriptionDlg::showWindow, this, &Vorlane::showMainWindow);
    connect(&instructionsDlg, &InstructionsDlg::showWindow, this, &Vorlane::showHomeWindow);
    connect(&upgrade, &HandleUpgrade::ProgressValue, this, &Vorlane::GetProgressValue);
    connect(statusTimer, &QTimer::timeout, this, &Vorlane::searTimerOut);

    // The window shows only once the user has the controller at hand.
    if (descriptionDlg.exec() == QDialog::Accepted)
        show();
    else
        promptRefused = true;
    ui->label_version->hide();
    ui->lineEdit_Version->hide();
}

Vorlane::~Vorlane()
{
    delete ui;
}

void Vorlane::on_pushButton_Upgrade_clicked()
{
    if (!transfer.findController()) {
        notSuccessedDlg.exec();
        return;
    }
    // Plugged in after the last poll: wait for the poll to see it.
    if (!controllerFound)
        return;
    // The walk's string request sends the controller into its bootloader;
    // without an image to write it would be left there.
    if (!upgrade.firmwareValid()) {
        qDebug() << "firmware image invalid, nothing sent:" << upgrade.firmwareSize() << "bytes";
        updateFailed();
        return;
    }
    // The walk's request would switch every attached controller, and the
    // search writes only the first bootloader it finds: with more than one,
    // the others would be left in their bootloaders.
    const int controllers = attachedControllerCount();
    if (controllers > 1) {
        qDebug() << ExtraControllersLog << controllers;
        extraDevicesDlg.exec();
        return;
    }
    walkHostControllers();

    ui->progressBar->setValue(0);
    upgrade.searchTimer->start(SearchIntervalMs);
}

void Vorlane::GetProgressValue(int value)
{
    if (value >= ui->progressBar->minimum() && value <= ui->progressBar->maximum())
        ui->progressBar->setValue(value);
    ui->lineEdit_Connect->setText(QString::fromLatin1(ConnectedText));

    if (value == Bootloader::ProgressFailed)
        updateFailed();
    else if (value == Bootloader::ProgressDone)
        updateSucceeded();
}

void Vorlane::updateFailed()
{
    const int result = notSuccessedDlg.exec();
    ui->progressBar->setValue(0);
    if (result == QDialog::Accepted)
        versionKnown = false;
}

void Vorlane::updateSucceeded()
{
    if (successedDlg.exec() != QDialog::Accepted) {
        ui->progressBar->setValue(0);
        return;
    }
    hide();
    // Leaving the instructions or the next prompt any other way ends the
    // program: no window is left visible.
    if (instructionsDlg.exec() != QDialog::Accepted)
        return;
    if (descriptionDlg.exec() != QDialog::Accepted)
        return;
    ui->progressBar->setValue(0);
    show();
    qDebug() << "value:" << Bootloader::ProgressDone;
}

void Vorlane::searTimerOut()
{
    if (promptRefused)
        close();

    const bool connected = transfer.pollController();
    ui->lineEdit_Connect->setText(QString::fromLatin1(connected ? ConnectedText : DisconnectedText));
    if (versionKnown) {
        ui->lineEdit_Version->setText(QLatin1Char('V') + firmwareVersion);
        ui->label_version->show();
        ui->lineEdit_Version->show();
    } else {
        ui->label_version->hide();
        ui->lineEdit_Version->hide();
    }

    explainRefusedAccess(!connected && transfer.accessRefused());
}

void Vorlane::explainRefusedAccess(bool refused)
{
    // The check counts a refusal only once udev is done with the node: a
    // node the kernel has just made (a controller back as its bootloader)
    // is root's alone until then. Over the window, so not while it waits
    // behind a prompt. Set first: the poll goes on inside the box's loop.
    if (refused && !accessExplained && isVisible()) {
        accessExplained = true;
        showAccessRefusedBox(this);
    }
}

void Vorlane::showMainWindow()
{
    raise();
    show();
    qDebug() << "show mainwindow";
}

void Vorlane::showHomeWindow()
{
    descriptionDlg.show();
}
