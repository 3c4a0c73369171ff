// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "extraitems.h"
#include "lvdrivers.h"
#include "setup.h"
#include "ui_body.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QTimer>

#include <chrono>
#include <limits>

class LvDriver;
class PositionLog;
class TangoFront;
class QLabel;
class ProblemsNotice;
class QHBoxLayout;
class QStatusBar;

class LvCtrlUi;
class QCloseEvent;

// The configuration file start-up chose, for the window to name when it shows no axis.
struct ConfigFileRead
{
    QString path; // as the operator knows it: see configFileAsKnown()
    bool read = false;
};

// The file `name` as the operator knows it: a name given on the command line as given, made
// absolute; the default file as the real file it leads to (for the installed program the one
// under /etc that its folder links to).
QString configFileAsKnown(const QString &name, bool named);

// The main window: the "Show Drivers" box, the controller panels and one row per configured axis.
class Body : public QFrame, private Ui_Body
{
    Q_OBJECT

public:
    explicit Body(QWidget *parent = nullptr);
    // Of the controllers, the first `connectable` connect; the window says so when some do not.
    explicit Body(const ConfigFileRead &configFile,
                  qsizetype connectable = std::numeric_limits<qsizetype>::max(),
                  QWidget *parent = nullptr);
    ~Body() override;

    const QList<LvDriver *> &links() const { return registry.drivers; }
    // Says above the rows how many configuration problems were reported so far, a button that
    // lists them; called again, it says the newer count.
    void showProblems();

signals:
    void finishing();

protected:
    void closeEvent(QCloseEvent *event) override;
    // Escape stops from every window of the program, and while a menu is open.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int buildFromConfig();
    void showNoAxis(const ConfigFileRead &configFile);
    // Moves the twelve widgets of the row's axis panel into the grid's row `gridRow`.
    void placeRow(const Setup::Row &row, LvDriver &link, int gridRow);
    // On standard error, and in the window when `always` or once something was said there.
    void sayOfTango(const QString &message, bool always);
    void noteOfTango(const QString &message);
    // Titles above the rows' columns, outside the rows' grid cells.
    void addColumnHeaders();
    void scrollWhereTooLarge();
    // The Stop column and the Escape key that stops everything, when a "stop" item is given.
    void addStopControls(LvCtrlUi &panel, int row);
    void stopEverything();
    // A link's stops were answered, or their time is over: once all are in, the read-backs.
    void stopsAnswered(LvDriver *link, bool answered);
    struct PositionMove
    {
        LvDriver *link;
        int axis;
        double value;
    };
    // Moves every axis of a named position, or none when one of them cannot go.
    void goToPosition(const QString &label, const QList<PositionMove> &moves);
    // Escape without a stop command: says so in the window for a while.
    void sayNoStop();
    // Says in the window, for good, that a file the operator relies on is not being written.
    void showLogProblem(const QString &message);
    // A line of text on a yellow ground below everything else.
    QLabel *addNote(const QString &text, const QString &name);
    // The line at the window's foot that says what was done.
    QStatusBar *statusBar();
    QHBoxLayout *topStrip();

    LvDrivers registry;
    QList<LvCtrlUi *> rowPanels; // the axis panels whose widgets the grid shows
    bool stopColumn = false;
    static constexpr auto noStopShownFor = std::chrono::seconds(10);
    QLabel *noStop = nullptr;
    QTimer noStopShown;
    PositionLog *positionLog = nullptr;
    QStatusBar *status = nullptr;
    ProblemsNotice *problemsNotice = nullptr;
    QHBoxLayout *strip = nullptr;    // above everything, made on first use
    TangoFront *tango = nullptr;     // when one runs
    QLabel *tangoNote = nullptr;     // what was said last of it, when anything was
    QList<LvDriver *> stopping;      // by Escape, their answers awaited
    QHash<LvDriver *, bool> stopsIn; // whether all stops of each were answered
    // The Escape key press last handled: one press reaches the filter once per widget it
    // passes on its way up.
    const QEvent *escapeSeen = nullptr;
    quint64 escapeSeenAt = 0;
};
