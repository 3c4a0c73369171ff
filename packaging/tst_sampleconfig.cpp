// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The installed sample configuration, read by the program's own reader: as shipped it must
// configure nothing (no controller is contacted before the operator names one), and its
// commented examples, once switched on, must give the controllers and rows they describe.

#include "config.h"
#include "items.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList captured;

void captureDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        captured.append(message);
}

QStringList split(const QString &rest, int count)
{
    QStringList items;
    QString remainder = rest;
    for (int i = 0; i < count; ++i) {
        QString item;
        remainder = nextItem(remainder, item);
        items.append(item);
    }
    return items;
}

} // namespace

class TestSampleConfig : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        captured.clear();
        previous = qInstallMessageHandler(captureDebug);
    }
    void cleanup() { qInstallMessageHandler(previous); }

    void shippedSampleConfiguresNothing();
    void examplesGiveWhatTheyDescribe();

private:
    QtMessageHandler previous = nullptr;
};

void TestSampleConfig::shippedSampleConfiguresNothing()
{
    Config store;
    QVERIFY(store.readFile(QStringLiteral(LORVEX_SAMPLE_CONFIG)));
    QCOMPARE(captured, QStringList());
    QCOMPARE(store.itemCount(), 0);
    QCOMPARE(store.linesRead(), QStringList());
}

void TestSampleConfig::examplesGiveWhatTheyDescribe()
{
    QFile sample(QStringLiteral(LORVEX_SAMPLE_CONFIG));
    QVERIFY(sample.open(QIODevice::ReadOnly | QIODevice::Text));
    QString text = QString::fromUtf8(sample.readAll());
    // Switch on the example items, as an operator would by deleting their "#".
    text.replace(QRegularExpression(QStringLiteral("^#(lvdriver|channel|lang)\\b"),
                                    QRegularExpression::MultilineOption),
                 QStringLiteral("\\1"));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile edited(dir.filePath(QStringLiteral("config.cfg")));
    QVERIFY(edited.open(QIODevice::WriteOnly));
    edited.write(text.toUtf8());
    edited.close();

    Config store;
    QVERIFY(store.readFile(edited.fileName()));
    QCOMPARE(captured, QStringList());

    QList<QStringList> drivers;
    for (const QString &rest : store.values(QStringLiteral("lvdriver")))
        drivers.append(split(rest, 2));
    const QList<QStringList> expectedDrivers{{"stage1", "192.168.1.20"},
                                             {"stage2", "192.168.1.21"}};
    QCOMPARE(drivers, expectedDrivers);

    QList<QStringList> rows;
    for (const QString &rest : store.values(QStringLiteral("channel")))
        rows.append(split(rest, 3));
    const QList<QStringList> expectedRows{
        {"stage1", "0", "X"}, {"stage1", "1", "Y"}, {"stage2", "0", "Focus Z"}};
    QCOMPARE(rows, expectedRows);

    QCOMPARE(store.value(QStringLiteral("lang"), QString()), QStringLiteral("English"));
    // Nothing else was switched on: two controllers, three rows, one language.
    QCOMPARE(store.itemCount(), 6);
}

QTEST_GUILESS_MAIN(TestSampleConfig)
#include "tst_sampleconfig.moc"
