// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lvctrlui.h"
#include "lvdriverui.h"
#include "paneltest.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

// Draws both panels on a real X server and writes them as PNG files, so that a reviewer can look
// at them without a controller; the checks make sure the picture is arranged as an operator
// expects. The files go to $LORVEX_PANEL_PNG_DIR, else to the working directory (under CTest,
// the build tree).
class TestPanelRender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void axisPanel();
    void controllerPanel();
    void stateColours();

private:
    bool save(const QImage &image, const QString &fileName);
    QDir out;
};

namespace {

template <class W = QWidget> W *child(QWidget &panel, const char *name)
{
    return panel.findChild<W *>(QLatin1String(name));
}

// The colour that covers most of a grab: for a label, its background.
QColor dominantColour(const QImage &image)
{
    QHash<QRgb, int> counts;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            ++counts[rgb.pixel(x, y)];
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor(best);
}

} // namespace

void TestPanelRender::initTestCase()
{
    out.setPath(qEnvironmentVariable("LORVEX_PANEL_PNG_DIR", QDir::currentPath()));
    QVERIFY2(out.mkpath("."), qPrintable(out.path()));
}

bool TestPanelRender::save(const QImage &image, const QString &fileName)
{
    const QString path = out.absoluteFilePath(fileName);
    if (image.isNull() || !image.save(path, "PNG"))
        return false;
    qInfo("wrote %s (%dx%d)", qPrintable(path), image.width(), image.height());
    return QImage(path).size() == image.size();
}

void TestPanelRender::axisPanel()
{
    LvCtrlUi panel;
    QVERIFY(showActive(panel));
    QCOMPARE(panel.size(), QSize(931, 25));

    // One row, left to right in column order, nothing overlapping, all inside the panel.
    const char *columns[] = {"AxName", "Drv",  "Ch",   "Value", "GoAbs", "ValueToGo", "Go",
                             "JogN",   "Stop", "JogV", "JogP",  "Vel",   "Acc"};
    int previousRight = -1;
    for (const char *name : columns) {
        QWidget *w = child(panel, name);
        QVERIFY2(w && w->isVisible(), name);
        const QRect r = w->geometry();
        QVERIFY2(panel.rect().contains(r), name);
        QVERIFY2(r.left() > previousRight, name);
        QVERIFY2(r.top() <= panel.height() / 2 && r.bottom() >= panel.height() / 2, name);
        previousRight = r.right();
    }
    // The spacer keeps the jog group apart from velocity and acceleration.
    QVERIFY(child(panel, "Vel")->x() - child(panel, "JogP")->geometry().right() > 20);
    QVERIFY(save(panel.grab().toImage(), "lvctrlui.png"));

    // Given more room, Vel grows and Acc stays at its natural width.
    panel.resize(1400, panel.height());
    QTRY_COMPARE(panel.width(), 1400);
    QTRY_VERIFY(child(panel, "Vel")->width() > child(panel, "Acc")->width());
    QCOMPARE(child(panel, "Acc")->width(), child(panel, "Acc")->sizeHint().width());
}

void TestPanelRender::controllerPanel()
{
    LvDriverUi panel;
    // Filled as its link fills it once connected.
    child<QLabel>(panel, "Name")->setText("Stage controller X");
    child<QLabel>(panel, "Ip")->setText("127.0.0.1");
    child<QLabel>(panel, "Port")->setText("23");
    panel.setState(QAbstractSocket::ConnectedState);
    for (const char *message : {"*IDN?", "Simulated controller 1.0\r\n", "1TP?", "0\r\n", "1AC?",
                                "50\r\n", "1VA?", "10\r\n"})
        panel.newMsg(QString::fromLatin1(message));
    QVERIFY(showActive(panel));
    QCOMPARE(panel.size(), QSize(394, 266));

    // Top to bottom: name row, address row, console line, response pane.
    int previousBottom = -1;
    for (const char *name : {"frame", "frame_2", "Input", "Responce"}) {
        const QRect r = child(panel, name)->geometry();
        QVERIFY2(r.top() > previousBottom, name);
        previousBottom = r.bottom();
    }
    // The pane takes the height that is left.
    for (const char *name : {"frame", "frame_2", "Input"})
        QVERIFY2(child(panel, "Responce")->height() > 3 * child(panel, name)->height(), name);

    // Captions and values read left to right; Name and Ip take the width that is left, which
    // puts the state label at the right end of its row.
    auto *frame = child(panel, "frame");
    auto *frame2 = child(panel, "frame_2");
    QVERIFY(child(panel, "label")->geometry().right() < child(panel, "Name")->x());
    QCOMPARE(child(panel, "Name")->geometry().right(), frame->rect().right());
    int previousRight = -1;
    for (const char *name : {"label_2", "Ip", "label_3", "Port", "State"}) {
        const QRect r = child(panel, name)->geometry();
        QVERIFY2(r.left() > previousRight, name);
        previousRight = r.right();
    }
    QCOMPARE(child(panel, "State")->geometry().right(), frame2->rect().right());
    QVERIFY(child(panel, "Ip")->width() > child(panel, "Ip")->sizeHint().width());
    QCOMPARE(child(panel, "Port")->width(), child(panel, "Port")->sizeHint().width());

    QVERIFY(save(panel.grab().toImage(), "lvdriverui.png"));
}

void TestPanelRender::stateColours()
{
    LvDriverUi panel;
    child<QLabel>(panel, "Ip")->setText("127.0.0.1");
    child<QLabel>(panel, "Port")->setText("23");
    QVERIFY(showActive(panel));
    auto *row = child(panel, "frame_2");
    auto *state = child<QLabel>(panel, "State");

    const QList<std::pair<QAbstractSocket::SocketState, QColor>> states = {
        {QAbstractSocket::UnconnectedState, QColor(176, 192, 192)},
        {QAbstractSocket::HostLookupState, QColor(255, 243, 162)},
        {QAbstractSocket::ConnectingState, QColor(255, 243, 162)},
        {QAbstractSocket::ConnectedState, QColor(211, 255, 241)},
        {QAbstractSocket::BoundState, QColor(255, 243, 162)},
        {QAbstractSocket::ListeningState, QColor(230, 192, 192)},
        {QAbstractSocket::ClosingState, QColor(255, 243, 162)}};

    // One address row per state, stacked, so that all colours can be seen side by side.
    const int gap = 4;
    QImage sheet(row->width(), int(states.size()) * (row->height() + gap), QImage::Format_RGB32);
    sheet.fill(panel.palette().window().color());
    QPainter painter(&sheet);
    int y = 0;
    for (const auto &[socketState, colour] : states) {
        panel.setState(socketState);
        // The row lays itself out again for the new text on the next pass of the event loop;
        // after that the whole state text must be visible.
        QTRY_COMPARE(state->width(), state->sizeHint().width());
        QCOMPARE(dominantColour(state->grab().toImage()), colour);
        painter.drawImage(0, y, row->grab().toImage());
        y += row->height() + gap;
    }
    painter.end();
    QVERIFY(save(sheet, "lvdriverui-states.png"));
}

QTEST_MAIN(TestPanelRender)
#include "tst_panelrender.moc"
