// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

#include <chrono>

// Fault modes of the simulated controller; the defaults make a well-behaved controller.
struct SimOptions
{
    bool silent = false;                      // never answer a command
    std::chrono::milliseconds answerDelay{0}; // hold every answer back this long
    bool doubleAnswer = false;                // follow every answer with the line "EXTRA"
    std::chrono::milliseconds extraAfter{0};  // ... this long after the answer
    bool blankLineFirst = false;              // send an empty line before every answer
    QByteArray greeting;                      // a line sent on connect; none when empty
    int splitBytes = 0;                       // write answers in pieces of at most this many bytes
    std::chrono::milliseconds splitGap{20};   // the pause between those pieces
    // No piece ends between a CR and its LF. A reader that ends a line at a CR left alone for a
    // while would, on a busy machine, see a pause there as such a line end; with this, pieces
    // test pieces alone.
    bool splitKeepsLineEnds = false;
    bool noSetAnswer = false;                 // answer only queries (commands ending in "?")
    bool relativeFromPosition = false;        // a relative move counts from where the axis is
    int closeAfter = 0;                       // close the connection after this many commands
    std::chrono::milliseconds refuseFor{0};   // refuse connections this long, at start and
                                              // after every connection ends
    bool closeAtOnce = false;                 // close every connection as soon as it is accepted
    bool crOnly = false;                      // end answers with CR alone instead of CR LF
    bool echo = false;                        // send every command line back before its answer
    QByteArray prompt;                        // sent without line end on connect and after
                                              // every answer; none when empty
    std::chrono::milliseconds statusEvery{0}; // send statusText unasked this often,
    QByteArray statusText = "STATUS %1";      // %1 its count from 1

    // Hostile bytes
    bool invalidUtf8 = false;  // end every answer text with bytes that are not UTF-8
    bool controlBytes = false; // end every answer text with NUL and control bytes
    int longLine = 0;          // on connect, send this many bytes with no line end
    int flood = 0;             // on connect, send this many unsolicited lines
    int floodAfter = 0;        // after this many answers, send '#' without end or line end
};
