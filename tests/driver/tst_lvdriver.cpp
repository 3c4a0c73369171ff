// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The command exchange of the controller link against the simulated controller, which runs on
// a thread of its own because an exchange blocks the test's thread.

#include "linktest.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QSignalSpy>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace linktest;

Q_DECLARE_METATYPE(SimOptions)

class tst_LvDriver : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newConnectionTranscript();
    void readBackFillsEachPanel();
    void axisSlotSendsCommand_data();
    void axisSlotSendsCommand();
    void fieldWithoutNumberSendsNothing_data();
    void fieldWithoutNumberSendsNothing();
    void stopAndStraySlotsSendNothing();
    void notSentWhileUnconnected_data();
    void notSentWhileUnconnected();
    void console_data();
    void console();
    void consoleLineWithControlCharacter_data();
    void consoleLineWithControlCharacter();

    void consoleLineNotAsTyped_data();
    void consoleLineNotAsTyped();
    void consoleLineInLatin1();
    void consoleLineNotSentIsNoHistory();
    void answersBelongToTheirCommands_data();
    void answersBelongToTheirCommands();
    void extraLinesStayInView();
    void lineSoonAfterTheReadBackRetakesIt_data();
    void lineSoonAfterTheReadBackRetakesIt();
    void lateAnswerIsNotTakenByNextCommand();
    void answerWaits_data();
    void answerWaits();
    void unprintableFirstByte_data();
    void unprintableFirstByte();
    void drainTakesAllThatWaits();
    void peerClosingDuringReadBack_data();
    void peerClosingDuringReadBack();

    void destroyingLinkStartsNoAttempt_data();
    void destroyingLinkStartsNoAttempt();
    void destroyingLinkWithAdoptedPanels();

private:
    // A link to a controller freshly started with these options.
    void makeLink(const SimOptions &options);
    bool connectedLink(const SimOptions &options);
    // Proves that nothing went out before: the next line the controller gets is this query.
    void verifyNothingSentBefore(const QByteArray &query = "1TP?");

    // Ends the rig's link, which the test's destruction of it checks.
    void dropLink()
    {
        rig.dropLink();
        link = nullptr;
    }

    LinkRig rig;
    SimThread &sim = rig.controller();
    LvDriver *link = nullptr; // the rig's
};

void tst_LvDriver::init()
{
    makeLink({});
}

void tst_LvDriver::cleanup()
{
    link = nullptr;
    rig.reset();
}

void tst_LvDriver::makeLink(const SimOptions &options)
{
    dropLink();
    QVERIFY(rig.startController(options) != 0);
    link = &rig.makeLink(0, QStringLiteral("xy"));
}

bool tst_LvDriver::connectedLink(const SimOptions &options)
{
    makeLink(options);
    return link && connectLink(*link);
}

void tst_LvDriver::verifyNothingSentBefore(const QByteArray &query)
{
    link->sendCmd(QString::fromLatin1(query));
    QCOMPARE(sim.received(), QByteArrayList{query + "\r\n"});
}

void tst_LvDriver::newConnectionTranscript()
{
    // A short delay makes a link that sends ahead of the answers visible: the controller would
    // then hold more lines than the link has had answers for.
    SimOptions slow;
    slow.answerDelay = 10ms;
    makeLink(slow);

    QSignalSpy messages(link, &LvDriver::newMsg);
    QList<int> linesAtAnswer;
    connect(link, &LvDriver::newMsg, this, [&] {
        if (messages.size() % 2 == 0)
            linesAtAnswer << int(sim.received().size());
    });
    QVERIFY(connectLink(*link));

    QCOMPARE(sim.received(), connectLines());
    QCOMPARE(sim.connectionCount(), 1);
    QStringList expected{QStringLiteral("*IDN?"), fresh::identification};
    for (int axis = 1; axis <= LvDriver::axisCount; ++axis) {
        expected << QStringLiteral("%1TP?").arg(axis) << fresh::position;
        expected << QStringLiteral("%1AC?").arg(axis) << fresh::acceleration;
        expected << QStringLiteral("%1VA?").arg(axis) << fresh::velocity;
    }
    QCOMPARE(texts(messages), expected);
    QCOMPARE(widget<QTextEdit>(link->driverUi, "Responce")->toPlainText(),
             expected.join(QString()).replace(QStringLiteral("\r\n"), "\n"));
    QCOMPARE(linesAtAnswer, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));

    auto *state = widget<QLabel>(link->driverUi, "State");
    QCOMPARE(state->text(), QStringLiteral("Connected"));
    QCOMPARE(state->styleSheet(), QStringLiteral("background-color: rgb(211, 255, 241);"));
}

void tst_LvDriver::readBackFillsEachPanel()
{
    QVERIFY(connectLink(*link));
    // Distinct settings per axis; fast limits end the moves before the read-back.
    for (int axis = 1; axis <= LvDriver::axisCount; ++axis) {
        link->sendCmd(QStringLiteral("%1AC%2").arg(axis).arg(1e6 * axis));
        link->sendCmd(QStringLiteral("%1VA%2").arg(axis).arg(1000 * axis));
        link->sendCmd(QStringLiteral("%1PA%2").arg(axis).arg(1.5 * axis));
    }
    for (int axis = 1; axis <= LvDriver::axisCount; ++axis) {
        QTRY_COMPARE_WITH_TIMEOUT(link->sendCmd(QStringLiteral("%1TP?").arg(axis)),
                                  line(QString::number(1.5 * axis)), 3000);
    }
    link->refreshAxes();

    for (int axis = 1; axis <= LvDriver::axisCount; ++axis) {
        LvCtrlUi &panel = link->ctrlUi[axis - 1];
        QCOMPARE(field(panel, "Value")->text(), line(QString::number(1.5 * axis)));
        QCOMPARE(field(panel, "Acc")->text(), line(QString::number(1e6 * axis, 'g', 6)));
        QCOMPARE(field(panel, "Vel")->text(), line(QString::number(1000 * axis)));
        // A field too narrow for its number shows the leading digits, not the last ones.
        for (const char *name : {"Value", "Acc", "Vel"})
            QCOMPARE(field(panel, name)->cursorPosition(), 0);
    }
}

void tst_LvDriver::axisSlotSendsCommand_data()
{
    QTest::addColumn<int>("panel");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QByteArray>("fieldName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<QByteArray>("command");

    QTest::newRow("go absolute") << 1 << QByteArray("go") << QByteArray("ValueToGo") << "12.5"
                                 << true << QByteArray("2PA12.5");
    QTest::newRow("go relative") << 1 << QByteArray("go") << QByteArray("ValueToGo") << "-3"
                                 << false << QByteArray("2PR-3");
    QTest::newRow("jogN drops the sign")
        << 0 << QByteArray("jogN") << QByteArray("JogV") << "-0.5" << true << QByteArray("1PR-0.5");
    QTest::newRow("jogP drops the sign")
        << 0 << QByteArray("jogP") << QByteArray("JogV") << "-0.5" << true << QByteArray("1PR0.5");
    QTest::newRow("jogN positive step")
        << 2 << QByteArray("jogN") << QByteArray("JogV") << "2" << true << QByteArray("3PR-2");
    QTest::newRow("newVel") << 3 << QByteArray("newVel") << QByteArray("Vel") << "2.5" << true
                            << QByteArray("4VA2.5");
    QTest::newRow("newAcc") << 2 << QByteArray("newAcc") << QByteArray("Acc") << "250" << true
                            << QByteArray("3AC250");
    QTest::newRow("whole number") << 0 << QByteArray("go") << QByteArray("ValueToGo") << "100"
                                  << true << QByteArray("1PA100");
    QTest::newRow("large value") << 0 << QByteArray("go") << QByteArray("ValueToGo") << "1e6"
                                 << true << QByteArray("1PA1e+06");
    // Every digit typed goes out: six digits sent a target nobody typed.
    QTest::newRow("seven whole digits") << 0 << QByteArray("go") << QByteArray("ValueToGo")
                                        << "1234567" << true << QByteArray("1PA1234567");
    QTest::newRow("nine digits") << 1 << QByteArray("go") << QByteArray("ValueToGo") << "12.3456789"
                                 << false << QByteArray("2PR12.3456789");
    QTest::newRow("seven digits jogged") << 0 << QByteArray("jogN") << QByteArray("JogV")
                                         << "100.0004" << true << QByteArray("1PR-100.0004");
    QTest::newRow("velocity with many digits")
        << 3 << QByteArray("newVel") << QByteArray("Vel") << "1234.56789" << true
        << QByteArray("4VA1234.56789");
    QTest::newRow("small value") << 0 << QByteArray("go") << QByteArray("ValueToGo") << "0.00001"
                                 << true << QByteArray("1PA1e-05");
    QTest::newRow("fixed small value") << 0 << QByteArray("go") << QByteArray("ValueToGo")
                                       << "0.0001" << true << QByteArray("1PA0.0001");
    QTest::newRow("blanks around")
        << 0 << QByteArray("go") << QByteArray("ValueToGo") << " 7 " << true << QByteArray("1PA7");
}

void tst_LvDriver::axisSlotSendsCommand()
{
    QFETCH(int, panel);
    QFETCH(QByteArray, signal);
    QFETCH(QByteArray, fieldName);
    QFETCH(QString, text);
    QFETCH(bool, absolute);
    QFETCH(QByteArray, command);

    QVERIFY(connectLink(*link));
    sim.clearReceived();
    LvCtrlUi &axis = link->ctrlUi[panel];
    field(axis, fieldName.constData())->setText(text);
    widget<QCheckBox>(axis, "GoAbs")->setChecked(absolute);
    QSignalSpy messages(link, &LvDriver::newMsg);

    QVERIFY(QMetaObject::invokeMethod(&axis, signal.constData()));

    QCOMPARE(sim.received(), QByteArrayList{command + "\r\n"} + readBackLines());
    QCOMPARE(messages.size(), 2 * 13);
    QCOMPARE(messages.at(0).at(0).toString(), QString::fromLatin1(command));
}

void tst_LvDriver::fieldWithoutNumberSendsNothing_data()
{
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QByteArray>("fieldName");
    QTest::addColumn<QString>("text");

    QTest::newRow("letters") << QByteArray("newVel") << QByteArray("Vel") << "abc";
    QTest::newRow("decimal comma") << QByteArray("newVel") << QByteArray("Vel") << "12,5";
    QTest::newRow("empty") << QByteArray("go") << QByteArray("ValueToGo") << "";
    QTest::newRow("infinity") << QByteArray("go") << QByteArray("ValueToGo") << "inf";
    QTest::newRow("not a number") << QByteArray("newAcc") << QByteArray("Acc") << "nan";
    QTest::newRow("out of range") << QByteArray("jogP") << QByteArray("JogV") << "1e999";
}

// A typo in a field must not become a move to 0 or a velocity of 0.
void tst_LvDriver::fieldWithoutNumberSendsNothing()
{
    QFETCH(QByteArray, signal);
    QFETCH(QByteArray, fieldName);
    QFETCH(QString, text);

    QVERIFY(connectLink(*link));
    sim.clearReceived();
    LvCtrlUi &axis = link->ctrlUi[3];
    field(axis, fieldName.constData())->setText(text);
    field(axis, "Value")->setText(QStringLiteral("5"));
    QSignalSpy messages(link, &LvDriver::newMsg);

    QVERIFY(QMetaObject::invokeMethod(&axis, signal.constData()));

    QCOMPARE(texts(messages),
             QStringList{QStringLiteral("Not sent: \"%1\" is not a number\n").arg(text)});
    QCOMPARE(field(axis, "Value")->text(), QStringLiteral("5")); // no read-back
    // The refused field is the one the operator is taken back to, ready to be typed over.
    QLineEdit *refused = field(axis, fieldName.constData());
    QCOMPARE(refused->window()->focusWidget(), refused);
    QCOMPARE(refused->selectedText(), text);
    verifyNothingSentBefore();
}

void tst_LvDriver::stopAndStraySlotsSendNothing()
{
    QVERIFY(connectLink(*link));
    sim.clearReceived();
    QSignalSpy messages(link, &LvDriver::newMsg);
    for (LvCtrlUi &axis : link->ctrlUi)
        field(axis, "JogV")->setText(QStringLiteral("1"));

    QTest::ignoreMessage(QtDebugMsg, "stop");
    QVERIFY(QMetaObject::invokeMethod(&link->ctrlUi[1], "stop"));
    // Called without a panel as sender, the axis slots cannot tell the axis and do nothing.
    for (const char *slot : {"go", "newVel", "newAcc", "jogP", "jogN"})
        QVERIFY(QMetaObject::invokeMethod(link, slot));

    QVERIFY(messages.isEmpty());
    verifyNothingSentBefore();
}

void tst_LvDriver::notSentWhileUnconnected_data()
{
    QTest::addColumn<QByteArray>("signal"); // empty: a console line
    QTest::addColumn<QByteArray>("fieldName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command");

    QTest::newRow("go") << QByteArray("go") << QByteArray("ValueToGo") << "5"
                        << "1PA5";
    QTest::newRow("jogN") << QByteArray("jogN") << QByteArray("JogV") << "2"
                          << "1PR-2";
    QTest::newRow("newAcc") << QByteArray("newAcc") << QByteArray("Acc") << "250"
                            << "1AC250";
    QTest::newRow("console") << QByteArray() << QByteArray() << "3TP?"
                             << "3TP?";
}

// A command that never went out must not look as if it had been sent and left unanswered.
void tst_LvDriver::notSentWhileUnconnected()
{
    QFETCH(QByteArray, signal);
    QFETCH(QByteArray, fieldName);
    QFETCH(QString, text);
    QFETCH(QString, command);

    LvCtrlUi &axis = link->ctrlUi[0];
    widget<QCheckBox>(axis, "GoAbs")->setChecked(true);
    for (LvCtrlUi &panel : link->ctrlUi) {
        for (const char *name : {"Value", "Acc", "Vel"})
            field(panel, name)->setText(QStringLiteral("stale"));
    }
    QSignalSpy messages(link, &LvDriver::newMsg);

    if (signal.isEmpty()) {
        QLineEdit *input = widget<QLineEdit>(link->driverUi, "Input");
        QTest::keyClicks(input, text);
        QTest::keyClick(input, Qt::Key_Return);
    } else {
        field(axis, fieldName.constData())->setText(text);
        QVERIFY(QMetaObject::invokeMethod(&axis, signal.constData()));
    }

    const QString note = QStringLiteral("Not sent, not connected: %1\n").arg(command);
    QCOMPARE(texts(messages), QStringList{note});
    QCOMPARE(widget<QTextEdit>(link->driverUi, "Responce")->toPlainText(), note);
    // An axis command still empties the readings it could not refresh; a console line has no
    // read-back.
    const QString reading = signal.isEmpty() ? QStringLiteral("stale") : QString();
    for (LvCtrlUi &panel : link->ctrlUi) {
        for (const char *name : {"Value", "Acc", "Vel"})
            QCOMPARE(field(panel, name)->text(), reading);
    }
    QCOMPARE(sim.connectionCount(), 0);
    QVERIFY(connectLink(*link));
    QCOMPARE(sim.received(), connectLines()); // nothing queued for the new connection
}

void tst_LvDriver::console_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer");

    QTest::newRow("query") << "3TP?" << fresh::position;
    QTest::newRow("sent as typed") << " 1va? " << line(QStringLiteral("ERR unknown command"));
}

void tst_LvDriver::console()
{
    QFETCH(QString, typed);
    QFETCH(QString, answer);

    QVERIFY(connectLink(*link));
    sim.clearReceived();
    QSignalSpy messages(link, &LvDriver::newMsg);

    QLineEdit *input = widget<QLineEdit>(link->driverUi, "Input");
    QTest::keyClicks(input, typed);
    QTest::keyClick(input, Qt::Key_Return);

    QCOMPARE(sim.received(), QByteArrayList{typed.toLatin1() + "\r\n"});
    QCOMPARE(texts(messages), (QStringList{typed, answer}));
    // The pane shows a line end as a paragraph break.
    const QString pane = widget<QTextEdit>(link->driverUi, "Responce")->toPlainText();
    QVERIFY(pane.endsWith(QString(typed + answer).replace(QStringLiteral("\r\n"), "\n")));
}

void tst_LvDriver::consoleLineWithControlCharacter_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("shown");

    QTest::newRow("three commands") << "1PA5\r\n2PA7\n3PA9"
                                    << "1PA5\\r\\n2PA7\\n3PA9";
    QTest::newRow("line end at the end") << "3TP?\n"
                                         << "3TP?\\n";
    QTest::newRow("carriage return alone") << "1PA5\r2PA7"
                                           << "1PA5\\r2PA7";
    QTest::newRow("tab") << "1PA\t5"
                         << "1PA\\t5";
    QTest::newRow("escape sequence") << "\x1b[2J1PA5"
                                     << "\\x1b[2J1PA5";
    QTest::newRow("null") << QStringLiteral("1PA5") + QChar(0) + "2PA7"
                          << "1PA5\\x002PA7";
    QTest::newRow("delete") << "1PA5\x7f"
                            << "1PA5\\x7f";
    QTest::newRow("next line (C1)") << QStringLiteral("1PA5") + QChar(0x85) + "2PA7"
                                    << "1PA5\\x852PA7";
    QTest::newRow("last C1 control") << QStringLiteral("1PA5") + QChar(0x9f) << "1PA5\\x9f";
    QTest::newRow("backslash beside it") << "1PA\\5\n"
                                         << "1PA\\\\5\\n";
}

// A pasted block would reach the controller as one line per line end: commands nobody saw.
void tst_LvDriver::consoleLineWithControlCharacter()
{
    QFETCH(QString, pasted);
    QFETCH(QString, shown);

    QVERIFY(connectLink(*link));
    sim.clearReceived();
    QSignalSpy messages(link, &LvDriver::newMsg);

    QLineEdit *input = widget<QLineEdit>(link->driverUi, "Input");
    QGuiApplication::clipboard()->setText(pasted);
    input->setFocus();
    QTest::keySequence(input, QKeySequence::Paste);
    QCOMPARE(input->text(), pasted); // one line on the screen, line ends and all
    QTest::keyClick(input, Qt::Key_Return);

    const QString note = QStringLiteral("Not sent: the line holds a control character: %1\n");
    QCOMPARE(texts(messages), QStringList{note.arg(shown)});
    QVERIFY(widget<QTextEdit>(link->driverUi, "Responce")->toPlainText().endsWith(note.arg(shown)));
    verifyNothingSentBefore();
}

void tst_LvDriver::consoleLineNotAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("note");

    const QString cannot =
        QStringLiteral("Not sent: the line holds a character the controller cannot receive, ");
    const QString invisible = QStringLiteral("Not sent: the line holds an invisible character, ");
    QTest::newRow("minus sign") << QStringLiteral("1PR\u22125")
                                << cannot + QStringLiteral("U+2212: 1PR<U+2212>5\n");
    QTest::newRow("beyond the basic plane")
        << QStringLiteral("1PA5") + QString::fromUcs4(U"\U0001F600", 1)
        << cannot + QStringLiteral("U+1F600: 1PA5<U+1F600>\n");
    QTest::newRow("soft hyphen") << QStringLiteral("1PA1\u00AD0")
                                 << invisible + QStringLiteral("U+00AD: 1PA1<U+00AD>0\n");
    QTest::newRow("no-break space")
        << QStringLiteral("1PA\u00A010") << invisible + QStringLiteral("U+00A0: 1PA<U+00A0>10\n");
    QTest::newRow("zero-width space")
        << QStringLiteral("1PA1\u200B0") << invisible + QStringLiteral("U+200B: 1PA1<U+200B>0\n");
    QTest::newRow("right-to-left override")
        << QStringLiteral("\u202E01AP1") << invisible + QStringLiteral("U+202E: <U+202E>01AP1\n");
    QTest::newRow("left-to-right mark")
        << QStringLiteral("1PA\u200E5") << invisible + QStringLiteral("U+200E: 1PA<U+200E>5\n");
}

// The pane shows a console line as typed; one that would not reach the controller so is not
// sent, does not enter the line's history, and the pane says which character is in the way.
void tst_LvDriver::consoleLineNotAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QString, note);

    QVERIFY(connectLink(*link));
    sim.clearReceived();
    QSignalSpy messages(link, &LvDriver::newMsg);
    QLineEdit *input = widget<QLineEdit>(link->driverUi, "Input");
    input->setFocus();
    input->setText(typed);
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(texts(messages), QStringList{note});
    QCOMPARE(input->text(), typed);
    verifyNothingSentBefore();
    input->clear();
    QTest::keyClick(input, Qt::Key_Up);
    QCOMPARE(input->text(), QString());
}

// Up brings back what went out: a line typed while the controller is not connected did not.
void tst_LvDriver::consoleLineNotSentIsNoHistory()
{
    QLineEdit *input = widget<QLineEdit>(link->driverUi, "Input");
    input->setFocus();
    input->setText(QStringLiteral("1TP?"));
    QTest::keyClick(input, Qt::Key_Return);
    input->clear();
    QTest::keyClick(input, Qt::Key_Up);
    QCOMPARE(input->text(), QString());

    QVERIFY(connectLink(*link));
    input->setText(QStringLiteral("2TP?"));
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_VERIFY(sim.received().contains("2TP?\r\n"));
    input->clear();
    QTest::keyClick(input, Qt::Key_Up);
    QCOMPARE(input->text(), QStringLiteral("2TP?"));
    QTest::keyClick(input, Qt::Key_Up);
    QCOMPARE(input->text(), QStringLiteral("2TP?"));
}

// Latin-1 is the wire's encoding: a degree sign is the one byte B0, and the line it went out
// in is the line Up brings back.
void tst_LvDriver::consoleLineInLatin1()
{
    QVERIFY(connectLink(*link));
    sim.clearReceived();
    QLineEdit *input = widget<QLineEdit>(link->driverUi, "Input");
    input->setFocus();
    input->setText(QStringLiteral("1PA5\u00B0"));
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_COMPARE(sim.received(), QByteArrayList{"1PA5\xB0\r\n"});
    input->clear();
    QTest::keyClick(input, Qt::Key_Up);
    QCOMPARE(input->text(), QStringLiteral("1PA5\u00B0"));
}

void tst_LvDriver::answersBelongToTheirCommands_data()
{
    QTest::addColumn<SimOptions>("options");

    SimOptions options;
    QTest::newRow("well-behaved") << options;
    options.greeting = "HELLO";
    QTest::newRow("greeting") << options;
    options = {};
    options.doubleAnswer = true;
    QTest::newRow("double answer") << options;
    options = {};
    options.blankLineFirst = true;
    QTest::newRow("blank line first") << options;
    options = {};
    options.splitBytes = 3;
    options.splitGap = 10ms;
    options.splitKeepsLineEnds = true;
    QTest::newRow("split answers") << options;
    options = {};
    options.flood = 2000;
    QTest::newRow("flood on connect") << options;
    options = {};
    options.greeting = "HELLO";
    options.doubleAnswer = true;
    options.blankLineFirst = true;
    QTest::newRow("greeting, blank line and double answer") << options;
}

// Unsolicited lines, second lines and answers in pieces must not shift the answers.
void tst_LvDriver::answersBelongToTheirCommands()
{
    QFETCH(SimOptions, options);

    makeLink(options);
    QSignalSpy messages(link, &LvDriver::newMsg);
    QVERIFY(connectLink(*link));

    // A line nobody asked for during the connection's read-back (a greeting that came after
    // "*IDN?" went out, a second line, a flood) may have shifted its answers by one: it is read
    // again, each answer followed by quiet, and then every field holds its own answer.
    const auto fieldsRight = [this] {
        for (LvCtrlUi &panel : link->ctrlUi) {
            if (field(panel, "Value")->text() != fresh::position
                || field(panel, "Acc")->text() != fresh::acceleration
                || field(panel, "Vel")->text() != fresh::velocity)
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(fieldsRight(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(sim.allDelivered(), 3000);
    const QByteArrayList sent = sim.received();
    QVERIFY2(sent == connectLines() || sent == connectLines() + readBackLines(),
             qPrintable(QString::fromLatin1(sent.join())));
    // What the read-back left unread must have arrived for the drain to take it.
    QTRY_VERIFY_WITH_TIMEOUT(sim.allDelivered(), 3000);
    QCOMPARE(link->sendCmd(QStringLiteral("2VA?")), fresh::velocity);
    if (!options.greeting.isEmpty()) {
        const bool shown = std::any_of(messages.cbegin(), messages.cend(), [&](const auto &m) {
            return m.at(0).toString().startsWith(QLatin1String(options.greeting));
        });
        QVERIFY2(shown, "the greeting never reached the pane");
    }
}

void tst_LvDriver::lineSoonAfterTheReadBackRetakesIt_data()
{
    QTest::addColumn<int>("after"); // ms from the connection to the controller's unasked line
    QTest::addColumn<bool>("retaken");

    QTest::newRow("within the answer timeout") << 300 << true;
    QTest::newRow("beyond it") << 2500 << false;
}

// A line nobody asked for that comes within the answer timeout of a read-back may be the
// answer of its last query, and each answer taken the one before's: the read-back is taken
// again, each answer followed by quiet. One that comes later is only shown.
void tst_LvDriver::lineSoonAfterTheReadBackRetakesIt()
{
    QFETCH(int, after);
    QFETCH(bool, retaken);

    SimOptions options;
    options.statusEvery = std::chrono::milliseconds(after);
    makeLink(options);
    QSignalSpy messages(link, &LvDriver::newMsg);
    QVERIFY(connectLink(*link));
    // The first status line, and time for a read-back after it.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(messages.cbegin(), messages.cend(),
                                         [](const QList<QVariant> &message) {
                                             return message.at(0).toString().startsWith(
                                                 QLatin1String("STATUS 1"));
                                         }),
                             after + 5000);
    QTRY_VERIFY_WITH_TIMEOUT(sim.allDelivered(), 3000);
    QTest::qWait(300);
    const QByteArrayList sent = sim.received();
    QVERIFY2(sent.mid(0, connectLines().size()) == connectLines(),
             qPrintable(QString::fromLatin1(sent.join())));
    QCOMPARE(sent.mid(connectLines().size(), readBackLines().size()),
             retaken ? readBackLines() : QByteArrayList{});
}

// What the link does not take as an answer still reaches the console pane. (Without a greeting:
// whether one comes before or after "*IDN?" goes out is a race that shifts the whole read-back;
// tst_faultanswers shows a greeting both ways.)
void tst_LvDriver::extraLinesStayInView()
{
    SimOptions options;
    options.doubleAnswer = true;
    QVERIFY(connectedLink(options));
    QSignalSpy messages(link, &LvDriver::newMsg);

    QCOMPARE(link->sendCmd(QStringLiteral("1TP?")), fresh::position);

    // Once the controller has shown that it sends more than it is asked, each answer is
    // followed by quiet, and the extra line is shown after its own answer.
    QCOMPARE(texts(messages),
             (QStringList{QStringLiteral("1TP?"), fresh::position, line(QStringLiteral("EXTRA"))}));
    const QString pane = widget<QTextEdit>(link->driverUi, "Responce")->toPlainText();
    // Said once, with the first such line.
    QCOMPARE(pane.count(QStringLiteral("(The controller sends lines it was not asked for, the "
                                       "first: EXTRA\\r\\n)\n")),
             1);

    // A new connection may be to a controller of other habits: said again there, once.
    const int connections = sim.connectionCount();
    sim.closeConnection();
    QTRY_VERIFY_WITH_TIMEOUT(sim.connectionCount() > connections, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(link->state(), QAbstractSocket::ConnectedState, 10000);
    QCOMPARE(link->sendCmd(QStringLiteral("1TP?")), fresh::position);
    QTRY_COMPARE(widget<QTextEdit>(link->driverUi, "Responce")
                     ->toPlainText()
                     .count(QStringLiteral("(The controller sends lines it was not asked for, "
                                           "the first: EXTRA\\r\\n)\n")),
                 2);
}

void tst_LvDriver::lateAnswerIsNotTakenByNextCommand()
{
    QVERIFY(connectLink(*link));
    SimOptions late;
    late.answerDelay = 1200ms;
    sim.setOptions(late);

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(link->sendCmd(QStringLiteral("1TP?")), QString());
    QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 1900,
             qPrintable(QString::number(clock.elapsed())));
    sim.setOptions({});
    // No event loop runs between two exchanges of a read-back: the late answer arrives while
    // the link does not look, and waits in the system's buffer. So this waits without one.
    const QDeadlineTimer delivered(3s);
    while (!sim.allDelivered() && !delivered.hasExpired())
        QThread::msleep(5);
    QVERIFY(sim.allDelivered());

    QSignalSpy messages(link, &LvDriver::newMsg);
    QCOMPARE(link->sendCmd(QStringLiteral("1VA?")), fresh::velocity);
    // Taken in as what it is before the next command goes out.
    QCOMPARE(texts(messages), (QStringList{QStringLiteral("Late: 0\\r\\n\n"),
                                           QStringLiteral("1VA?"), fresh::velocity}));
}

void tst_LvDriver::answerWaits_data()
{
    QTest::addColumn<SimOptions>("options");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    SimOptions options;
    options.silent = true;
    QTest::newRow("no answer") << options << QString() << 900 << 1900;
    options = {};
    options.splitBytes = 2;
    options.splitGap = 300ms;
    QTest::newRow("line end in the next piece") << options << fresh::velocity << 200 << 900;
    options.splitGap = 1500ms;
    // Part of a line is no answer.
    QTest::newRow("line end too late") << options << QString() << 900 << 1900;
    options = {};
    options.blankLineFirst = true;
    options.splitBytes = 2;
    options.splitGap = 300ms;
    QTest::newRow("blank line, then the answer") << options << fresh::velocity << 500 << 1400;
    options.splitGap = 1500ms;
    QTest::newRow("blank line, answer too late") << options << line(QString()) << 900 << 1900;
}

// Every wait for an answer line ends after 1000 ms; a line is taken whole when it comes in
// time, and what has come is taken when it does not.
void tst_LvDriver::answerWaits()
{
    QFETCH(SimOptions, options);
    QFETCH(QString, answer);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    QVERIFY(connectLink(*link));
    sim.setOptions(options);
    QSignalSpy messages(link, &LvDriver::newMsg);

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(link->sendCmd(QStringLiteral("1VA?")), answer);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
    QStringList expected{QStringLiteral("1VA?"), answer};
    if (answer.isEmpty())
        expected << QStringLiteral(" (no answer in time)\n");
    QCOMPARE(texts(messages), expected);
}

void tst_LvDriver::unprintableFirstByte_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("left");

    const QString next = line(QStringLiteral("NEXT"));
    QTest::newRow("line end") << QByteArray("\r\nNEXT\r\n") << next << QString();
    QTest::newRow("NUL") << QByteArray("\0x\r\nNEXT\r\n", 10) << next << QString();
    QTest::newRow("DEL") << QByteArray("\x7f"
                                       "x\r\nNEXT\r\n")
                         << next << QString();
    QTest::newRow("not ASCII") << QByteArray("\xc2\xb0"
                                             "C\r\nNEXT\r\n")
                               << next << QString();
    QTest::newRow("second line replaces whatever it holds")
        << QByteArray("\r\n\nNEXT\r\n") << QStringLiteral("\n") << next;
    QTest::newRow("blank is printable")
        << QByteArray(" 5\r\nNEXT\r\n") << QStringLiteral(" 5\r\n") << next;
    QTest::newRow("tilde is printable")
        << QByteArray("~\r\nNEXT\r\n") << QStringLiteral("~\r\n") << next;
}

// An answer line that starts with a byte outside printable ASCII is replaced by the next line;
// there is no third read, and what is not taken waits for the next exchange.
void tst_LvDriver::unprintableFirstByte()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, answer);
    QFETCH(QString, left);

    rig.reset();
    QVERIFY(rig.startPeer(ScriptedPeer::canned("9XX?", reply)).port() != 0);
    link = &rig.makeLink(0, QString());
    QVERIFY(connectLink(*link));

    QCOMPARE(link->sendCmd(QStringLiteral("9XX?")), answer);
    QSignalSpy messages(link, &LvDriver::newMsg);
    QCOMPARE(link->sendCmd(QStringLiteral("1TP?")), fresh::position);
    QStringList expected{QStringLiteral("1TP?"), fresh::position};
    if (!left.isEmpty()) {
        expected.prepend(QStringLiteral("(The controller sends lines it was not asked for, the "
                                        "first: NEXT\\r\\n)\n"));
        expected.prepend(left);
    }
    QCOMPARE(texts(messages), expected);
}

// Unasked lines that wait in the system's buffer when a command goes out are all taken before
// it, however many reads of the socket that needs: one read takes at most 64 KiB.
void tst_LvDriver::drainTakesAllThatWaits()
{
    rig.reset();
    ScriptedPeer &peer = rig.startPeer(ScriptedPeer::canned("1TP?", "12.5\r\n"));
    LvDriver &canned = rig.makeLink(0, QStringLiteral("canned"));
    QVERIFY(connectLink(canned));

    // Lines of 16 bytes, so that no read ends inside one and leaves a line under way, which
    // would make the link wait for quiet instead. Fewer bytes than the system's buffer holds.
    QByteArray unasked;
    for (int n = 0; unasked.size() < 100 * 1024; ++n)
        unasked += "N" + QByteArray::number(n).rightJustified(13, '0') + "\r\n";
    QVERIFY2(unasked.size() > 64 * 1024, "more than one read takes");
    QVERIFY(peer.deliver(unasked, 5s));

    QSignalSpy messages(&canned, &LvDriver::newMsg);
    QCOMPARE(canned.sendCmd(QStringLiteral("1TP?")), QStringLiteral("12.5\r\n"));
    const QString shown = texts(messages).join(QString());
    QVERIFY2(shown.contains(QString::fromLatin1(unasked.right(16))), qPrintable(shown.right(300)));
}

void tst_LvDriver::peerClosingDuringReadBack_data()
{
    QTest::addColumn<int>("answered"); // read-back queries answered before the close

    // The axis's position stands whichever of its other readings went unanswered.
    QTest::newRow("closed at the acceleration") << 1;
    QTest::newRow("closed at the velocity") << 2;
}

void tst_LvDriver::peerClosingDuringReadBack()
{
    QFETCH(int, answered);
    // The controller closes after a velocity setting and the first queries of its read-back, and
    // refuses for a second, so the rest of that read-back runs on a link that lost its
    // connection in the middle of it, and the immediate new attempt is refused.
    SimOptions options;
    options.closeAfter = int(connectLines().size()) + 1 + answered;
    makeLink(options);
    options.refuseFor = 1s; // set now, it applies from the end of the first connection on
    sim.setOptions(options);
    LvDriver &dropped = *link;
    QVERIFY(connectLink(dropped));
    sim.clearReceived();
    // Once the first attempt's 2 s are over, only the link's own new attempts after the drop
    // can bring the connection back.
    QTest::qWait(2500);
    QSignalSpy stat(&dropped, &LvDriver::newStat);
    QSignalSpy messages(&dropped, &LvDriver::newMsg);
    // The read-back empties the fields it does not read; each such write is a change.
    QList<QAbstractSocket::SocketState> statesAfterDrop;
    for (LvCtrlUi &panel : dropped.ctrlUi) {
        for (const char *name : {"Value", "Acc", "Vel"}) {
            connect(field(panel, name), &QLineEdit::textChanged, this, [&] {
                if (stat.size() == 1)
                    statesAfterDrop << dropped.state();
            });
        }
    }

    QElapsedTimer sinceDrop;
    sinceDrop.start();
    QVERIFY(QMetaObject::invokeMethod(&dropped.ctrlUi[0], "newVel"));

    QCOMPARE(stat.size(), 1); // disconnected, seen inside the exchange
    // The rest of the read-back is not asked once a query went unanswered.
    QCOMPARE(sim.received(), (QByteArrayList{"1VA10\r\n"} + readBackLines().mid(0, answered)));
    const QStringList exchanged =
        QStringList{QStringLiteral("1VA10"), line(QStringLiteral("OK")), QStringLiteral("1TP?"),
                    fresh::position,         QStringLiteral("1AC?"),     fresh::acceleration}
            .mid(0, 2 + 2 * answered);
    QCOMPARE(texts(messages).mid(0, exchanged.size()), exchanged);
    // The close is seen before the next query goes out or while it waits.
    const QStringList shown = texts(messages).mid(exchanged.size());
    QCOMPARE(shown.size(), 4);
    QCOMPARE(
        shown.first(2),
        (QStringList{answered == 1 ? QStringLiteral("1AC?") : QStringLiteral("1VA?"), QString()}));
    QVERIFY2(shown.at(2) == QStringLiteral(" (no answer, the connection closed)\n")
                 || shown.at(2) == QStringLiteral(" (not sent, the connection closed)\n"),
             qPrintable(shown.at(2)));
    QCOMPARE(shown.at(3),
             QStringLiteral("Read-back stopped: the fields not read back are empty\n"));
    // The connection lasted longer than the retry interval, so the new attempt comes at once,
    // but from the event loop: the socket still clears its fields after it has announced the
    // drop, so an attempt started inside that announcement would run on a half-reset socket.
    QCOMPARE(statesAfterDrop, QList<QAbstractSocket::SocketState>(
                                  statesAfterDrop.size(), QAbstractSocket::UnconnectedState));
    QVERIFY2(statesAfterDrop.size() >= 9, qPrintable(QString::number(statesAfterDrop.size())));
    QCOMPARE(field(dropped.ctrlUi[0], "Value")->text(), fresh::position);
    QCOMPARE(dropped.record(1).position().answer, fresh::position);
    QCOMPARE(field(dropped.ctrlUi[0], "Acc")->text(),
             answered > 1 ? fresh::acceleration : QString());
    QCOMPARE(field(dropped.ctrlUi[0], "Vel")->text(), QString());
    for (int panel = 1; panel < LvDriver::axisCount; ++panel)
        QCOMPARE(field(dropped.ctrlUi[panel], "Value")->text(), QString());
    QVERIFY(dropped.state() != QAbstractSocket::ConnectedState);

    // The refused attempt is followed by one every 2 s; the first after the refusal connects.
    sim.setOptions({});
    sim.clearReceived();
    QTRY_COMPARE_WITH_TIMEOUT(stat.size(), 2, 6000);
    QVERIFY2(sinceDrop.elapsed() >= 1500 && sinceDrop.elapsed() <= 4500,
             qPrintable(QString::number(sinceDrop.elapsed())));
    QCOMPARE(dropped.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(sim.connectionCount(), 2);
    QCOMPARE(sim.received(), connectLines());
}

void tst_LvDriver::destroyingLinkStartsNoAttempt_data()
{
    QTest::addColumn<QAbstractSocket::SocketState>("state");

    QTest::newRow("unconnected") << QAbstractSocket::UnconnectedState;
    QTest::newRow("connecting") << QAbstractSocket::ConnectingState;
    QTest::newRow("connected") << QAbstractSocket::ConnectedState;
}

void tst_LvDriver::destroyingLinkStartsNoAttempt()
{
    QFETCH(QAbstractSocket::SocketState, state);

    if (state == QAbstractSocket::ConnectedState)
        QVERIFY(connectLink(*link));
    else if (state == QAbstractSocket::ConnectingState)
        link->tryConnect();
    QCOMPARE(link->state(), state);
    const int connections = sim.connectionCount();
    // Whatever the socket announces while it goes must not reach the half-destroyed link.
    QSignalSpy stat(link, &LvDriver::newStat);
    QSignalSpy messages(link, &LvDriver::newMsg);

    dropLink();

    QCOMPARE(stat.size(), 0);
    QCOMPARE(messages.size(), 0);
    // Long enough for an attempt to reach the controller if one were started. An attempt under
    // way may still have been accepted; none comes after it.
    QTest::qWait(300);
    if (state == QAbstractSocket::ConnectingState)
        QVERIFY(sim.connectionCount() <= 1);
    else
        QCOMPARE(sim.connectionCount(), connections);
}

void tst_LvDriver::destroyingLinkWithAdoptedPanels()
{
    // As the main window does: the controller panel and an axis row's widgets go into frames
    // of another owner, and the links are destroyed before those frames.
    auto window = std::make_unique<QFrame>();
    auto *controllers = new QVBoxLayout(window.get());
    auto *grid = new QGridLayout;
    controllers->addLayout(grid);
    QVERIFY(connectLink(*link));
    controllers->addWidget(&link->driverUi);
    QLineEdit *value = field(link->ctrlUi[2], "Value");
    grid->addWidget(value, 0, 0);
    QCOMPARE(value->parent(), window.get());

    dropLink();

    QVERIFY(window->findChildren<LvDriverUi *>().isEmpty());
    QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("Value")), value);
    window.reset();
}

QTEST_MAIN(tst_LvDriver)
#include "tst_lvdriver.moc"
