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
    forwardFinishedEdits(Vel, &LvCtrlUi::newVel);
    forwardFinishedEdits(Acc, &LvCtrlUi::newAcc);
    connect(JogP, &QAbstractButton::clicked, this, &LvCtrlUi::jogP);
    connect(JogN, &QAbstractButton::clicked, this, &LvCtrlUi::jogN);
    connect(Stop, &QAbstractButton::clicked, this, &LvCtrlUi::stop);
}

void LvCtrlUi::forwardFinishedEdits(QLineEdit *field, void (LvCtrlUi::*finished)())
{
    // Qt also finishes an edit when the field loses focus after setText(), which is how the link
    // writes its read-back values; forwarding that would send them back to the controller unasked.
    // So Return always counts, leaving the field only after the operator changed the text.
    // returnPressed comes before editingFinished and clears the flag, so Return counts once.
    connect(field, &QLineEdit::returnPressed, this, [this, field, finished] {
        field->setModified(false);
        emit(this->*finished)();
    });
    connect(field, &QLineEdit::editingFinished, this, [this, field, finished] {
        if (!field->isModified())
            return;
        field->setModified(false);
        emit(this->*finished)();
    });
}
