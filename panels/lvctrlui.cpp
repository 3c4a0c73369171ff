// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lvctrlui.h"

#include <QIcon>
#include <QPointer>
#include <QStyle>

namespace {

// The style builds a standard icon anew from its image files on every call, which made the three
// icons the largest single cost of a window with hundreds of rows. The set lives as long as the
// style it came from.
class RowIcons : public QObject
{
public:
    explicit RowIcons(QStyle *style)
        : QObject(style)
        , forward(style->standardIcon(QStyle::SP_MediaSkipForward))
        , stop(style->standardIcon(QStyle::SP_MediaStop))
        , backward(style->standardIcon(QStyle::SP_MediaSkipBackward))
    {
    }

    const QIcon forward;
    const QIcon stop;
    const QIcon backward;
};

const RowIcons &rowIcons(QStyle *style)
{
    static QPointer<RowIcons> icons;
    if (!icons || icons->parent() != style)
        icons = new RowIcons(style);
    return *icons;
}

} // namespace

LvCtrlUi::LvCtrlUi(QWidget *parent)
    : QFrame(parent)
{
    setupUi(this);

    const RowIcons &icons = rowIcons(style());
    JogP->setIcon(icons.forward);
    Stop->setIcon(icons.stop);
    JogN->setIcon(icons.backward);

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
