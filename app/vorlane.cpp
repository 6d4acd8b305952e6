#include "vorlane.h"
#include "ui_vorlane.h"

#include <QTimer>

namespace {
const char WindowTitle[] = "Velmar Kestrine Conroller Firmware Updater";
constexpr int WindowWidth = 400;
constexpr int WindowHeight = 300;
constexpr int SearchIntervalMs = 100;
const char ConnectedText[] = "Connected";
} // namespace

Vorlane::Vorlane(QWidget *parent)
    : QWidget(parent)
    , upgrade(nullptr)
    , ui(new Ui::Vorlane)
{
    ui->setupUi(this);
    upgrade.loadFirmware();
    ui->progressBar->setRange(0, Bootloader::ProgressDone);
    setFixedSize(WindowWidth, WindowHeight);
    setWindowTitle(QString::fromLatin1(WindowTitle));
    connect(&upgrade, &HandleUpgrade::ProgressValue, this, &Vorlane::GetProgressValue);
    show();
}

Vorlane::~Vorlane()
{
    delete ui;
}

void Vorlane::on_pushButton_Upgrade_clicked()
{
    ui->progressBar->setValue(0);
    upgrade.searchTimer->start(SearchIntervalMs);
}

void Vorlane::GetProgressValue(int value)
{
    if (value >= ui->progressBar->minimum() && value <= ui->progressBar->maximum())
        ui->progressBar->setValue(value);
    ui->lineEdit_Connect->setText(QString::fromLatin1(ConnectedText));
}
