// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How long ago the input being delivered was made, on a display clock that may be another
// machine's: the input that came with the least delay is taken for input delivered at once.

#include "inputmoment.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

#include <chrono>

namespace {

// A window that notes what InputMoment says while its key events are delivered.
class Window : public QWindow
{
public:
    std::optional<std::chrono::milliseconds> age;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            age = InputMoment::age();
        return QWindow::event(event);
    }
};

quint32 ourClock()
{
    using namespace std::chrono;
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

class tst_InputMoment : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InputMoment::watch(); }
    void ageOnTheDisplaysClock_data();
    void ageOnTheDisplaysClock();
};

void tst_InputMoment::ageOnTheDisplaysClock_data()
{
    QTest::addColumn<qint64>("shift"); // the display's clock ahead of ours, in ms
    QTest::newRow("the same clock") << qint64(0);
    QTest::newRow("a remote display ahead") << qint64(3'600'000);
    QTest::newRow("a remote display behind") << qint64(-86'400'000);
}

// Keys pressed at once, then one that waited 800 ms in the queue: that one is 800 ms old,
// whichever came first.
void tst_InputMoment::ageOnTheDisplaysClock()
{
    QFETCH(qint64, shift);
    Window window;
    const auto press = [&window, shift](qint64 waited) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        key.setTimestamp(quint32(qint64(ourClock()) + shift - waited));
        QCoreApplication::sendEvent(&window, &key);
        return window.age;
    };
    // Each row is a display of its own: its first presses teach its offset anew.
    QVERIFY(press(0));
    QVERIFY(press(0));
    const std::optional<std::chrono::milliseconds> waited = press(800);
    QVERIFY(waited);
    // Generous: the machine may be busy between the stamp and the delivery.
    QVERIFY2(waited->count() >= 790 && waited->count() < 1500,
             qPrintable(QString::number(waited->count())));
    const std::optional<std::chrono::milliseconds> prompt = press(0);
    QVERIFY(prompt);
    QVERIFY2(prompt->count() < 500, qPrintable(QString::number(prompt->count())));
}

QTEST_MAIN(tst_InputMoment)
#include "tst_inputmoment.moc"
