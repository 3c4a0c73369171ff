// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "simaxis.h"
#include "simoptions.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <array>
#include <chrono>
#include <deque>

class QTcpSocket;

// A stand-in for a four-axis motor controller on TCP: it serves one connection at a time,
// answers every command line with one line, and misbehaves in the ways SimOptions asks for.
// Axis state outlives connections, as on a real controller.
class SimController : public QObject
{
    Q_OBJECT

public:
    static constexpr int axisCount = 4;
    static constexpr const char *identification = "Lorvex simulated controller,4 axes,1.0";
    // Of a line longer than this, as of the program's, the rest is let go.
    static constexpr qsizetype lineLimit = 4096;

    explicit SimController(const SimOptions &options = {}, QObject *parent = nullptr);
    ~SimController() override;

    bool listen(const QHostAddress &address, quint16 port);
    quint16 serverPort() const { return m_port; }
    QString errorString() const { return m_server.errorString(); }

    SimOptions options() const { return m_options; }
    void setOptions(const SimOptions &options);

    // Drops the current connection at once, as a controller that loses power does.
    void closeConnection();
    // True once everything answered so far has been sent and the client's system has
    // acknowledged it, so that it waits there whether or not the client reads.
    bool allDelivered() const;

signals:
    void lineReceived(const QByteArray &line); // as it arrived, line end included
    void connectionOpened();
    void connectionClosed();

private:
    struct Outgoing
    {
        qint64 due; // on m_clock, in ms
        QByteArray bytes;
        bool closeAfter;
        bool floodAfter = false;
    };

    void acceptNext();
    void connectionEnded();
    void startRefusing();
    void resumeListening();
    void readCommands();
    void runCommand(const QByteArray &line);
    QByteArray execute(const QByteArray &command);
    QByteArray frame(const QByteArray &command, const QByteArray &answer) const;
    void queue(const QByteArray &bytes, std::chrono::milliseconds delay, bool closeAfter = false,
               bool floodAfter = false);
    void sendDue();
    void floodMore();
    void sendStatus();
    double seconds() const { return m_clock.nsecsElapsed() * 1e-9; }

    SimOptions m_options;
    QTcpServer m_server{this};
    QHostAddress m_address;
    quint16 m_port = 0;
    QTimer m_refuseTimer{this};
    QTimer m_sendTimer{this};
    QTimer m_statusTimer{this};
    int m_statusSent = 0;
    QElapsedTimer m_clock;
    std::array<SimAxis, axisCount> m_axes;

    // The connection being served; a child of m_server.
    QTcpSocket *m_socket = nullptr;
    std::deque<Outgoing> m_outbox;
    // What has come of the line under way: at most lineLimit bytes, as the program keeps; the
    // rest of a longer line is let go as it comes.
    QByteArray m_line;
    int m_commandCount = 0;
    int m_floodSent = 0;
    bool m_closing = false;
    bool m_endlessFlood = false;
};
