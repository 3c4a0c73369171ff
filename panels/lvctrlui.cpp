#include "lvctrlui.h"

#include <QStyle>

LvCtrlUi::LvCtrlUi(QWidget *parent)
    : QFrame(parent)
{
    setupUi(this);

    JogP->setIcon(style()->standardIcon(QStyle::SP_MediaSkipForward));
    Stop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    JogN->setIcon(style()->standardIcon(QStyle::SP_MediaSkipBackward));

    connect(Go, &QAbstractButton::clicked, this, &LvCtrlUi::go);
    connect(Vel, &QLineEdit::editingFinished, this, &LvCtrlUi::newVel);
    connect(Acc, &QLineEdit::editingFinished, this, &LvCtrlUi::newAcc);
    connect(JogP, &QAbstractButton::clicked, this, &LvCtrlUi::jogP);
    connect(JogN, &QAbstractButton::clicked, this, &LvCtrlUi::jogN);
    connect(Stop, &QAbstractButton::clicked, this, &LvCtrlUi::stop);
}
