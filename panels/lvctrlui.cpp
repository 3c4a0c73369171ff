// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lvctrlui.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetricsF>
#include <QIcon>
#include <QLocale>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>
#include <utility>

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

// Keeps a reading field at least as wide as the widest number the controller's value format
// gives, so that a squeezed grid can never show "2.6925e-06" as "2.6925". Follows the field's
// font and style, which decide that width.
class FitsWidestNumber : public QObject
{
public:
    explicit FitsWidestNumber(QLineEdit *field)
        : QObject(field)
        , field(field)
    {
        field->installEventFilter(this);
        update();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == field
            && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
            update();
        return false;
    }

private:
    void update()
    {
        // As QLineEdit sizes and paints itself: the text and the one-pixel cursor after it, a
        // fixed inner margin of two pixels a side, the text and contents margins, then the
        // frame as the field's style (its style sheet included) draws it.
        constexpr int innerMargin = 2;
        const QString widest = QStringLiteral("-1.23457e+06");
        QStyle *const style = field->style();
        const int text = int(std::ceil(QFontMetricsF(field->font()).horizontalAdvance(widest)))
                         + style->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, field);
        const QMargins textMargins = field->textMargins();
        const QMargins contentsMargins = field->contentsMargins();
        const int inner = text + 2 * innerMargin + textMargins.left() + textMargins.right()
                          + contentsMargins.left() + contentsMargins.right();

        QStyleOptionFrame option;
        option.initFrom(field);
        option.lineWidth = field->hasFrame()
                               ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field)
                               : 0;
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        option.features = QStyleOptionFrame::None;
        const QSize outer = style->sizeFromContents(
            QStyle::CT_LineEdit, &option, QSize(inner, field->sizeHint().height()), field);
        field->setMinimumWidth(outer.width());
    }

    QLineEdit *const field;
};

} // namespace

LvCtrlUi::LvCtrlUi(QWidget *parent)
    : QFrame(parent)
{
    setupUi(this);

    const RowIcons &icons = rowIcons(style());
    JogP->setIcon(icons.forward);
    Stop->setIcon(icons.stop);
    JogN->setIcon(icons.backward);

    for (QLineEdit *reading : {Value, Vel, Acc})
        new FitsWidestNumber(reading);

    // Shown, not typed into: a number typed there would pass for the controller's, and two rows
    // could be given one name.
    Value->setReadOnly(true);
    AxName->setReadOnly(true);
    setToolTips();
    for (size_t i = 0; i < readings.size(); ++i) {
        QLineEdit *const field = readingFields()[i];
        readings[i].field = field;
        readings[i].styleSheet = field->styleSheet();
        readings[i].toolTip = field->toolTip();
    }

    connect(Go, &QAbstractButton::clicked, this, &LvCtrlUi::go);
    connect(ValueToGo, &QLineEdit::returnPressed, this, &LvCtrlUi::go);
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

void LvCtrlUi::setToolTips()
{
    Drv->setToolTip(tr("The controller of this row"));
    AxName->setToolTip(tr("The axis's name, from the configuration"));
    Value->setToolTip(tr("The position the controller last answered, in its units"));
    ValueToGo->setToolTip(tr("The target in the controller's units: with Abs a position to move "
                             "to, without it a distance to move by. Return or Go sends it."));
    GoAbs->setToolTip(tr("Checked: Go moves to the target position. Unchecked: Go moves by the "
                         "target distance."));
    Go->setToolTip(tr("Sends the move, then reads every axis back (Return in the target does "
                      "the same)"));
    JogN->setToolTip(tr("Moves back by the jog step"));
    JogV->setToolTip(tr("The jog step, a distance in the controller's units"));
    JogP->setToolTip(tr("Moves forward by the jog step"));
    Vel->setToolTip(tr("Velocity as the controller last answered it, in its units per second; "
                       "type a new one and press Return to set it"));
    Acc->setToolTip(tr("Acceleration as the controller last answered it, in its units per "
                       "second squared; type a new one and press Return to set it"));
    Stop->setToolTip(tr("Stops this axis; Escape stops every axis of the window"));
    setChannelTip(-1);
}

void LvCtrlUi::setChannelTip(int channel)
{
    Ch->setToolTip(channel < 0 ? tr("The channel: the controller's axis number minus one")
                               : tr("Channel %1: the controller's axis %2 (the channel is the "
                                    "axis number minus one)")
                                     .arg(channel)
                                     .arg(channel + 1));
}

LvCtrlUi::Reading *LvCtrlUi::reading(const QLineEdit *field)
{
    for (Reading &each : readings) {
        if (each.field == field)
            return &each;
    }
    return nullptr;
}

const LvCtrlUi::Reading *LvCtrlUi::reading(const QLineEdit *field) const
{
    return const_cast<LvCtrlUi *>(this)->reading(field);
}

QString LvCtrlUi::readingText(const QLineEdit *field) const
{
    const Reading *const shown = reading(field);
    return shown && shown->held ? shown->pending : field->text();
}

void LvCtrlUi::putText(QLineEdit *field, const QString &text)
{
    // A reading the field already shows is left as it is: an axis at rest gives the same answer
    // period after period, and set again it would repaint the field, tell accessibility of a
    // change that is none and move the cursor of an operator who is reading it.
    if (field->text() != text) {
        field->setText(text);
        // setText leaves the cursor at the end, and a field narrower than its number would show
        // only the last digits: "12.2818" as "2818".
        field->setCursorPosition(0);
    }
}

void LvCtrlUi::showReading(QLineEdit *field, const QString &text)
{
    Reading *const shown = reading(field);
    if (!shown) {
        putText(field, text);
        return;
    }
    if (m_inView) {
        putText(field, text);
        shown->held = false;
    } else {
        shown->pending = text;
        shown->held = true;
    }
    if (!text.isEmpty())
        shown->answered = QDateTime::currentMSecsSinceEpoch();
    if (!shown->current) {
        shown->current = true;
        field->setStyleSheet(shown->styleSheet);
        field->setToolTip(shown->toolTip);
    }
}

void LvCtrlUi::setInView(bool inView)
{
    if (inView == m_inView)
        return;
    m_inView = inView;
    for (Reading &each : readings) {
        // Shown while the field does not repaint yet, so that it repaints once, with its reading.
        if (inView && std::exchange(each.held, false))
            putText(each.field, std::exchange(each.pending, {}));
        each.field->setUpdatesEnabled(inView);
    }
}

void LvCtrlUi::markNotCurrent()
{
    for (Reading &each : readings) {
        if (!each.current || readingText(each.field).isEmpty())
            continue;
        each.current = false;
        each.field->setStyleSheet(each.styleSheet + QStringLiteral(" color: rgb(128, 128, 128);"));
        each.field->setToolTip(
            tr("%1\nNot current: the connection ended. The last answer came at %2.")
                .arg(each.toolTip,
                     QLocale().toString(QDateTime::fromMSecsSinceEpoch(each.answered).time(),
                                        QStringLiteral("HH:mm:ss"))));
    }
}

void LvCtrlUi::setMoving(bool moving)
{
    if (moving == isMoving())
        return;
    if (moving) {
        movingMark = Value->addAction(style()->standardIcon(QStyle::SP_MediaSeekForward),
                                      QLineEdit::TrailingPosition);
        movingMark->setText(tr("moving"));
        movingMark->setToolTip(tr("moving"));
        Value->setAccessibleName(tr("moving"));
    } else {
        Value->removeAction(movingMark);
        delete movingMark;
        movingMark = nullptr;
        Value->setAccessibleName(QString());
    }
}
