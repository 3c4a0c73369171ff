// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "body.h"

#include "columnheaders.h"
#include "offscreenrows.h"
#include "problemsnotice.h"
#include "tangofront.h"

#include "commands.h"
#include "config.h"
#include "extraitems.h"
#include "items.h"
#include "lvctrlui.h"
#include "lvdriver.h"
#include "positionlog.h"
#include "problems.h"
#include "wireformat.h"

#include "logtext.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// Room the window manager's frame and title bar take from the screen; a window that is not yet
// shown cannot ask for its own.
constexpr QSize windowDecoration(32, 64);

// A field at least as wide as its text, frame and margins included.
void fitToText(QLineEdit *field)
{
    QStyleOptionFrame option;
    option.initFrom(field);
    const int text = field->fontMetrics().horizontalAdvance(field->text()) + 2 * 2
                     + field->textMargins().left() + field->textMargins().right();
    const QSize outer = field->style()->sizeFromContents(
        QStyle::CT_LineEdit, &option, QSize(text, field->sizeHint().height()), field);
    field->setMinimumWidth(std::max(field->minimumWidth(), outer.width()));
}

} // namespace

QString configFileAsKnown(const QString &name, bool named)
{
    return named ? QFileInfo(name).absoluteFilePath() : Problems::fullPath(name);
}

Body::Body(QWidget *parent)
    : Body(ConfigFileRead(), std::numeric_limits<qsizetype>::max(), parent)
{
}

Body::Body(const ConfigFileRead &configFile, qsizetype connectable, QWidget *parent)
    : QFrame(parent)
{
    setupUi(this);
    DriversFrame->setVisible(ShowDrivers->isChecked());
    connect(ShowDrivers, &QCheckBox::toggled, DriversFrame, &QFrame::setVisible);
    if (buildFromConfig() == 0)
        showNoAxis(configFile);
    showProblems();
    scrollWhereTooLarge();
    const qsizetype fit = std::min(registry.drivers.size(), connectable);
    for (qsizetype i = 0; i < fit; ++i)
        registry.drivers.at(i)->tryConnect();
    if (fit < registry.drivers.size()) {
        const QString message =
            QStringLiteral("%1 of %2 controllers are not connected: the limit of open files "
                           "leaves room for %3; the first %3 are")
                .arg(registry.drivers.size() - fit)
                .arg(registry.drivers.size())
                .arg(fit);
        qDebug().noquote() << message;
        addNote(message, QStringLiteral("TooManyControllers"));
    }
}

Body::~Body()
{
    // Before the links go: a client's write may be waiting for one of them.
    delete tango;
}

bool Body::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QFrame::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const QWidget *window = static_cast<QWidget *>(watched)->window();
    // This window's own Escape is its shortcut; in any other (a menu, a dialog, the problems
    // list) Escape also does what it does there: the menu or dialog closes.
    if (key->key() != Qt::Key_Escape || key->isAutoRepeat() || window == this
        || (event == escapeSeen && key->timestamp() == escapeSeenAt))
        return QFrame::eventFilter(watched, event);
    escapeSeen = event;
    escapeSeenAt = key->timestamp();
    if (stopColumn)
        stopEverything();
    else
        sayNoStop();
    return QFrame::eventFilter(watched, event);
}

void Body::closeEvent(QCloseEvent *event)
{
    Q_UNUSED(event);
    emit finishing();
}

int Body::buildFromConfig()
{
    const Setup setup = readSetup(config);
    stopColumn = !setup.stopCommand.isEmpty();
    for (const Setup::Controller &controller : setup.controllers) {
        registry.addDriver(controller.name, controller.address);
        LvDriver *link = registry.drivers.last();
        link->setStopCommand(setup.stopCommand);
        link->setPollPeriod(setup.pollPeriod);
        link->setTracksMotion(setup.tracksMotion());
        connect(link, &LvDriver::stopsDone, this,
                [this, link](bool answered) { stopsAnswered(link, answered); });
        DriversLayout->addWidget(&link->driverUi);
        connect(&link->driverUi, &LvDriverUi::transcriptSaved, this,
                [this, link](const QString &path) {
                    statusBar()->showMessage(tr("Transcript of %1 saved to %2")
                                                 .arg(link->name, QDir::toNativeSeparators(path)));
                });
    }
    const auto linkOf = [this](const Setup::Axis &axis) { return registry.drivers.at(axis.first); };

    for (int row = 0; row < int(setup.rows.size()); ++row)
        placeRow(setup.rows.at(row), *linkOf(setup.rows.at(row).axis), row);
    for (const Setup::Limits &limits : setup.limits)
        linkOf(limits.axis)->setLimits(limits.axis.second, limits.min, limits.max, limits.axisName);

    // Named positions, in a menu of their own above the window's content, in file order.
    QMenu *positionsMenu = nullptr;
    for (const Setup::Position &position : setup.positions) {
        QList<PositionMove> moves;
        for (const Setup::Position::Move &move : position.moves)
            moves.append({linkOf(move.axis), move.axis.second, move.value});
        if (!positionsMenu) {
            auto *bar = new QMenuBar(this);
            bar->setObjectName(QStringLiteral("PositionsBar"));
            positionsMenu = bar->addMenu(tr("&Positions"));
            positionsMenu->setObjectName(QStringLiteral("Positions"));
            bar->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
            topStrip()->insertWidget(0, bar);
        }
        QString text = position.label;
        QAction *action = positionsMenu->addAction(text.replace(u'&', QStringLiteral("&&")));
        connect(action, &QAction::triggered, this,
                [this, label = position.label, moves] { goToPosition(label, moves); });
    }

    if (!setup.rows.isEmpty())
        addColumnHeaders();

    // Every position a row shows, by the names its channel line gives.
    const QList<Setup::Row> shown = setup.shownRows();
    for (const Setup::Row &row : shown)
        rowPanels << &linkOf(row.axis)->ctrlUi[row.axis.second - 1];
    if (!setup.positionLog.isEmpty()) {
        positionLog = new PositionLog(setup.positionLog, this);
        connect(positionLog, &PositionLog::failed, this, &Body::showLogProblem);
        for (const Setup::Row &row : shown) {
            const int axis = row.axis.second;
            connect(linkOf(row.axis), &LvDriver::recordChanged, positionLog,
                    [log = positionLog, link = linkOf(row.axis), axis, row](int changed,
                                                                            unsigned parts) {
                        if (changed != axis || !(parts & AxisRecord::Position))
                            return;
                        // An emptied position is no answer.
                        const AxisRecord::Reading &position = link->record(axis).position();
                        if (!position.answer.isEmpty())
                            log->append(QDateTime::fromMSecsSinceEpoch(position.at), row.driverName,
                                        row.channel, row.axisName, position.answer);
                    });
        }
    }

    if (setup.tango) {
        QList<TangoFront::Row> rows;
        for (const Setup::Row &row : shown)
            rows.append(
                {linkOf(row.axis), row.axis.second, row.axisName, setup.units.value(row.axis)});
        tango = new TangoFront(
            *setup.tango, rows,
            [this]() -> QString {
                if (!stopColumn)
                    return QStringLiteral("no stop command is configured");
                stopEverything();
                return QString();
            },
            this);
        connect(tango, &TangoFront::said, this, &Body::sayOfTango);
        connect(tango, &TangoFront::problemReported, this, [this](const QString &message) {
            showProblems();
            noteOfTango(message);
        });
        if (!tango->start()) {
            delete tango;
            tango = nullptr;
        }
    }

    // Polled positions repaint their fields many times a second, and Qt's repaint of a widget
    // walks every sibling stacked above it: the grid holds twelve widgets a row. On top of the
    // stack, a position field has only other position fields above it. Nothing overlaps in the
    // grid, so nothing looks different.
    if (setup.pollPeriod.count() > 0) {
        for (LvCtrlUi *panel : std::as_const(rowPanels))
            panel->Value->raise();
    }

    // Escape stops every axis; without a stop command an operator pressing it must learn at
    // once that nothing was stopped.
    qApp->installEventFilter(this);
    auto *stopAll = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopAll->setContext(Qt::WindowShortcut);
    if (stopColumn)
        connect(stopAll, &QShortcut::activated, this, &Body::stopEverything);
    else
        connect(stopAll, &QShortcut::activated, this, &Body::sayNoStop);
    return int(setup.rows.size());
}

void Body::placeRow(const Setup::Row &row, LvDriver &link, int gridRow)
{
    LvCtrlUi &panel = link.ctrlUi[row.axis.second - 1];
    panel.AxName->setText(row.axisName);
    // From its start, and whole: "Focus Z" must not show as "ocus Z".
    panel.AxName->setCursorPosition(0);
    fitToText(panel.AxName);
    panel.Drv->setText(row.driverName);
    panel.Ch->setText(row.channel);
    panel.setChannelTip(row.axis.second - 1);

    QWidget *const columns[] = {panel.Drv,       panel.Ch,    panel.AxName, panel.Value,
                                panel.ValueToGo, panel.GoAbs, panel.Go,     panel.JogN,
                                panel.JogV,      panel.JogP,  panel.Vel,    panel.Acc};
    // The Stop column, when there is one, comes right after Go. Moving a widget into the grid
    // puts it last in the focus chain, so the Tab key follows the columns.
    const int goColumn = 6;
    for (int column = 0; column < int(std::size(columns)); ++column) {
        CtrlLayout->addWidget(columns[column], gridRow,
                              stopColumn && column > goColumn ? column + 1 : column);
        if (stopColumn && column == goColumn)
            addStopControls(panel, gridRow);
    }
    link.setAxisConfigured(row.axis.second);
}

void Body::sayOfTango(const QString &message, bool always)
{
    qDebug().noquote() << logText(message, Problems::lengthLimit);
    // Once something was said in the window, what follows replaces it there.
    if (always || tangoNote)
        noteOfTango(message);
}

void Body::noteOfTango(const QString &message)
{
    if (tangoNote)
        tangoNote->setText(message);
    else
        tangoNote = addNote(message, QStringLiteral("TangoProblem"));
}

void Body::addColumnHeaders()
{
    // Columns as the rows place them: the Stop column, when there is one, after Go.
    const auto at = [this](int column) { return stopColumn && column > 6 ? column + 1 : column; };
    const LvCtrlUi tips;
    const auto tipOf = [](const QWidget *field) { return field->toolTip(); };
    new ColumnHeaders(CtrlFrame, CtrlLayout,
                      {{at(0), at(0), tr("Controller"), tipOf(tips.Drv)},
                       {at(1), at(1), tr("Ch"), tipOf(tips.Ch)},
                       {at(2), at(2), tr("Axis"), tipOf(tips.AxName)},
                       {at(3), at(3), tr("Position"), tipOf(tips.Value)},
                       {at(4), at(4), tr("Target"), tipOf(tips.ValueToGo)},
                       {at(7), at(9), tr("Jog step"), tipOf(tips.JogV)},
                       {at(10), at(10), tr("Velocity"), tipOf(tips.Vel)},
                       {at(11), at(11), tr("Acceleration"), tipOf(tips.Acc)}});
}

void Body::showNoAxis(const ConfigFileRead &configFile)
{
    // Started from a desktop menu, the window is all an operator sees: the debug output goes
    // nowhere anybody looks.
    const QString path = QDir::toNativeSeparators(configFile.path);
    QString text;
    if (path.isEmpty())
        text = tr("No axis is configured.");
    else if (configFile.read)
        text = tr("No axis is configured in %1").arg(path);
    else
        text = tr("No axis is configured: %1 could not be read").arg(path);
    auto *note = new QLabel(text, CtrlFrame);
    note->setObjectName(QStringLiteral("NoAxis"));
    note->setTextFormat(Qt::PlainText);
    CtrlLayout->addWidget(note, 0, 0);
}

void Body::scrollWhereTooLarge()
{
    // Measured with the controller panels shown, since the operator may show them at any time.
    const QSize room = screen()->availableSize() - windowDecoration;
    const bool driversShown = !DriversFrame->isHidden();
    DriversFrame->setVisible(true);
    gridLayout->invalidate();
    const QSize withDrivers = gridLayout->totalMinimumSize();
    DriversFrame->setVisible(driversShown);
    gridLayout->invalidate();
    const QSize withoutDrivers = gridLayout->totalMinimumSize();
    if (withDrivers.width() <= room.width() && withDrivers.height() <= room.height())
        return; // a window that fits stays exactly as it is

    // Both frames scroll as one page below the box, so that every row and every panel can be
    // reached; the box stays in view to show or hide the panels.
    auto *area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("ContentScroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(gridLayout->verticalSpacing());
    gridLayout->removeWidget(DriversFrame);
    gridLayout->removeWidget(CtrlFrame);
    column->addWidget(DriversFrame);
    column->addWidget(CtrlFrame);
    column->addStretch();
    area->setWidget(page);
    gridLayout->addWidget(area, 1, 0);
    new OffscreenRows(area, rowPanels);

    // Wide enough that only what does not fit the screen scrolls sideways.
    const int bar = area->verticalScrollBar()->sizeHint().width();
    const QMargins margins = gridLayout->contentsMargins();
    const int pageWidth =
        std::max(DriversFrame->minimumSizeHint().width(), CtrlFrame->minimumSizeHint().width());
    area->setMinimumWidth(
        std::min(pageWidth + bar, room.width() - margins.left() - margins.right()));
    resize(QSize(std::max(width(), withDrivers.width() + bar),
                 std::max(height(), withoutDrivers.height()))
               .boundedTo(room));
}

void Body::addStopControls(LvCtrlUi &panel, int row)
{
    panel.Stop->setToolTip(tr("Stop this axis (Escape stops every axis)"));
    CtrlLayout->addWidget(panel.Stop, row, 7);
}

void Body::goToPosition(const QString &label, const QList<PositionMove> &moves)
{
    // All of it or nothing: a position half reached may be worse than none.
    for (const PositionMove &move : moves) {
        const QString cmd =
            commands::of(commands::moveAbsolute(), move.axis, wireNumber(move.value));
        if (move.link->state() != QAbstractSocket::ConnectedState) {
            move.link->driverUi.newMsg(
                tr("Not sent, position \"%1\" needs %2, which is not connected: %3\n")
                    .arg(logText(label), logText(move.link->name), cmd));
            return;
        }
        const QString refusal = move.link->limitsRefusal(move.axis, move.value);
        if (!refusal.isEmpty()) {
            move.link->driverUi.newMsg(
                tr("Not sent, position \"%1\" needs %2: %3\n").arg(logText(label), refusal, cmd));
            return;
        }
    }
    for (const PositionMove &move : moves)
        move.link->moveTo(move.axis, move.value);
}

void Body::sayNoStop()
{
    if (!noStop) {
        noStop = addNote(
            tr("Escape stopped nothing: no stop command is configured. A stop line in the "
               "configuration, such as stop %1ST, adds Stop buttons and lets Escape stop every "
               "axis."),
            QStringLiteral("NoStop"));
        noStopShown.setSingleShot(true);
        noStopShown.setInterval(noStopShownFor);
        connect(&noStopShown, &QTimer::timeout, noStop, &QWidget::hide);
    }
    noStop->show();
    noStopShown.start();
}

void Body::showLogProblem(const QString &message)
{
    qDebug().noquote() << logText(message);
    addNote(message, QStringLiteral("LogProblem"));
}

void Body::showProblems()
{
    if (problems.count() == 0)
        return;
    if (!problemsNotice) {
        problemsNotice = new ProblemsNotice(this);
        QHBoxLayout *top = topStrip();
        top->insertWidget(top->count() - 1, problemsNotice); // before the stretch
    }
    problemsNotice->update();
}

QHBoxLayout *Body::topStrip()
{
    // Above everything else: the Positions menu, the problems notice, as there are.
    if (!strip) {
        auto *top = new QWidget(this);
        top->setObjectName(QStringLiteral("TopStrip"));
        strip = new QHBoxLayout(top);
        strip->setContentsMargins(0, 0, 0, 0);
        strip->addStretch();
        gridLayout->setMenuBar(top);
    }
    return strip;
}

QStatusBar *Body::statusBar()
{
    // Made on first use, so that a window with nothing to say keeps its size.
    if (!status) {
        status = new QStatusBar(this);
        status->setObjectName(QStringLiteral("StatusBar"));
        status->setSizeGripEnabled(false);
        gridLayout->addWidget(status, gridLayout->rowCount(), 0);
    }
    return status;
}

QLabel *Body::addNote(const QString &text, const QString &name)
{
    auto *note = new QLabel(text, this);
    note->setObjectName(name);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("background-color: rgb(255, 243, 162);"));
    // As high as its text: the rows keep the room.
    note->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    gridLayout->addWidget(note, gridLayout->rowCount(), 0);
    return note;
}

void Body::stopEverything()
{
    // Every stop goes out before any answer is awaited, and the answers of all controllers are
    // taken together: none waits for another.
    stopping.clear();
    stopsIn.clear();
    for (LvDriver *link : std::as_const(registry.drivers)) {
        if (link->stopAxes())
            stopping << link;
    }
}

void Body::stopsAnswered(LvDriver *link, bool answered)
{
    if (!stopping.contains(link) || stopsIn.contains(link))
        return;
    stopsIn.insert(link, answered);
    if (stopsIn.size() < stopping.size())
        return;
    // Then one read-back each, those whose stops were all answered first: a silent controller
    // holds up no other's.
    QList<LvDriver *> order = std::exchange(stopping, {});
    std::stable_partition(order.begin(), order.end(),
                          [this](LvDriver *each) { return stopsIn.value(each); });
    stopsIn.clear();
    for (LvDriver *each : std::as_const(order)) {
        if (each->state() == QAbstractSocket::ConnectedState && !each->stopsPending())
            each->refreshAxes();
    }
}
