// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a controller's pane shows of an exchange, as a table of outcomes and the pieces the
// pane appends, without a link or a controller.

#include "panetext.h"

#include <QTest>

using Result = Exchanger::Outcome::Result;
using Seen = Exchanger::Seen;

// Lets an Outcome travel in a QVariant, which is how addColumn and QFETCH carry it from a table
// row to the test.
Q_DECLARE_METATYPE(Exchanger::Outcome)

class TestPaneText : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data slot by name: outcomes() runs once for each row added
    // here.
    void outcomes_data();
    void outcomes();
    void unaskedIsNotedOncePerConnection();
    void habits();
    void shownText_data();
    void shownText();
};

namespace {

// The defaults leave the answer and the three lists empty, so a row names only what it is about.
Exchanger::Outcome outcome(Result result, const QString &answer = {}, QList<Seen> before = {},
                           QList<Seen> during = {}, QList<Seen> after = {})
{
    Exchanger::Outcome made;
    made.result = result;
    made.answer = answer;
    made.before = std::move(before);
    made.during = std::move(during);
    made.after = std::move(after);
    return made;
}

// The third field marks a line as late; it is shown with "Late: " in front and its line end
// written out.
Seen late(const QByteArray &bytes)
{
    return Seen{bytes, 0, true, 0, false};
}

// The last field marks an echo, which is shown as it came and sets off no unasked note.
Seen echo(const QByteArray &bytes)
{
    return Seen{bytes, 0, false, 0, true};
}

// %1 takes the line with its control bytes written out, so callers pass "X\\r\\n" for the bytes X,
// CR, LF.
const QString unaskedNote = QStringLiteral("(The controller sends lines it was not asked for, "
                                           "the first: %1)\n");

} // namespace

void TestPaneText::outcomes_data()
{
    QTest::addColumn<Exchanger::Outcome>("outcome");
    QTest::addColumn<QStringList>("pieces");

    const QString cmd = QStringLiteral("1PA5");
    QTest::newRow("answered") << outcome(Result::Answered, "12.5\r\n")
                              << QStringList{cmd, "12.5\r\n"};
    // The line end shows as it came; a control byte within the answer is written out.
    QTest::newRow("answer with a control byte")
        << outcome(Result::Answered, "1\x1b[2J\r\n") << QStringList{cmd, "1\\x1b[2J\r\n"};
    // The empty piece stands where the answer would be. The lists are compared piece by piece, so
    // it counts although it adds no text.
    QTest::newRow("not connected") << outcome(Result::NotConnected) << QStringList{cmd, ""};
    // A command that was never sent gets one piece that names it, with no command piece and no
    // answer piece.
    QTest::newRow("keeps sending") << outcome(Result::KeepsSending)
                                   << QStringList{"Not sent, the controller keeps sending: 1PA5\n"};
    QTest::newRow("closed while settling")
        << outcome(Result::ClosedSettling) << QStringList{"Not sent, not connected: 1PA5\n"};
    QTest::newRow("closed just before")
        << outcome(Result::ClosedBefore)
        << QStringList{cmd, "", " (not sent, the connection closed)\n"};
    QTest::newRow("no answer") << outcome(Result::NoAnswer)
                               << QStringList{cmd, "", " (no answer in time)\n"};
    QTest::newRow("closed waiting")
        << outcome(Result::Closed) << QStringList{cmd, "", " (no answer, the connection closed)\n"};
    // Lines before the command come before it, those after it before its answer; a late one
    // says so and is no unasked line.
    QTest::newRow("late line before") << outcome(Result::Answered, "0\r\n", {late("7.5\r\n")})
                                      << QStringList{"Late: 7.5\\r\\n\n", cmd, "0\r\n"};
    QTest::newRow("echo during") << outcome(Result::Answered, "0\r\n", {}, {echo("1PA5\r\n")})
                                 << QStringList{cmd, "1PA5\r\n", "0\r\n"};
    // The line itself comes first, as it came, then the note that quotes it, and only then the
    // answer.
    QTest::newRow("unasked during")
        << outcome(Result::Answered, "0\r\n", {}, {Seen{"ALARM\r\n", 0, false, 0, false}})
        << QStringList{cmd, "ALARM\r\n", unaskedNote.arg("ALARM\\r\\n"), "0\r\n"};
    QTest::newRow("unasked in the quiet after")
        << outcome(Result::Answered, "0\r\n", {}, {}, {Seen{"X\r\n", 0, false, 0, false}})
        << QStringList{cmd, "0\r\n", "X\r\n", unaskedNote.arg("X\\r\\n")};
    // The fourth field counts lines that were dropped. That entry gives only the count, with no
    // "Late:" piece although its late flag is set; the late line after it is shown as usual.
    QTest::newRow("flood counted, then its last line")
        << outcome(Result::NoAnswer, {}, {}, {Seen{{}, 0, true, 40, false}, late("L\r\n")})
        << QStringList{cmd, "(40 lines from the controller not shown)\n", "Late: L\\r\\n\n", "",
                       " (no answer in time)\n"};
    // The second field counts the bytes cut off. AAAA has lost its line end, so the piece ends
    // with a newline of its own, and the note quotes only the bytes kept.
    QTest::newRow("line cut at its bound")
        << outcome(Result::Answered, "0\r\n", {Seen{"AAAA", 5000, false, 0, false}})
        << QStringList{"AAAA ... (5000 more bytes not kept)\n", unaskedNote.arg("AAAA"), cmd,
                       "0\r\n"};
}

void TestPaneText::outcomes()
{
    QFETCH(Exchanger::Outcome, outcome);
    QFETCH(QStringList, pieces);
    // Fresh for each row: notes remember that the unasked note was given, and a shared one would
    // silence it in later rows.
    paneText::Notes notes;
    QCOMPARE(paneText::ofOutcome(outcome, QStringLiteral("1PA5"), notes), pieces);
}

// A controller that talks unasked does so with every answer: the pane notes it with the
// first line of a connection, and again on the next connection.
void TestPaneText::unaskedIsNotedOncePerConnection()
{
    const QList<Seen> lines{Seen{"A\r\n", 0, false, 0, false}, Seen{"B\r\n", 0, false, 0, false}};
    paneText::Notes notes;
    // Both lines are unasked, but only A brings the note; the second call, with the same notes,
    // brings none.
    QCOMPARE(paneText::ofSeen(lines, notes),
             (QStringList{"A\r\n", unaskedNote.arg("A\\r\\n"), "B\r\n"}));
    QCOMPARE(paneText::ofSeen(lines, notes), (QStringList{"A\r\n", "B\r\n"}));
    // Empty notes stand for a new connection, so the next unasked line, B, is the one quoted.
    notes = {};
    QCOMPARE(paneText::ofSeen({lines.last()}, notes),
             (QStringList{"B\r\n", unaskedNote.arg("B\\r\\n")}));
}

void TestPaneText::habits()
{
    // One piece for each habit, in the order given; the prompt's escape byte is written out as
    // \x1b.
    QCOMPARE(paneText::ofHabits({Exchanger::Habit::Echo, Exchanger::Habit::Prompt}, "\x1b>"),
             (QStringList{"(The controller echoes each command: the echo is shown, the line "
                          "after it is the answer)\n",
                          "(The controller writes a prompt before its answers, \\x1b>: it is "
                          "not part of them)\n"}));
}

void TestPaneText::shownText_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain, CR LF kept") << QStringLiteral("12.5\r\n") << QStringLiteral("12.5\r\n");
    QTest::newRow("plain, LF kept") << QStringLiteral("12.5\n") << QStringLiteral("12.5\n");
    QTest::newRow("plain, lone CR kept") << QStringLiteral("12.5\r") << QStringLiteral("12.5\r");
    QTest::newRow("escape sequence")
        << QStringLiteral("\x1b[31m-12.5\r\n") << QStringLiteral("\\x1b[31m-12.5\r\n");
    // U+202E would make a display draw 5.21 as 12.5, so it is written out although it is no
    // control byte.
    QTest::newRow("direction override")
        << QString::fromUtf16(u"\u202e5.21\r\n") << QStringLiteral("\\u202e5.21\r\n");
    QTest::newRow("CR inside") << QStringLiteral("1\r2\r\n") << QStringLiteral("1\\r2\r\n");
    // Only the last line end is kept as it is; the one before it counts as part of the answer and
    // is written out.
    QTest::newRow("two line ends") << QStringLiteral("1\n\n") << QStringLiteral("1\\n\n");
    // Doubled, so that a backslash the controller sent can't be mistaken for the start of a
    // written-out byte.
    QTest::newRow("backslash") << QStringLiteral("a\\b\r\n") << QStringLiteral("a\\\\b\r\n");
    QTest::newRow("empty") << QString() << QString();
}

void TestPaneText::shownText()
{
    QFETCH(QString, answer);
    QFETCH(QString, shown);
    // The :: is needed: inside this slot the plain name finds the slot itself, which takes no
    // arguments.
    QCOMPARE(::shownText(answer), shown);
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPaneText)
#include "tst_panetext.moc"
