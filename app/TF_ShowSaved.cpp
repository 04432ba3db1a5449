#include "TF_ShowSaved.h"

#include "ui_TF_ShowSaved.h"

#include "platform/ui/WindowPlacement.h"

#include <QLabel>
#include <QShowEvent>
#include <QTimer>

TF_ShowSaved *F_ShowSaved = nullptr;

TF_ShowSaved::TF_ShowSaved(QWidget *parent) : QDialog(parent), ui(new Ui::TF_ShowSaved)
{
    F_ShowSaved = this;
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(198, 62);
    fitLabel();
    CentreOnScreenAtFirstShow(this);

    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    // A coarse timer may fire a little early; the operator is promised the full half second.
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

// The label is laid out for Tahoma's Persian glyphs; the fonts that stand in for it run wider, so
// the label grows about its centre rather than clipping the first letter.
void TF_ShowSaved::fitLabel()
{
    QLabel *label = ui->Label1;
    const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 4;
    if (needed <= label->width())
        return;
    const int centre = label->x() + label->width() / 2;
    const int width = std::min(needed, this->width());
    label->setGeometry(std::max(0, centre - width / 2), label->y(), width, label->height());
}

TF_ShowSaved::~TF_ShowSaved()
{
    if (F_ShowSaved == this)
        F_ShowSaved = nullptr;
    delete ui;
}

void TF_ShowSaved::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TF_ShowSaved::FormShow()
{
    Timer1->start(); // from this showing, also when an earlier one left the timer running
}

void TF_ShowSaved::Timer1Timer()
{
    Timer1->stop();
    close(); // a closed modal window answers cancel
}
