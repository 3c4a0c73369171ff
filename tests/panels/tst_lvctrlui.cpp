// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lvctrlui.h"
#include "paneltest.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QTest>
#include <QToolButton>

// Records the panel's six signals in the order they arrive, so one comparison checks which
// signals came, how often and in what order.
class SignalLog
{
public:
    // The lambdas store through this object's address, so the log must stay in place for as long
    // as the panel may emit. Using the panel as context ends the connections together with it.
    explicit SignalLog(LvCtrlUi &panel)
    {
        // Sender and log live in one thread, so the lambda runs inside the emit itself, and the
        // position in the list is the order of emission.
        QObject::connect(&panel, &LvCtrlUi::go, &panel, [this] { seen << "go"; });
        QObject::connect(&panel, &LvCtrlUi::newVel, &panel, [this] { seen << "newVel"; });
        QObject::connect(&panel, &LvCtrlUi::newAcc, &panel, [this] { seen << "newAcc"; });
        QObject::connect(&panel, &LvCtrlUi::jogP, &panel, [this] { seen << "jogP"; });
        QObject::connect(&panel, &LvCtrlUi::jogN, &panel, [this] { seen << "jogN"; });
        QObject::connect(&panel, &LvCtrlUi::stop, &panel, [this] { seen << "stop"; });
    }
    // Public so that a test can compare it as a whole and clear it between two phases.
    QStringList seen;
};

// Each test function builds its own LvCtrlUi, so no focus, text or reading carries over from one
// row to the next. A function ending in _data fills the table that its namesake reads back with
// QFETCH, once per row.
class TestLvCtrlUi : public QObject
{
    Q_OBJECT

private slots:
    // The form
    void widgets_data();
    void widgets();
    void row();
    void creationOrder();
    void toolButtonIcons_data();
    void toolButtonIcons();
    void textsAreTranslated();

    // Real input on a shown panel
    void returnEmitsEveryPress_data();
    void returnEmitsEveryPress();
    void leavingAfterChange_data();
    void leavingAfterChange();
    void readBackIsNoEdit_data();
    void readBackIsNoEdit();
    void otherFieldsEmitNothing_data();
    void otherFieldsEmitNothing();
    void returnInTheTargetGoes();
    void clicks_data();
    void clicks();

    void labelsShowTextAsText_data();
    void labelsShowTextAsText();
    void endedConnectionGreysWhatItGave();
    void rowOutOfViewShowsItsLastReadingOnceInView();

private:
    // Held by the test object and not by the data function: the rows carry the path of the picture
    // in its temporary directory. Were the directory gone when the row runs, an img tag would have
    // nothing to draw and the search for red pixels would prove nothing.
    MarkupCases markup;
    template <class W> W *field(LvCtrlUi &panel, const char *name)
    {
        // Matches on class and object name together, at any depth. The result is null if the name
        // is missing or belongs to a widget of another class; with QWidget or QAbstractButton as
        // W, one lookup serves several kinds of widget.
        return panel.findChild<W *>(QLatin1String(name));
    }
};

// The tag of each row is also the object name that widgets() looks up, so a tag must be spelled
// exactly like the widget it describes.
void TestLvCtrlUi::widgets_data()
{
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<int>("column");
    QTest::addColumn<QSizePolicy>("policy");
    QTest::addColumn<QString>("styleSheet");
    QTest::addColumn<QString>("text");
    // Holds what applies to this one widget beyond the common columns; widgets() walks the map, so
    // another property can be checked without a new column.
    QTest::addColumn<QVariantMap>("properties");

    // Wrapped as Qt::Alignment, the flags type that the alignment property holds, so that the two
    // variants are compared as the same type.
    const QVariant right = QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    // Read from a fresh line edit, so the row expects whatever the default is and not a fixed
    // flag.
    const QVariant left = QVariant::fromValue(QLineEdit().alignment());
    const QVariant iconOnly = QVariant::fromValue(Qt::ToolButtonIconOnly);
    const QString lightGrey = "background-color: rgb(239, 239, 239);";
    const QString paleYellow = "background-color: rgb(255, 248, 192);";
    const QString nearWhite = "background-color: rgb(245, 245, 245);";
    using P = QSizePolicy;

    QTest::newRow("AxName") << QByteArray("QLineEdit") << 0 << defaultPolicy<QLineEdit>()
                            << lightGrey << "AxName" << QVariantMap{{"alignment", left}};
    QTest::newRow("Drv") << QByteArray("QLabel") << 1 << defaultPolicy<QLabel>() << QString()
                         << "Drv" << QVariantMap{};
    QTest::newRow("Ch") << QByteArray("QLabel") << 2 << defaultPolicy<QLabel>() << QString() << "Ch"
                        << QVariantMap{};
    // The stretch factors share out the spare width: 10 for this field and ValueToGo, 8 for Vel
    // and Acc, 4 for JogV and 1 for the buttons. The text is empty because a reading has no value
    // until one arrives.
    QTest::newRow("Value") << QByteArray("QLineEdit") << 3
                           << setPolicy<QLineEdit>(P::Preferred, P::Fixed, 10) << paleYellow << ""
                           << QVariantMap{{"alignment", right}};
    QTest::newRow("GoAbs") << QByteArray("QCheckBox") << 4
                           << setPolicy<QCheckBox>(P::Maximum, P::Fixed, 1) << QString() << "Abs"
                           << QVariantMap{{"checked", false}};
    QTest::newRow("ValueToGo") << QByteArray("QLineEdit") << 5
                               << setPolicy<QLineEdit>(P::Preferred, P::Fixed, 10) << QString()
                               << "100" << QVariantMap{{"alignment", right}};
    QTest::newRow("Go") << QByteArray("QPushButton") << 6
                        << setPolicy<QPushButton>(P::Maximum, P::Fixed, 1) << QString() << "Go"
                        << QVariantMap{{"minimumSize", QSize(40, 0)}};
    QTest::newRow("JogN") << QByteArray("QToolButton") << 7
                          << setPolicy<QToolButton>(P::Fixed, P::Fixed, 1) << QString() << "..."
                          << QVariantMap{{"toolButtonStyle", iconOnly}};
    QTest::newRow("Stop") << QByteArray("QToolButton") << 8
                          << setPolicy<QToolButton>(P::Fixed, P::Fixed, 1) << QString() << "..."
                          << QVariantMap{{"toolButtonStyle", iconOnly}};
    QTest::newRow("JogV") << QByteArray("QLineEdit") << 9
                          << setPolicy<QLineEdit>(P::Maximum, P::Fixed, 4) << QString() << "10"
                          << QVariantMap{{"alignment", right}};
    QTest::newRow("JogP") << QByteArray("QToolButton") << 10
                          << setPolicy<QToolButton>(P::Fixed, P::Fixed, 1) << QString() << "..."
                          << QVariantMap{{"toolButtonStyle", iconOnly}};
    // The column jumps from 10 to 12 because column 11 holds the spacer, which is no widget and is
    // checked in row().
    QTest::newRow("Vel") << QByteArray("QLineEdit") << 12
                         << setPolicy<QLineEdit>(P::Expanding, P::Fixed, 8) << nearWhite << ""
                         << QVariantMap{{"alignment", right}};
    QTest::newRow("Acc") << QByteArray("QLineEdit") << 13
                         << setPolicy<QLineEdit>(P::Maximum, P::Fixed, 8) << nearWhite << ""
                         << QVariantMap{{"alignment", right}};
}

// Finds the widget by the row's tag and compares it with the row, step by step. A failed
// comparison returns at once, so later steps can rely on the earlier ones.
void TestLvCtrlUi::widgets()
{
    QFETCH(QByteArray, className);
    QFETCH(int, column);
    QFETCH(QSizePolicy, policy);
    QFETCH(QString, styleSheet);
    QFETCH(QString, text);
    QFETCH(QVariantMap, properties);

    LvCtrlUi panel;
    // Searching for the full list catches a doubled name as well as a missing one. The size check
    // also guards first() below against an empty list.
    const auto found = panel.findChildren<QWidget *>(QLatin1String(QTest::currentDataTag()));
    QCOMPARE(found.size(), 1);
    QWidget *w = found.first();

    // Compares the exact class name, so a subclass fails here where a cast would let it through.
    QCOMPARE(QByteArray(w->metaObject()->className()), className);
    QCOMPARE(w->parentWidget(), &panel);
    // For Vel the expected text is "0,12 span 1x1 align 0". If the layout is no grid, the cast
    // gives null and cellOf() answers "absent", which fails with a readable message.
    QCOMPARE(cellOf(qobject_cast<QGridLayout *>(panel.layout()), w),
             QStringLiteral("0,%1 span 1x1 align 0").arg(column));
    QCOMPARE(describe(w->sizePolicy()), describe(policy));
    QCOMPARE(w->styleSheet(), styleSheet);
    // Labels, line edits and buttons each have a text property, so reading it by name spares a
    // cast per class.
    QCOMPARE(w->property("text").toString(), text);
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        QCOMPARE(w->property(it.key().toLatin1()), it.value());

    // The link reads the fields as typed; nothing may filter or hide what the operator enters.
    // The position and the axis name are shown, not typed into.
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        const QString tag = QLatin1String(QTest::currentDataTag());
        // The right side is a condition, so this checks both ways: Value and AxName must be
        // read-only, and ValueToGo, JogV, Vel and Acc must not be.
        QCOMPARE(edit->isReadOnly(),
                 tag == QLatin1String("Value") || tag == QLatin1String("AxName"));
        QCOMPARE(edit->validator(), nullptr);
        QCOMPARE(edit->inputMask(), QString());
        QCOMPARE(edit->placeholderText(), QString());
    }
}

void TestLvCtrlUi::row()
{
    LvCtrlUi panel;
    QCOMPARE(panel.objectName(), QStringLiteral("LvCtrlUi"));
    // Read before the panel is shown, while the size is still the one the form set.
    QCOMPARE(panel.size(), QSize(931, 25));
    QCOMPARE(panel.windowTitle(), QStringLiteral("Frame"));

    auto *grid = qobject_cast<QGridLayout *>(panel.layout());
    QVERIFY(grid);
    QCOMPARE(grid->objectName(), QStringLiteral("gridLayout"));
    QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 0, 0));
    // A grid that was never given a spacing takes it from the style. The expected number is
    // therefore read from an untouched grid on a plain frame, and the test holds under any style.
    QFrame plain;
    QGridLayout untouched(&plain);
    QCOMPARE(grid->horizontalSpacing(), untouched.horizontalSpacing());
    QCOMPARE(grid->verticalSpacing(), untouched.verticalSpacing());
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->columnCount(), 14);
    // Thirteen widgets and one spacer, one for each of the columns 0 to 13.
    QCOMPARE(grid->count(), 14);

    // spacerItem() gives null for an item that holds a widget, so the check below also proves that
    // the gap lies between JogP in column 10 and Vel in column 12.
    QSpacerItem *spacer = grid->itemAtPosition(0, 11)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(40, 20));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(spacer->alignment(), Qt::Alignment());

    // The form object owns nothing: every widget hangs directly off the panel.
    QCOMPARE(panel.findChildren<QWidget *>().size(), 13);
    // The search above counts at any depth and this one direct children only. Equal counts mean
    // that no widget is nested in another.
    QCOMPARE(panel.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 13);
}

void TestLvCtrlUi::creationOrder()
{
    // A new widget joins the end of its window's focus chain, so the chain is the creation order,
    // and with it the default Tab order.
    LvCtrlUi panel;
    QStringList order;
    // The chain is a ring, so the walk ends on coming back to the panel. The limit of 20 ends it
    // if it never does, and still leaves room for surplus widgets to show up in the comparison.
    for (QWidget *w = panel.nextInFocusChain(); w != &panel && order.size() < 20;
         w = w->nextInFocusChain())
        order << w->objectName();
    QCOMPARE(order, QStringList({"ValueToGo", "Stop", "Drv", "Acc", "JogN", "AxName", "Value",
                                 "Vel", "Go", "GoAbs", "JogP", "Ch", "JogV"}));
}

void TestLvCtrlUi::toolButtonIcons_data()
{
    // The enum value travels as an int and is cast back to QStyle::StandardPixmap in the test.
    QTest::addColumn<int>("pixmap");
    QTest::newRow("JogN") << int(QStyle::SP_MediaSkipBackward);
    QTest::newRow("Stop") << int(QStyle::SP_MediaStop);
    QTest::newRow("JogP") << int(QStyle::SP_MediaSkipForward);
}

void TestLvCtrlUi::toolButtonIcons()
{
    QFETCH(int, pixmap);
    LvCtrlUi panel;
    auto *button = field<QToolButton>(panel, QTest::currentDataTag());
    QVERIFY(button);

    const QSize size(16, 16);
    // QIcon has no comparison of its own, so both icons are rendered at the same size and compared
    // pixel by pixel.
    const QImage shown = button->icon().pixmap(size).toImage();
    // Two null images compare equal, so without this check a missing icon would match a style that
    // has none either.
    QVERIFY(!shown.isNull());
    QCOMPARE(shown,
             panel.style()->standardIcon(QStyle::StandardPixmap(pixmap)).pixmap(size).toImage());
    // The three icons differ, so a swapped pair cannot pass.
    for (const char *other : {"JogN", "Stop", "JogP"}) {
        // The button under test is skipped, since it would equal itself.
        if (qstrcmp(other, QTest::currentDataTag()) != 0)
            QVERIFY(field<QToolButton>(panel, other)->icon().pixmap(size).toImage() != shown);
    }
}

void TestLvCtrlUi::textsAreTranslated()
{
    MarkingTranslator translator;
    // The translator is installed just for the construction of the panel, so the marks checked
    // below were fetched while it was built. "Abs" must have become "LvCtrlUi|Abs"; a text set
    // without translation would still read "Abs".
    QCoreApplication::installTranslator(&translator);
    LvCtrlUi panel;
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(panel.windowTitle(), QStringLiteral("LvCtrlUi|Frame"));
    const QList<std::pair<const char *, const char *>> texts = {
        {"AxName", "AxName"}, {"Drv", "Drv"}, {"Ch", "Ch"},    {"GoAbs", "Abs"},
        {"ValueToGo", "100"}, {"Go", "Go"},   {"JogN", "..."}, {"Stop", "..."},
        {"JogV", "10"},       {"JogP", "..."}};
    for (const auto &[name, source] : texts) {
        // Looked up as a plain QWidget because the table mixes line edits, labels and buttons.
        QWidget *w = field<QWidget>(panel, name);
        QVERIFY2(w, name);
        QCOMPARE(w->property("text").toString(), QStringLiteral("LvCtrlUi|") + source);
    }
    // The readings hold only what a controller answered: no sample text to translate.
    for (const char *name : {"Value", "Vel", "Acc"})
        QCOMPARE(field<QLineEdit>(panel, name)->text(), QString());
    // Colours are not texts for the translator.
    QCOMPARE(field<QLineEdit>(panel, "Value")->styleSheet(),
             QStringLiteral("background-color: rgb(255, 248, 192);"));
}

// Return and the keypad's Enter are different key codes, so each field gets a row for both.
void TestLvCtrlUi::returnEmitsEveryPress_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("key");
    QTest::newRow("Vel, Return") << "Vel"
                                 << "newVel" << int(Qt::Key_Return);
    QTest::newRow("Vel, Enter") << "Vel"
                                << "newVel" << int(Qt::Key_Enter);
    QTest::newRow("Acc, Return") << "Acc"
                                 << "newAcc" << int(Qt::Key_Return);
    QTest::newRow("Acc, Enter") << "Acc"
                                << "newAcc" << int(Qt::Key_Enter);
}

void TestLvCtrlUi::returnEmitsEveryPress()
{
    QFETCH(QString, name);
    QFETCH(QString, signal);
    QFETCH(int, key);

    LvCtrlUi panel;
    SignalLog log(panel);
    // A widget has the focus only while its window is active, so without this the focus check
    // below could not succeed.
    QVERIFY(showActive(panel));
    auto *edit = field<QLineEdit>(panel, name.toLatin1());
    edit->setFocus();
    QTRY_VERIFY2(edit->hasFocus(), "the field did not get the focus");

    // The operator re-sends the value shown: every press counts, changed or not.
    QTest::keyClick(edit, Qt::Key(key));
    // Nothing has been typed so far and the field is still empty, so this second press proves that
    // a signal does not depend on a change.
    QTest::keyClick(edit, Qt::Key(key));
    QCOMPARE(log.seen, QStringList({signal, signal}));

    QTest::keyClicks(edit, "5");
    QCOMPARE(log.seen.size(), 2); // typing alone sends nothing
    QTest::keyClick(edit, Qt::Key(key));
    QCOMPARE(log.seen, QStringList({signal, signal, signal}));
    QCOMPARE(edit->text(), QStringLiteral("5")); // kept as typed, neither cleared nor converted

    // The change was already sent by the key; leaving must not send it a second time.
    QTest::keyClick(edit, Qt::Key_Tab);
    // The focus must really have gone, or the unchanged log below would say nothing about leaving.
    QVERIFY(!edit->hasFocus());
    QCOMPARE(log.seen, QStringList({signal, signal, signal}));
}

// Two fields times four ways to leave give eight rows. leaveBy is either a key or the object name
// of the widget to click.
void TestLvCtrlUi::leavingAfterChange_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("leaveBy");
    QTest::addColumn<QStringList>("expected");
    for (const QString name : {"Vel", "Acc"}) {
        // The signal follows from the field, so the expected list of each row is built from it and
        // not written out.
        const QString signal = name == "Vel" ? "newVel" : "newAcc";
        QTest::addRow("%s, Tab", qPrintable(name)) << name << "Tab" << QStringList{signal};
        QTest::addRow("%s, Backtab", qPrintable(name)) << name << "Backtab" << QStringList{signal};
        QTest::addRow("%s, click into AxName", qPrintable(name))
            << name << "AxName" << QStringList{signal};
        // The edited value goes out before the move that the click asks for.
        QTest::addRow("%s, click on Go", qPrintable(name))
            << name << "Go" << QStringList{signal, "go"};
    }
}

void TestLvCtrlUi::leavingAfterChange()
{
    QFETCH(QString, name);
    QFETCH(QString, leaveBy);
    QFETCH(QStringList, expected);

    LvCtrlUi panel;
    SignalLog log(panel);
    QVERIFY(showActive(panel));
    auto *edit = field<QLineEdit>(panel, name.toLatin1());

    // "Tab" and "Backtab" are keys; anything else is taken as the name of a widget to click, so a
    // new row needs no change here as long as such a widget exists.
    const auto leave = [&] {
        if (leaveBy == "Tab")
            QTest::keyClick(edit, Qt::Key_Tab);
        else if (leaveBy == "Backtab")
            QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::mouseClick(field<QWidget>(panel, leaveBy.toLatin1()), Qt::LeftButton);
    };

    edit->setFocus();
    QTRY_VERIFY2(edit->hasFocus(), "the field did not get the focus");
    // The field starts out empty, so this deletes nothing and the text ends up as exactly "12.5".
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "12.5");
    // Checked before leaving, so that a signal sent while typing cannot pass for the one that
    // leaving must send.
    QVERIFY(log.seen.isEmpty());
    leave();
    QTRY_VERIFY(!edit->hasFocus());
    QCOMPARE(log.seen, expected);
    QCOMPARE(edit->text(), QStringLiteral("12.5"));

    // Passing through without a change sends nothing: no command nobody asked for.
    log.seen.clear();
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    // A click on Go would rightly add "go" to the log. That row leaves by Tab this time, so the
    // same empty list can be expected from all rows.
    if (leaveBy != "Go")
        leave();
    else
        QTest::keyClick(edit, Qt::Key_Tab);
    QTRY_VERIFY(!edit->hasFocus());
    QCOMPARE(log.seen, QStringList());
}

void TestLvCtrlUi::readBackIsNoEdit_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Vel") << "Vel";
    QTest::newRow("Acc") << "Acc";
}

void TestLvCtrlUi::readBackIsNoEdit()
{
    QFETCH(QString, name);
    LvCtrlUi panel;
    SignalLog log(panel);
    auto *edit = field<QLineEdit>(panel, name.toLatin1());
    // As the link does after every command: the controller's answer goes into the field, while
    // the field still has the focus from the operator's Return.
    const auto readBack = [edit] { edit->setText("5.000"); };
    // Both signals get the same handler; in a given row just the one belonging to the edited field
    // fires.
    connect(&panel, &LvCtrlUi::newVel, &panel, readBack);
    connect(&panel, &LvCtrlUi::newAcc, &panel, readBack);
    QVERIFY(showActive(panel));

    edit->setFocus();
    QTRY_VERIFY2(edit->hasFocus(), "the field did not get the focus");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "5");
    QTest::keyClick(edit, Qt::Key_Return);
    // keyClick() returns after the key is handled: the Return emitted the signal, the handler
    // replaced "5" by "5.000", and the log holds that one signal.
    QCOMPARE(edit->text(), QStringLiteral("5.000"));
    QCOMPARE(log.seen.size(), 1);

    // Leaving now must not send the read-back value to the controller as a new setting.
    QTest::mouseClick(field<QWidget>(panel, "Go"), Qt::LeftButton);
    QTRY_VERIFY(!edit->hasFocus());
    // The setting appears once, from the Return, and then the move. A second newVel or newAcc
    // before "go" would mean that the read-back counted as an edit.
    QCOMPARE(log.seen, QStringList({name == "Vel" ? "newVel" : "newAcc", "go"}));

    // Nor a value written while the operator only passes through the field.
    log.seen.clear();
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    // The text differs from what the field held on entry, so a panel that compared old and new
    // text instead of watching for typing would fail here.
    edit->setText("7");
    QTest::keyClick(edit, Qt::Key_Tab);
    QVERIFY(!edit->hasFocus());
    QCOMPARE(log.seen, QStringList());
}

void TestLvCtrlUi::otherFieldsEmitNothing_data()
{
    QTest::addColumn<QString>("name");
    // What the keys add to the text that was there: nothing in the read-only fields, and in JogV
    // "10" becomes "1078".
    QTest::addColumn<QString>("typed");
    QTest::newRow("Value") << "Value" << QString();
    QTest::newRow("AxName") << "AxName" << QString();
    QTest::newRow("JogV") << "JogV"
                          << "78";
}

void TestLvCtrlUi::otherFieldsEmitNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    LvCtrlUi panel;
    SignalLog log(panel);
    QVERIFY(showActive(panel));
    auto *edit = field<QLineEdit>(panel, name.toLatin1());
    const QString before = edit->text();

    edit->setFocus();
    QTRY_VERIFY2(edit->hasFocus(), "the field did not get the focus");
    QTest::keyClicks(edit, "7");
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Enter);
    // Typed after Return and Enter on purpose: had either key cleared or selected the text, the 8
    // would replace the earlier characters instead of following them.
    QTest::keyClicks(edit, "8");
    QTest::keyClick(edit, Qt::Key_Tab);
    QVERIFY(!edit->hasFocus());

    QCOMPARE(log.seen, QStringList());
    QCOMPARE(edit->text(), before + typed);
}

// Return in the target is Go, once for each Return; leaving the field is not.
void TestLvCtrlUi::returnInTheTargetGoes()
{
    LvCtrlUi panel;
    SignalLog log(panel);
    QVERIFY(showActive(panel));
    auto *edit = field<QLineEdit>(panel, "ValueToGo");
    edit->setFocus();
    QTRY_VERIFY2(edit->hasFocus(), "the field did not get the focus");
    // A real edit, so that the empty log after Tab shows the contrast to Vel and Acc, which send a
    // changed value on leaving.
    QTest::keyClicks(edit, "7");
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(log.seen, QStringList());
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Return);
    // The keypad's Enter arrives with the keypad modifier, so this press also checks that the
    // modifier does not keep it from counting.
    QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(log.seen, (QStringList{"go", "go"}));
}

void TestLvCtrlUi::clicks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("signal");
    QTest::newRow("Go") << "Go"
                        << "go";
    QTest::newRow("JogP") << "JogP"
                          << "jogP";
    QTest::newRow("JogN") << "JogN"
                          << "jogN";
    QTest::newRow("Stop") << "Stop"
                          << "stop";
    // An empty signal name stands for no signal at all: the box changes its own state and the
    // panel reports nothing.
    QTest::newRow("GoAbs") << "GoAbs" << QString();
}

void TestLvCtrlUi::clicks()
{
    QFETCH(QString, name);
    QFETCH(QString, signal);

    LvCtrlUi panel;
    SignalLog log(panel);
    // The panel passes clicks on whatever the fields hold; judging the values is the link's job.
    field<QLineEdit>(panel, "ValueToGo")->setText("not a number");
    // An empty step next to a target that is no number: the jog and go signals must come all the
    // same.
    field<QLineEdit>(panel, "JogV")->setText(QString());
    QVERIFY(showActive(panel));

    // QAbstractButton is the common base of the push button, the tool buttons and the check box,
    // so one lookup serves the five rows.
    auto *button = field<QAbstractButton>(panel, name.toLatin1());
    // Three clicks show that none is swallowed or merged. The odd number matters for GoAbs, which
    // starts unchecked: on, off, on leaves it checked, while two clicks would look like none.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);

    QCOMPARE(log.seen, signal.isEmpty() ? QStringList() : QStringList({signal, signal, signal}));
    if (name == "GoAbs")
        QVERIFY(field<QCheckBox>(panel, "GoAbs")->isChecked());
}

// The main window writes the configured controller name and channel text into these labels.
void TestLvCtrlUi::labelsShowTextAsText_data()
{
    // Two labels with five texts each make ten rows.
    markup.addRows({"Drv", "Ch"});
}

void TestLvCtrlUi::labelsShowTextAsText()
{
    QFETCH(QString, label);
    QFETCH(QString, text);

    LvCtrlUi panel;
    // A missing label arrives as null and fails inside the helper. A failed check there returns
    // from the helper alone, so this call has to stay the last statement.
    MarkupCases::verifyShownAsText(panel.findChild<QLabel *>(label), text);
}

// Readings the ended connection gave are greyed, with when they came; a field it never
// answered has nothing to grey, and a reading shown again is current again.
void TestLvCtrlUi::endedConnectionGreysWhatItGave()
{
    // Never shown: style sheet, tooltip and text can be read from a hidden panel, so neither focus
    // nor activation is needed.
    LvCtrlUi panel;
    auto *value = field<QLineEdit>(panel, "Value");
    auto *velocity = field<QLineEdit>(panel, "Vel");
    // Kept from before the first reading, so the test can tell what was added to the tip and
    // whether it is restored exactly.
    const QString valueTip = value->toolTip();
    const QString velocityTip = velocity->toolTip();
    const QString velocityStyle = velocity->styleSheet();
    panel.showReading(value, QStringLiteral("12.5"));
    panel.markNotCurrent();
    QVERIFY2(value->styleSheet().contains(QStringLiteral("rgb(128, 128, 128)")),
             qPrintable(value->styleSheet()));
    // Compares the start alone, because what follows in the tip depends on when the reading came.
    QVERIFY(value->toolTip().startsWith(valueTip + QStringLiteral("\nNot current")));
    QCOMPARE(velocity->styleSheet(), velocityStyle);
    QCOMPARE(velocity->toolTip(), velocityTip);

    // The same text as before, on purpose: a shortcut that skips an unchanged value would leave
    // the field grey although the reading is current again.
    panel.showReading(value, QStringLiteral("12.5"));
    QVERIFY(!value->styleSheet().contains(QStringLiteral("rgb(128, 128, 128)")));
    QCOMPARE(value->toolTip(), valueTip);
}

// Scrolled out of the window, a row takes its readings without showing them; back in view it
// shows the last of each, never one before it, and a drop meanwhile greys what it will show.
void TestLvCtrlUi::rowOutOfViewShowsItsLastReadingOnceInView()
{
    LvCtrlUi panel;
    auto *value = field<QLineEdit>(panel, "Value");
    auto *velocity = field<QLineEdit>(panel, "Vel");
    auto *acceleration = field<QLineEdit>(panel, "Acc");
    panel.showReading(value, QStringLiteral("1"));
    panel.showReading(acceleration, QStringLiteral("7"));
    // No call to setInView() has been made yet, so a new panel must count as being in view.
    QVERIFY(panel.inView());

    panel.setInView(false);
    for (QLineEdit *each : {value, velocity, acceleration})
        QVERIFY(!each->updatesEnabled());
    // Two readings for one field while it is out of view, so that showing 3 later proves the last
    // one wins and 2 is dropped.
    panel.showReading(value, QStringLiteral("2"));
    panel.showReading(value, QStringLiteral("3"));
    panel.showReading(velocity, QStringLiteral("5"));
    // An empty reading counts as one too: it has to replace the 7, so having no text must not be
    // mistaken for having nothing to show.
    panel.showReading(acceleration, QString());
    QCOMPARE(value->text(), QStringLiteral("1"));
    // readingText() answers with the newest reading, while text() above still gives the 1 that was
    // shown last.
    QCOMPARE(panel.readingText(value), QStringLiteral("3"));
    QCOMPARE(panel.readingText(acceleration), QString());
    // Greying goes by the readings held back and not by the text on show: Vel turns grey for its
    // waiting 5 although it never showed a reading, and Acc stays as it was because its last
    // reading is empty.
    panel.markNotCurrent();
    QVERIFY(value->styleSheet().contains(QStringLiteral("rgb(128, 128, 128)")));
    QVERIFY(velocity->styleSheet().contains(QStringLiteral("rgb(128, 128, 128)")));
    QVERIFY(!acceleration->styleSheet().contains(QStringLiteral("rgb(128, 128, 128)")));

    panel.setInView(true);
    for (QLineEdit *each : {value, velocity, acceleration})
        QVERIFY(each->updatesEnabled());
    QCOMPARE(value->text(), QStringLiteral("3"));
    // setText() leaves the cursor at the end, which can scroll a long value to its tail. Position
    // 0 keeps the leading digits in sight.
    QCOMPARE(value->cursorPosition(), 0);
    QCOMPARE(velocity->text(), QStringLiteral("5"));
    QCOMPARE(acceleration->text(), QString());
    // Back in view, a reading must reach the field at once and no longer wait for another
    // setInView().
    panel.showReading(value, QStringLiteral("4"));
    QCOMPARE(value->text(), QStringLiteral("4"));
}

// Builds the test object once and runs its private slots in the order they are declared, so markup
// and its picture serve the whole run.
QTEST_MAIN(TestLvCtrlUi)
#include "tst_lvctrlui.moc"
