// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lvdriverui.h"
#include "paneltest.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QTextBlock>
#include <QTextEdit>
#include <sys/stat.h>

// Drives a real LvDriverUi panel with synthetic keys, clicks and messages and checks what the
// operator would see and which signals go out. Qt Test calls the private slots one by one; a slot
// with a _data partner runs once per row of the table that partner fills. Every test builds its
// own panel, so no text, history or cursor carries over from one to the next. Child widgets are
// reached by object name, which makes those names part of what is tested. Tests that need focus or
// a popup menu show and activate the panel first, and wait for the window system rather than
// assume it has already reacted.
class TestLvDriverUi : public QObject
{
    Q_OBJECT

private slots:
    // The form
    void widgets_data();
    void widgets();
    void layouts();
    void creationAndTabOrder();
    void textsAreTranslated();

    // The console line
    void returnSendsTheLine_data();
    void returnSendsTheLine();
    void leavingTheLine_data();
    void leavingTheLine();
    void historyWalksSentLines();

    // The response pane
    void messagesConcatenate_data();
    void messagesConcatenate();
    void messageGoesAtTheEnd_data();
    void messageGoesAtTheEnd();
    void messageBringsTheEndIntoView();
    void heldMessagesMatchOneByOne_data();
    void heldMessagesMatchOneByOne();
    void paneKeepsItsLastLines();

    // The pane's context menu
    void paneMenuKeepsQtsEntries();
    void saveTranscript_data();
    void saveTranscript();
    void saveDialogProposesANameInDocuments_data();
    void saveDialogProposesANameInDocuments();
    void clearEmptiesThePane();

    // The state label
    void setState_data();
    void setState();

    void labelsShowTextAsText_data();
    void labelsShowTextAsText();

private:
    // Lives in the test object, so whatever it holds is still there when the rows it added are
    // run.
    MarkupCases markup;
    // Searches the whole child tree by object name and type, so widgets inside the nested frames
    // are found too. The result is null when the name or the type does not match, and most callers
    // use it unchecked: renaming a widget in the form has to be followed here.
    template <class W> W *widget(LvDriverUi &panel, const char *name)
    {
        return panel.findChild<W *>(QLatin1String(name));
    }
    // Right-clicks into the pane and returns the menu that opens, or null.
    QMenu *openPaneMenu(LvDriverUi &panel);
    // Clicks the entry of `menu` whose text, without its shortcut marks, is `text`.
    bool choose(QMenu *menu, const QString &text);
};

// Clicks 10,10 inside the viewport, translated to window coordinates, and then polls for the
// active popup. The panel must already be shown, because the click goes to the native window
// handle, which a widget that was never shown does not have.
QMenu *TestLvDriverUi::openPaneMenu(LvDriverUi &panel)
{
    // Through the window, as the platform delivers a click: the widget overload of mouseClick
    // bypasses the window, where Qt turns a right click into the context menu event.
    auto *pane = widget<QTextEdit>(panel, "Responce");
    QWidget *top = pane->window();
    const QPoint at = pane->viewport()->mapTo(top, QPoint(10, 10));
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, at);
    QMenu *menu = nullptr;
    // The lambda overwrites menu at each poll, so after a timeout it may hold a popup that never
    // became visible. That is why the return value depends on opened and not on menu alone.
    const bool opened = QTest::qWaitFor([&menu] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    });
    return opened ? menu : nullptr;
}

// Finds the entry by its bare text and clicks the middle of its rectangle, then waits for the menu
// to go away. False means that there is no such entry or that the menu stayed open. The menu must
// not be null, so callers verify the result of openPaneMenu() first.
bool TestLvDriverUi::choose(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        // An entry such as "&Copy\tCtrl+C" first loses the ampersand and is then cut at the tab,
        // which leaves "Copy". text() returns a copy, so the action itself keeps its mnemonic.
        if (action->text().remove(u'&').section(u'\t', 0, 0) != text)
            continue;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        return QTest::qWaitFor([menu] { return !menu->isVisible(); });
    }
    return false;
}

// The row tag is the object name that widgets() looks up, so a tag cannot be reworded freely. The
// text column counts for labels only; rows for other widgets leave it empty and it is not compared
// there.
void TestLvDriverUi::widgets_data()
{
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("layout");
    // Position, span and alignment in one string: State, the fifth widget in its row, stands at
    // "0,4 span 1x1 align 0".
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QSizePolicy>("policy");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantMap>("properties");

    using P = QSizePolicy;
    // The values are wrapped as QFrame's own enum types because widgets() compares them as
    // QVariant with what property() returns.
    const QVariantMap plainFrame{{"frameShape", QVariant::fromValue(QFrame::NoFrame)},
                                 {"frameShadow", QVariant::fromValue(QFrame::Raised)}};
    const QVariantMap state{{"frameShape", QVariant::fromValue(QFrame::StyledPanel)},
                            {"frameShadow", QVariant::fromValue(QFrame::Raised)}};
    const QVariantMap editable{{"readOnly", false}};
    // A record: selected and copied, never edited; Tab leaves it.
    const QVariantMap record{{"readOnly", true}, {"tabChangesFocus", true}};

    QTest::newRow("frame") << QByteArray("QFrame") << "LvDriverUi"
                           << "gridLayout"
                           << "0,0 span 1x1 align 0" << defaultPolicy<QFrame>() << QString()
                           << plainFrame;
    // With a Maximum policy the caption never grows beyond its size hint, so the spare width of
    // the row goes to the Name label, which has the default policy.
    QTest::newRow("label") << QByteArray("QLabel") << "frame"
                           << "gridLayout_2"
                           << "0,0 span 1x1 align 0"
                           << setPolicy<QLabel>(P::Maximum, P::Preferred, 0)
                           << "Name: " << QVariantMap{};
    QTest::newRow("Name") << QByteArray("QLabel") << "frame"
                          << "gridLayout_2"
                          << "0,1 span 1x1 align 0" << defaultPolicy<QLabel>() << "My Name"
                          << QVariantMap{};
    QTest::newRow("frame_2") << QByteArray("QFrame") << "LvDriverUi"
                             << "gridLayout"
                             << "1,0 span 1x1 align 0" << defaultPolicy<QFrame>() << QString()
                             << plainFrame;
    QTest::newRow("label_2") << QByteArray("QLabel") << "frame_2"
                             << "gridLayout_3"
                             << "0,0 span 1x1 align 0"
                             << setPolicy<QLabel>(P::Maximum, P::Preferred, 0)
                             << "IP: " << QVariantMap{};
    QTest::newRow("Ip") << QByteArray("QLabel") << "frame_2"
                        << "gridLayout_3"
                        << "0,1 span 1x1 align 0" << defaultPolicy<QLabel>() << "IP"
                        << QVariantMap{};
    QTest::newRow("label_3") << QByteArray("QLabel") << "frame_2"
                             << "gridLayout_3"
                             << "0,2 span 1x1 align 0"
                             << setPolicy<QLabel>(P::Maximum, P::Preferred, 0)
                             << "Port: " << QVariantMap{};
    QTest::newRow("Port") << QByteArray("QLabel") << "frame_2"
                          << "gridLayout_3"
                          << "0,3 span 1x1 align 0"
                          << setPolicy<QLabel>(P::Maximum, P::Preferred, 0) << "Port"
                          << QVariantMap{};
    QTest::newRow("State") << QByteArray("QLabel") << "frame_2"
                           << "gridLayout_3"
                           << "0,4 span 1x1 align 0"
                           << setPolicy<QLabel>(P::Maximum, P::Preferred, 0) << "Unconnected"
                           << state;
    QTest::newRow("Input") << QByteArray("QLineEdit") << "LvDriverUi"
                           << "gridLayout"
                           << "2,0 span 1x1 align 0" << defaultPolicy<QLineEdit>() << QString()
                           << editable;
    QTest::newRow("Responce") << QByteArray("QTextEdit") << "LvDriverUi"
                              << "gridLayout"
                              << "3,0 span 1x1 align 0" << defaultPolicy<QTextEdit>() << QString()
                              << record;
}

// Checks one widget per row against a panel on which nothing has been called yet, so the values
// are those the constructor leaves behind.
void TestLvDriverUi::widgets()
{
    QFETCH(QByteArray, className);
    QFETCH(QString, parent);
    QFETCH(QString, layout);
    QFETCH(QString, cell);
    QFETCH(QSizePolicy, policy);
    QFETCH(QString, text);
    QFETCH(QVariantMap, properties);

    LvDriverUi panel;
    const auto found = panel.findChildren<QWidget *>(QLatin1String(QTest::currentDataTag()));
    // Exactly one match is required: with two widgets of the same name, widget() would silently
    // pick one of them in the other tests.
    QCOMPARE(found.size(), 1);
    QWidget *w = found.first();

    QCOMPARE(QByteArray(w->metaObject()->className()), className);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(cellOf(panel.findChild<QGridLayout *>(layout), w), cell);
    QCOMPARE(describe(w->sizePolicy()), describe(policy));
    QCOMPARE(w->styleSheet(), QString()); // State gets its colour from the first setState only
    if (auto *label = qobject_cast<QLabel *>(w))
        QCOMPARE(label->text(), text);
    // Without a validator or an input mask the line takes whatever is typed, which the rows with
    // blanks, markup and non-ASCII text in returnSendsTheLine() depend on.
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        QCOMPARE(edit->text(), QString());
        QCOMPARE(edit->validator(), nullptr);
        QCOMPARE(edit->inputMask(), QString());
    }
    if (auto *pane = qobject_cast<QTextEdit *>(w))
        QVERIFY(pane->document()->isEmpty());
    // An empty map makes this loop check nothing, which is what the rows of the plain labels use.
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        QCOMPARE(w->property(it.key().toLatin1()), it.value());
}

// Checks the grids themselves, where widgets() checks what stands in their cells. Row, column and
// item counts together rule out an extra widget or an empty row that no row of widgets_data()
// would reveal.
void TestLvDriverUi::layouts()
{
    LvDriverUi panel;
    QCOMPARE(panel.objectName(), QStringLiteral("LvDriverUi"));
    QCOMPARE(panel.size(), QSize(394, 266));
    QCOMPARE(panel.windowTitle(), QStringLiteral("LvDriverUi"));

    // Default margins and spacing depend on the style in use, so they are read from a layout
    // nobody has changed instead of being written down as numbers. The frame has to be declared
    // before the layout: the layout is then destroyed first and leaves its parent, which has
    // nothing left to delete.
    QFrame plain;
    QGridLayout untouched(&plain);
    auto *outer = qobject_cast<QGridLayout *>(panel.layout());
    QVERIFY(outer);
    QCOMPARE(outer->objectName(), QStringLiteral("gridLayout"));
    QCOMPARE(outer->contentsMargins(), untouched.contentsMargins());
    QCOMPARE(outer->rowCount(), 4);
    QCOMPARE(outer->columnCount(), 1);
    QCOMPARE(outer->count(), 4);

    // The number serves as both column count and item count, since each column of these one-row
    // grids holds one widget: 2 for the name row, 5 for the address row.
    const QList<std::tuple<const char *, const char *, int>> inner = {
        {"frame", "gridLayout_2", 2}, {"frame_2", "gridLayout_3", 5}};
    for (const auto &[frameName, layoutName, columns] : inner) {
        auto *grid = qobject_cast<QGridLayout *>(widget<QFrame>(panel, frameName)->layout());
        QVERIFY2(grid, frameName);
        QCOMPARE(grid->objectName(), QString::fromLatin1(layoutName));
        QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(grid->rowCount(), 1);
        QCOMPARE(grid->columnCount(), columns);
        QCOMPARE(grid->count(), columns);
    }
    // findChildren() searches recursively, so this covers the outer grid and the grids inside both
    // frames.
    for (auto *grid : panel.findChildren<QGridLayout *>()) {
        QCOMPARE(grid->horizontalSpacing(), untouched.horizontalSpacing());
        QCOMPARE(grid->verticalSpacing(), untouched.verticalSpacing());
    }
}

// Reads the creation order from the focus chain of a panel not yet shown, then presses Tab for
// real. The first half pins the whole chain, the second only where the keyboard focus lands.
void TestLvDriverUi::creationAndTabOrder()
{
    LvDriverUi panel;
    // A new widget joins the end of its window's focus chain, so the chain is the creation order.
    QStringList order;
    auto *pane = widget<QTextEdit>(panel, "Responce");
    // The chain is a ring that leads back to the panel, which ends the loop. The limit of 40 ends
    // it as well should the walk never come back to the panel.
    for (QWidget *w = panel.nextInFocusChain(); w != &panel && order.size() < 40;
         w = w->nextInFocusChain()) {
        if (w == pane || !pane->isAncestorOf(w)) // not the pane's viewport and scroll bars
            order << w->objectName();
    }
    // This is not the order on screen: Input is created first although it stands in the third row,
    // and Name comes before its caption. Labels and frames do not take the focus by Tab, so they
    // can stand between Input and Responce without stopping it.
    QCOMPARE(order, QStringList({"Input", "frame", "Name", "label", "frame_2", "Ip", "Port",
                                 "label_2", "label_3", "State", "Responce"}));

    // And the operator's Tab goes from the console line straight to the response pane.
    QVERIFY(showActive(panel));
    auto *input = widget<QLineEdit>(panel, "Input");
    input->setFocus();
    QTRY_VERIFY2(input->hasFocus(), "the console line did not get the focus");
    QTest::keyClick(input, Qt::Key_Tab);
    QTRY_VERIFY(pane->hasFocus());
}

// Uses a translator that marks what passes through it: "IP" comes back as "LvDriverUi|IP". A text
// without the mark was never offered for translation, and one with another prefix was looked up in
// the wrong context.
void TestLvDriverUi::textsAreTranslated()
{
    MarkingTranslator translator;
    // A text is translated at the moment it is looked up, so both the construction and setState()
    // have to run while the translator is installed.
    QCoreApplication::installTranslator(&translator);
    LvDriverUi panel;
    panel.setState(QAbstractSocket::ConnectedState);
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(panel.windowTitle(), QStringLiteral("LvDriverUi|LvDriverUi"));
    const QList<std::pair<const char *, const char *>> texts = {
        {"label", "Name: "},   {"Name", "My Name"}, {"label_2", "IP: "},   {"Ip", "IP"},
        {"label_3", "Port: "}, {"Port", "Port"},    {"State", "Connected"}};
    for (const auto &[name, source] : texts) {
        auto *label = widget<QLabel>(panel, name);
        QVERIFY2(label, name);
        QCOMPARE(label->text(), QStringLiteral("LvDriverUi|") + source);
    }
    // The style sheet must come back without the "LvDriverUi|" mark: it is code for Qt, and a
    // translated one could break the colour.
    QCOMPARE(widget<QLabel>(panel, "State")->styleSheet(),
             QStringLiteral("background-color: rgb(211, 255, 241);"));
}

void TestLvDriverUi::returnSendsTheLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("query") << "1TP?";
    QTest::newRow("empty line") << "";
    QTest::newRow("blanks kept") << "  1PA 5 ";
    QTest::newRow("markup and non-ASCII") << "<b>&amp;</b> µm";
}

// Types a line and presses both Return and the keypad's Enter, expecting one newCmd with the
// unchanged line for each key. An empty line is sent like any other.
void TestLvDriverUi::returnSendsTheLine()
{
    QFETCH(QString, line);
    LvDriverUi panel;
    QSignalSpy sent(&panel, &LvDriverUi::newCmd);
    QVERIFY(showActive(panel));
    auto *input = widget<QLineEdit>(panel, "Input");
    input->setFocus();
    QTRY_VERIFY2(input->hasFocus(), "the console line did not get the focus");

    QTest::keyClicks(input, line);
    // Typing alone sends nothing, so the two signals counted below can only come from the two
    // keys.
    QCOMPARE(sent.count(), 0);
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClick(input, Qt::Key_Enter);
    QCOMPARE(sent.count(), 2);
    QCOMPARE(sent.at(0).at(0).toString(), line);
    QCOMPARE(sent.at(1).at(0).toString(), line);
    QCOMPARE(input->text(), line); // neither cleared nor trimmed

    // The command went out with the key; leaving the line must not send it again, a second
    // relative move would double the distance.
    QTest::keyClick(input, Qt::Key_Tab);
    // Proves that the focus really left; without that the unchanged count below would say nothing
    // about leaving the line.
    QVERIFY(!input->hasFocus());
    QCOMPARE(sent.count(), 2);
}

void TestLvDriverUi::leavingTheLine_data()
{
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("Tab") << false;
    QTest::newRow("click into the pane") << true;
}

// Leaves the line twice with unsent text in it, by Tab or by a click depending on the row, and
// checks that nothing goes out until Return is pressed.
void TestLvDriverUi::leavingTheLine()
{
    QFETCH(bool, byMouse);
    LvDriverUi panel;
    QSignalSpy sent(&panel, &LvDriverUi::newCmd);
    QVERIFY(showActive(panel));
    auto *input = widget<QLineEdit>(panel, "Input");
    auto *pane = widget<QTextEdit>(panel, "Responce");
    // Waits until the pane has the focus, so the checks after each call see the line once it has
    // been left. A check that fails in here marks the test as failed but returns from the lambda
    // only.
    const auto leave = [&] {
        if (byMouse)
            QTest::mouseClick(pane->viewport(), Qt::LeftButton);
        else
            QTest::keyClick(input, Qt::Key_Tab);
        QTRY_VERIFY(pane->hasFocus());
    };

    // A half-typed command stays where it is: only Return sends.
    input->setFocus();
    QTRY_VERIFY2(input->hasFocus(), "the console line did not get the focus");
    QTest::keyClicks(input, "1PR2");
    leave();
    QCOMPARE(sent.count(), 0);
    QCOMPARE(input->text(), QStringLiteral("1PR2"));

    // Nor after a later edit.
    input->setFocus();
    QTRY_VERIFY(input->hasFocus());
    // setFocus() with its default reason does not select the text, as arriving by Tab would. The
    // "0" is therefore appended and "1PR2" becomes "1PR20" instead of being replaced.
    QTest::keyClicks(input, "0");
    leave();
    QCOMPARE(sent.count(), 0);
    input->setFocus();
    QTRY_VERIFY(input->hasFocus());
    QTest::keyClick(input, Qt::Key_Return);
    // A single signal with the whole line shows that neither departure sent anything, nor left
    // anything behind to be sent later.
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("1PR20"));
}

// Walks the history with Up and Down. The history is filled through rememberSent() directly, so
// the test does not depend on how a line gets there after Return.
void TestLvDriverUi::historyWalksSentLines()
{
    LvDriverUi panel;
    QVERIFY(showActive(panel));
    auto *input = widget<QLineEdit>(panel, "Input");
    input->setFocus();
    QTRY_VERIFY2(input->hasFocus(), "the console line did not get the focus");
    // Presses one key and returns what the line shows afterwards, so each check below is one step
    // of the walk and their order matters.
    const auto key = [input](Qt::Key k) {
        QTest::keyClick(input, k);
        return input->text();
    };

    // Up with nothing sent leaves the line alone.
    QTest::keyClicks(input, "draft");
    QCOMPARE(key(Qt::Key_Up), QStringLiteral("draft"));
    input->clear();
    for (const char *line : {"1TP?", "2TP?", "2TP?", "3TP?"})
        panel.rememberSent(QString::fromLatin1(line));
    // This unsent text is the draft that the walk has to put aside on the first Up and bring back
    // after the last Down.
    QTest::keyClicks(input, "4T");
    // Newest first, a repeated line once, and the oldest stays at the top.
    QCOMPARE(key(Qt::Key_Up), QStringLiteral("3TP?"));
    // The second Up reaches "2TP?" and the third already "1TP?": sent twice in a row, "2TP?" takes
    // up only one step.
    QCOMPARE(key(Qt::Key_Up), QStringLiteral("2TP?"));
    QCOMPARE(key(Qt::Key_Up), QStringLiteral("1TP?"));
    QCOMPARE(key(Qt::Key_Up), QStringLiteral("1TP?"));
    QCOMPARE(key(Qt::Key_Down), QStringLiteral("2TP?"));
    QCOMPARE(key(Qt::Key_Down), QStringLiteral("3TP?"));
    // Past the newest, the line that was being typed comes back.
    QCOMPARE(key(Qt::Key_Down), QStringLiteral("4T"));
    QCOMPARE(key(Qt::Key_Down), QStringLiteral("4T"));

    // The last hundred lines are kept.
    for (int i = 0; i < LvDriverUi::historyLimit + 5; ++i)
        panel.rememberSent(QStringLiteral("%1VA?").arg(i));
    // The loop above adds the lines numbered 0 to historyLimit + 4. Keeping the last historyLimit
    // of them drops 0 to 4, so the oldest one left is "5VA?". Pressing Up more often than there
    // are entries also shows that the walk stops there.
    for (int i = 0; i < LvDriverUi::historyLimit + 10; ++i)
        QTest::keyClick(input, Qt::Key_Up);
    QCOMPARE(input->text(), QStringLiteral("5VA?"));
}

void TestLvDriverUi::messagesConcatenate_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no separator") << QStringList{"ab", "cd", "", "ef"} << "abcdef";
    // A command comes without a line end and its answer with one: both share a line.
    QTest::newRow("command and answer")
        << QStringList{"1TP?", "12.5\r\n", "1AC?", "3\r\n"} << "1TP?12.5\n1AC?3\n";
    QTest::newRow("line breaks only from messages") << QStringList{"a\nb", "\n", "c"} << "a\nb\nc";
    QTest::newRow("markup stays characters")
        << QStringList{"<b>x</b>", " &amp; ", "<html><i>y</i></html>", "&lt;"}
        << "<b>x</b> &amp; <html><i>y</i></html>&lt;";
    QTest::newRow("non-ASCII") << QStringList{"µm ", "±0.5°"} << "µm ±0.5°";
}

// Feeds the messages one at a time and compares the text, the cursor, the character formats and
// the number of blocks.
void TestLvDriverUi::messagesConcatenate()
{
    QFETCH(QStringList, messages);
    QFETCH(QString, shown);
    LvDriverUi panel;
    auto *pane = widget<QTextEdit>(panel, "Responce");
    for (const QString &message : messages)
        panel.newMsg(message);
    QCOMPARE(pane->toPlainText(), shown);
    // characterCount() includes the final paragraph separator, so the last cursor position is one
    // less: "abcdef" counts 7 and ends at 6. An empty document counts 1.
    QCOMPARE(pane->textCursor().position(), pane->document()->characterCount() - 1);
    // Markup in a message must not turn into formatting: every character keeps the format of
    // an empty pane, in one block per line.
    const QTextCharFormat plain = QTextEdit().currentCharFormat();
    for (QTextBlock block = pane->document()->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            QVERIFY2(format == plain, qPrintable(fragment.fragment().text()));
        }
    }
    // toPlainText() writes "\n" both for a new block and for a line separator inside one, so the
    // text alone cannot tell them apart. "a\nb\nc" has two breaks and needs three blocks; a text
    // that ends in a break has an empty last block.
    QCOMPARE(pane->document()->blockCount(), shown.count(u'\n') + 1);
}

void TestLvDriverUi::messageGoesAtTheEnd_data()
{
    QTest::addColumn<int>("anchor");    // where the operator's cursor stands, -1 for the end
    QTest::addColumn<int>("position");  // differs from anchor for a selection
    QTest::addColumn<QString>("typed"); // what the operator then types into the pane
    QTest::addColumn<bool>("held");     // the messages come during a run of exchanges

    // Runs each cursor case twice, with messages shown as they come and with messages held,
    // because both ways must leave the same record and cursor.
    for (const bool held : {false, true}) {
        const char *run = held ? ", held" : "";
        // Positions count from the start of the record, whose first line "2AC?3" and its break
        // fill 0 to 5. So 7 stands behind the first character of the second line, and 2 to 6
        // selects "C?3" with the line break.
        QTest::addRow("at the end%s", run) << -1 << -1 << QString() << held;
        QTest::addRow("clicked into a line%s", run) << 7 << 7 << QString() << held;
        QTest::addRow("typed into a line%s", run) << 7 << 7 << "TYPED" << held;
        QTest::addRow("selection%s", run) << 2 << 6 << QString() << held;
        QTest::addRow("selection backwards%s", run) << 6 << 2 << QString() << held;
        // This selection ends exactly where the new text goes in. A text cursor standing at an
        // insertion point normally moves along with it, so this is the case where the selection
        // could grow.
        QTest::addRow("selection up to the end%s", run) << 5 << -1 << QString() << held;
    }
}

// The operator clicks, selects or types in the pane; the record must stay in order and what the
// operator selected must stay selected, so that copying it still works.
void TestLvDriverUi::messageGoesAtTheEnd()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, typed);
    QFETCH(bool, held);

    LvDriverUi panel;
    auto *pane = widget<QTextEdit>(panel, "Responce");
    QString record = QStringLiteral("2AC?3\n");
    for (int i = 0; i < 60; ++i) // enough lines to scroll
        record += QStringLiteral("1TP?%1\n").arg(i);
    panel.newMsg(record);
    QVERIFY(showActive(panel));
    pane->setFocus();
    QTRY_VERIFY(pane->hasFocus());

    // The -1 of a row can only be resolved here, once the record is in the pane and its length is
    // known.
    const int end = pane->document()->characterCount() - 1;
    const int wantAnchor = anchor < 0 ? end : anchor;
    const int wantPosition = position < 0 ? end : position;
    QTextCursor cursor(pane->document());
    cursor.setPosition(wantAnchor);
    // KeepAnchor leaves the anchor where the line above put it. With 6 and then 2 this gives a
    // backwards selection, whose direction is checked at the end as well.
    cursor.setPosition(wantPosition, QTextCursor::KeepAnchor);
    pane->setTextCursor(cursor);
    // Typing changes nothing: the pane is a record of the controller's words.
    if (!typed.isEmpty())
        QTest::keyClicks(pane, typed);
    QScrollBar *bar = pane->verticalScrollBar();
    bar->setValue(0); // the operator scrolled back to read

    // The empty message adds nothing and "\r\n" counts as one break, so the five messages make two
    // lines: "1PR100?100" and "2VA?10".
    const QStringList messages{"1PR100", "", "?100\r\n", "2VA?", "10\r\n"};
    if (held)
        panel.holdMessages();
    for (const QString &message : messages)
        panel.newMsg(message);
    if (held)
        panel.releaseMessages();

    QCOMPARE(pane->toPlainText(), record + QStringLiteral("1PR100?100\n2VA?10\n"));
    const QTextCursor after = pane->textCursor();
    // A selection keeps its anchor and position, while a plain cursor, wherever it stood, is moved
    // to the end.
    if (wantAnchor != wantPosition) {
        QCOMPARE(after.anchor(), wantAnchor);
        QCOMPARE(after.position(), wantPosition);
    } else {
        QCOMPARE(after.position(), pane->document()->characterCount() - 1);
        QVERIFY(!after.hasSelection());
    }
    QVERIFY(bar->maximum() > 0);
    // The end is measured with a cursor of its own, because the pane's cursor may still hold a
    // selection far up in the text. The view has to reach the end even then.
    QTextCursor last(pane->document());
    last.movePosition(QTextCursor::End);
    QTRY_VERIFY(pane->viewport()->rect().contains(pane->cursorRect(last)));
}

// Checks the scrolling with the pane's own cursor: after a click into the first line, one more
// message must take both the cursor and the view back to the end.
void TestLvDriverUi::messageBringsTheEndIntoView()
{
    LvDriverUi panel;
    auto *pane = widget<QTextEdit>(panel, "Responce");
    QVERIFY(showActive(panel));
    for (int i = 0; i < 100; ++i)
        panel.newMsg(QStringLiteral("%1TP?%2\r\n").arg(i % 4 + 1).arg(i));
    QScrollBar *bar = pane->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);

    // The operator scrolls back and clicks into the first line to read it.
    bar->setValue(0);
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    // Confirms that the click did not scroll by itself, so that the movement seen below comes from
    // the message.
    QTRY_COMPARE(bar->value(), 0);

    panel.newMsg("*IDN?");
    QTRY_VERIFY(pane->viewport()->rect().contains(pane->cursorRect()));
    QVERIFY(bar->value() > 0);
    QCOMPARE(pane->textCursor().position(), pane->document()->characterCount() - 1);
}

// Each row gives a starting text, a cursor and messages that heldMessagesMatchOneByOne() plays
// into two panels. The expected result is not written down, since the panel without holding
// supplies it.
void TestLvDriverUi::heldMessagesMatchOneByOne_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("anchor");   // -1: the cursor stands at the end
    QTest::addColumn<int>("position"); // differs from anchor for a selection
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("deferred"); // nothing shows before the last release

    QTest::newRow("at the end") << "*IDN?\n"
                                << -1 << -1 << QStringList{"1TP?", "12.5\r\n", "", "1AC?", "3\r\n"}
                                << true;
    // One insert takes "\r\n" for one line break; split over two messages it makes two.
    QTest::newRow("line end split")
        << "" << -1 << -1 << QStringList{"a\r", "\nb\r", "\n", "c"} << false;
    QTest::newRow("cursor inside") << "AAAA\nBBBB\n"
                                   << 7 << 7 << QStringList{"x", "y\r\n", "z"} << true;
    QTest::newRow("selection") << "1TP?12.5\n" << 2 << 4 << QStringList{"x", "y"} << true;
    // No text is added here, so only the cursor comparison can tell the two panels apart.
    QTest::newRow("empty message moves the cursor") << "abc" << 1 << 1 << QStringList{""} << true;
}

// Plays the same messages into a panel that shows them directly and one that holds them, then
// compares text, blocks and cursor. The first panel is the reference.
void TestLvDriverUi::heldMessagesMatchOneByOne()
{
    QFETCH(QString, initial);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QStringList, messages);
    QFETCH(bool, deferred);

    LvDriverUi oneByOne;
    LvDriverUi held;
    for (LvDriverUi *panel : {&oneByOne, &held}) {
        auto *pane = widget<QTextEdit>(*panel, "Responce");
        pane->setPlainText(initial);
        QTextCursor cursor(pane->document());
        if (anchor < 0) {
            cursor.movePosition(QTextCursor::End);
        } else {
            cursor.setPosition(anchor);
            cursor.setPosition(position, QTextCursor::KeepAnchor);
        }
        pane->setTextCursor(cursor);
    }

    for (const QString &message : messages)
        oneByOne.newMsg(message);

    // Holding nests: after two holds the first release must still keep everything back, and only
    // the second one lets the messages into the pane.
    held.holdMessages();
    held.holdMessages();
    for (const QString &message : messages)
        held.newMsg(message);
    held.releaseMessages();
    auto *heldPane = widget<QTextEdit>(held, "Responce");
    if (deferred)
        QCOMPARE(heldPane->toPlainText(), initial);
    held.releaseMessages();

    auto *pane = widget<QTextEdit>(oneByOne, "Responce");
    QCOMPARE(heldPane->toPlainText(), pane->toPlainText());
    QCOMPARE(heldPane->document()->blockCount(), pane->document()->blockCount());
    QCOMPARE(heldPane->textCursor().position(), pane->textCursor().position());
    QCOMPARE(heldPane->textCursor().anchor(), pane->textCursor().anchor());
}

void TestLvDriverUi::paneMenuKeepsQtsEntries()
{
    LvDriverUi panel;
    panel.newMsg("1TP?12.5\r\n");
    QVERIFY(showActive(panel));
    QMenu *menu = openPaneMenu(panel);
    QVERIFY(menu);
    QStringList entries;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            entries << action->text().remove(u'&').section(u'\t', 0, 0);
    }
    for (const char *entry : {"Copy", "Select All", "Save Transcript...", "Clear"})
        QVERIFY2(entries.contains(QLatin1String(entry)), qPrintable(entries.join(", ")));
    // The panel's own two entries come last and in this order, after the ones Qt provides.
    QCOMPARE(entries.mid(entries.size() - 2), QStringList({"Save Transcript...", "Clear"}));
    // Leaves no popup open behind the test, since openPaneMenu() takes whichever popup is active.
    menu->close();
}

void TestLvDriverUi::saveTranscript_data()
{
    QTest::addColumn<QString>("target"); // in the temporary folder, or absolute
    QTest::addColumn<bool>("saved");
    QTest::newRow("new file") << "transcript.txt" << true;
    QTest::newRow("over an earlier one") << "earlier.txt" << true;
    QTest::newRow("folder is missing") << "missing/transcript.txt" << false;
    QTest::newRow("folder is a file") << "earlier.txt/transcript.txt" << false;
    // Not even root may create files there.
    QTest::newRow("folder cannot be written") << "/proc/lorvex-transcript.txt" << false;
    // An empty target becomes a null file name, which is how a cancelled dialog reports back.
    // Nothing is saved then, and no message box may appear either.
    QTest::newRow("dialog cancelled") << "" << false;
    QTest::newRow("no suffix: .txt added") << "plain" << true;
    // Replaced by a file, these would be lost: they are refused.
    QTest::newRow("FIFO") << "fifo.txt" << false;
    QTest::newRow("device") << "/dev/null" << false;
    // The final rename cannot replace a folder: said, not swallowed.
    QTest::newRow("name of a folder") << QDir::tempPath() << false;
    // The full disk cannot be set up from here. The row exists only when the environment variable
    // names a folder on a file system without free space.
    const QString full = qEnvironmentVariable("LORVEX_FULL_FOLDER");
    if (!full.isEmpty())
        QTest::newRow("full disk") << full + QStringLiteral("/transcript.txt") << false;
}

// Saves through the menu entry with the file chooser replaced, then checks either the file and the
// transcriptSaved signal or the message box. Every row also checks that the pane kept its text.
void TestLvDriverUi::saveTranscript()
{
    QFETCH(QString, target);
    QFETCH(bool, saved);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray earlier = "an earlier transcript\n";
    {
        QFile file(folder.filePath("earlier.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    const QString chosenName = target.isEmpty()               ? QString()
                               : QDir::isAbsolutePath(target) ? target
                                                              : folder.filePath(target);
    // The name the panel is expected to use: "plain" is handed over as chosen and has to arrive as
    // "plain.txt", while names that already have a suffix stay as they are.
    const QString fileName =
        target == QLatin1String("plain") ? chosenName + QStringLiteral(".txt") : chosenName;
    const bool fifo = target == QLatin1String("fifo.txt");
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(fileName).constData(), 0600), 0);

    LvDriverUi panel;
    QSignalSpy savedTo(&panel, &LvDriverUi::transcriptSaved);
    int asked = 0;
    // Stands in for the dialog and answers at once. If the panel passes anything but itself as the
    // parent, the answer is that of a cancelled dialog, and the rows that expect a file fail.
    panel.chooseTranscriptFile = [&](QWidget *parent, const QString &,
                                     std::function<void(const QString &)> chosen) {
        ++asked;
        chosen(parent == &panel ? chosenName : QString());
    };
    const QString record = QStringLiteral("*IDN?Lorvex\r\n1TP?12.5 µm\r\n");
    panel.newMsg(record);
    auto *pane = widget<QTextEdit>(panel, "Responce");
    // The file is compared with this text and not with the message: the pane has turned "\r\n"
    // into "\n", and the transcript has to match what was on screen, in UTF-8.
    const QString shown = pane->toPlainText();
    QVERIFY(showActive(panel));

    QMenu *menu = openPaneMenu(panel);
    QVERIFY(menu);
    QVERIFY(choose(menu, "Save Transcript..."));
    QCOMPARE(asked, 1);

    if (saved) {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), shown);
        QCOMPARE(savedTo.size(), 1);
        QCOMPARE(savedTo.at(0).at(0).toString(), fileName);
    } else {
        QCOMPARE(savedTo.size(), 0);
    }
    // The FIFO must still be there and still be one; a regular file in its place would mean that
    // it was replaced.
    if (fifo)
        QVERIFY(QFileInfo(fileName).exists() && !QFileInfo(fileName).isFile());
    // A cancelled dialog is neither saved nor failed, so it takes the branch that expects silence.
    const bool failed = !saved && !fileName.isEmpty();
    QMessageBox *box = nullptr;
    if (failed) {
        QTRY_VERIFY((box = panel.findChild<QMessageBox *>()) && box->isVisible());
        QVERIFY2(box->text().contains(QFileInfo(fileName).fileName()), qPrintable(box->text()));
        // The system's reason, never a shrug.
        QVERIFY2(!box->text().contains(QLatin1String("Unknown error")), qPrintable(box->text()));
        if (QTest::currentDataTag() == QLatin1String("full disk"))
            QVERIFY2(box->text().endsWith(QLatin1String("No space left on device")),
                     qPrintable(box->text()));
        if (fifo || target == QLatin1String("/dev/null") || target == QDir::tempPath())
            QVERIFY2(box->text().contains(QLatin1String("not a regular file")),
                     qPrintable(box->text()));
        box->close();
    } else {
        QTest::qWait(100); // room for a message box to show up, if one were to
        QVERIFY(!panel.findChild<QMessageBox *>());
    }
    // Nothing is lost: the pane keeps its record, and an earlier file stays as it was.
    QCOMPARE(pane->toPlainText(), shown);
    // Only the row that saves over this file may change it. That includes the row which uses the
    // file as if it were a folder.
    if (target != "earlier.txt") {
        QFile file(folder.filePath("earlier.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlier);
    }
}

void TestLvDriverUi::saveDialogProposesANameInDocuments_data()
{
    QTest::addColumn<bool>("documents"); // the home folder has a Documents folder
    QTest::newRow("documents folder") << true;
    QTest::newRow("home folder only") << false;
}

// The real dialog, driven as the operator would: it opens in the documents folder, or the home
// folder, with a name of the controller and the time; a name without suffix gets ".txt".
void TestLvDriverUi::saveDialogProposesANameInDocuments()
{
    QFETCH(bool, documents);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    if (documents)
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Qt finds the documents folder through these two variables on Unix. Setting HOME alone is not
    // enough, as a user-dirs.dirs in the tester's own configuration folder could point elsewhere.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    // A failed check returns from the function early, and the guard restores the environment on
    // that path too. A null value means the variable was not set, which is different from empty,
    // so it is removed again instead of being set to nothing.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    });

    LvDriverUi panel;
    QSignalSpy savedTo(&panel, &LvDriverUi::transcriptSaved);
    // The blank and the slash cannot stay as they are in the proposed name: "stage 1/a" has to
    // become "stage_1_a", or the slash would be read as a folder.
    widget<QLabel>(panel, "Name")->setText(QStringLiteral("stage 1/a"));
    panel.newMsg(QStringLiteral("1TP?12.5\r\n"));
    QVERIFY(showActive(panel));
    QMenu *menu = openPaneMenu(panel);
    QVERIFY(menu);
    QVERIFY(choose(menu, "Save Transcript..."));
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = panel.findChild<QFileDialog *>(QStringLiteral("SaveTranscript"))));
    QTRY_VERIFY(dialog->isVisible());

    const QString folder = documents ? home.filePath(QStringLiteral("Documents")) : home.path();
    QCOMPARE(dialog->directory().absolutePath(), QDir(folder).absolutePath());
    const QStringList selected = dialog->selectedFiles();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(QFileInfo(selected.first()).absolutePath(), QDir(folder).absolutePath());
    // After the cleaned name come groups of four, two, two and six digits and then ".txt". The
    // anchors at both ends rule out anything extra.
    static const QRegularExpression proposed(
        QStringLiteral("^stage_1_a-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.txt$"));
    QVERIFY2(proposed.match(QFileInfo(selected.first()).fileName()).hasMatch(),
             qPrintable(selected.first()));

    dialog->selectFile(QStringLiteral("mine"));
    // QFileDialog declares accept() protected while QDialog has it public. The cast makes the call
    // possible, and being virtual it still runs the file dialog's version.
    static_cast<QDialog *>(dialog)->accept(); // as the Save button does
    QTRY_COMPARE(savedTo.size(), 1);
    QCOMPARE(savedTo.at(0).at(0).toString(), QDir(folder).filePath(QStringLiteral("mine.txt")));
    QVERIFY(QFileInfo(QDir(folder).filePath(QStringLiteral("mine.txt"))).isFile());
}

// A controller that never stops talking leaves the pane its last lines, not all memory; what the
// operator selected among them stays selected.
void TestLvDriverUi::paneKeepsItsLastLines()
{
    LvDriverUi panel;
    auto *pane = widget<QTextEdit>(panel, "Responce");
    const int limit = LvDriverUi::paneLineLimit;
    // The first loop ends with this line, so it is the newest when it is selected. The second loop
    // ends at 3 * limit - 1, which makes it the oldest of the last limit lines: trimming has to
    // come right up to the selection without touching it.
    const int marked = 2 * limit;
    for (int n = 0; n <= marked; ++n)
        panel.newMsg(QStringLiteral("line %1\n").arg(n));
    QTextCursor selection = pane->document()->find(QStringLiteral("line %1").arg(marked));
    QVERIFY(!selection.isNull());
    pane->setTextCursor(selection);

    // Enough for the oldest lines to go at least once more.
    for (int n = marked + 1; n < 3 * limit; ++n)
        panel.newMsg(QStringLiteral("line %1\n").arg(n));
    const QStringList lines = pane->toPlainText().split(u'\n');
    // The text ends in a line break, so the split has an empty last part, hence the + 1. The extra
    // tenth lets the pane remove old lines in batches: a limit of 1000 allows 1000 to 1101 parts.
    QVERIFY2(lines.size() >= limit && lines.size() <= limit + limit / 10 + 1,
             qPrintable(QString::number(lines.size())));
    // The last part is the empty one after the final break, so the newest line stands one before
    // it.
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("line %1").arg(3 * limit - 1));
    // Takes the number behind "line " and rebuilds the line from it. If the first line had been
    // cut in the middle, the rebuilt text would not match.
    const int first = lines.first().mid(5).toInt();
    QCOMPARE(lines.first(), QStringLiteral("line %1").arg(first)); // whole lines go
    QCOMPARE(lines.at(1), QStringLiteral("line %1").arg(first + 1));
    QCOMPARE(pane->textCursor().selectedText(), QStringLiteral("line %1").arg(marked));
    QVERIFY(!pane->document()->isUndoAvailable());
}

// Clears through the menu entry, then sends one more message to show that the pane starts again
// from an empty record.
void TestLvDriverUi::clearEmptiesThePane()
{
    LvDriverUi panel;
    auto *pane = widget<QTextEdit>(panel, "Responce");
    panel.newMsg("1TP?12.5\r\n");
    QVERIFY(showActive(panel));
    // An edit of the operator's own. The pane keeps no undo history, which would hold every
    // line a controller ever sent.
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClicks(pane->viewport(), "typed");
    QVERIFY(!pane->document()->isUndoAvailable());

    QMenu *menu = openPaneMenu(panel);
    QVERIFY(menu);
    QVERIFY(choose(menu, "Clear"));
    QCOMPARE(pane->toPlainText(), QString());
    QVERIFY(!pane->document()->isUndoAvailable());

    panel.newMsg("2TP?3\r\n");
    QCOMPARE(pane->toPlainText(), QStringLiteral("2TP?3\n"));
}

void TestLvDriverUi::setState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("styleSheet");

    // Grey, green and red each belong to a single state, while yellow is shared by host lookup,
    // connecting, bound and closing.
    const QString grey = "background-color: rgb(176, 192, 192);";
    const QString yellow = "background-color: rgb(255, 243, 162);";
    const QString green = "background-color: rgb(211, 255, 241);";
    const QString red = "background-color: rgb(230, 192, 192);";
    QTest::newRow("unconnected") << int(QAbstractSocket::UnconnectedState) << "UnConnected" << grey;
    QTest::newRow("host lookup") << int(QAbstractSocket::HostLookupState) << "LookingUpHost"
                                 << yellow;
    QTest::newRow("connecting") << int(QAbstractSocket::ConnectingState) << "Connecting" << yellow;
    QTest::newRow("connected") << int(QAbstractSocket::ConnectedState) << "Connected" << green;
    QTest::newRow("bound") << int(QAbstractSocket::BoundState) << "Bound" << yellow;
    QTest::newRow("listening") << int(QAbstractSocket::ListeningState) << "Listening" << red;
    QTest::newRow("closing") << int(QAbstractSocket::ClosingState) << "Closing" << yellow;
    // Anything else leaves what the label shows. 7 is the only such value a SocketState can
    // hold: the enum has no fixed type, so -1 or 1000 in one is undefined behaviour.
    QTest::newRow("7") << 7 << QString() << QString();
}

// Tests each target state after every state from unconnected to closing, then once more on a fresh
// panel by name. A null text or style in the row means that the label must stay as it was.
void TestLvDriverUi::setState()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(QString, styleSheet);

    LvDriverUi panel;
    auto *label = widget<QLabel>(panel, "State");
    // The form's first text is "Unconnected", while setState() writes "UnConnected" for the
    // unconnected state. The two differ in one letter, so changing either one affects different
    // checks.
    QCOMPARE(label->text(), QStringLiteral("Unconnected"));
    QCOMPARE(label->styleSheet(), QString());

    // From every state shown before, so that a value that changes nothing is seen to.
    for (int before = QAbstractSocket::UnconnectedState; before <= QAbstractSocket::ClosingState;
         ++before) {
        panel.setState(QAbstractSocket::SocketState(before));
        const QString beforeText = label->text();
        const QString beforeStyle = label->styleSheet();
        panel.setState(QAbstractSocket::SocketState(state));
        QCOMPARE(label->text(), text.isNull() ? beforeText : text);
        QCOMPARE(label->styleSheet(), styleSheet.isNull() ? beforeStyle : styleSheet);
    }

    // The same through the meta-object, as a queued or by-name connection delivers it.
    LvDriverUi fresh;
    // Looks the method up by name and argument type at run time, so it fails if setState is no
    // longer invokable or its parameter type is renamed, which the direct calls above would not
    // notice.
    QVERIFY(QMetaObject::invokeMethod(
        &fresh, "setState", Qt::DirectConnection,
        Q_ARG(QAbstractSocket::SocketState, QAbstractSocket::SocketState(state))));
    QCOMPARE(widget<QLabel>(fresh, "State")->text(), text.isNull() ? "Unconnected" : text);
    // For the row "7" the expected style is a null string, which compares equal to the empty one,
    // so a fresh label must still have no colour.
    QCOMPARE(widget<QLabel>(fresh, "State")->styleSheet(), styleSheet);
}

// Name, address and port come from the configuration; a name that is markup must not load a
// file, which for a FIFO hangs the program.
void TestLvDriverUi::labelsShowTextAsText_data()
{
    markup.addRows({"Name", "Ip", "Port", "State"});
}

// The row gives the object name of the label and the text to put there; the check itself is shared
// through MarkupCases. Each row gets a fresh panel.
void TestLvDriverUi::labelsShowTextAsText()
{
    QFETCH(QString, label);
    QFETCH(QString, text);

    LvDriverUi panel;
    MarkupCases::verifyShownAsText(widget<QLabel>(panel, label.toLatin1().constData()), text);
}

// Supplies a main function with a QApplication, which widgets need. The generated moc file is
// included after it because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TestLvDriverUi)
#include "tst_lvdriverui.moc"
