// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Numbers as the link writes them into commands, and the addresses it agrees to connect to.

#include "wireformat.h"

#include <QTest>

#include <cmath>
#include <limits>

class tst_WireFormat : public QObject
{
    Q_OBJECT

private slots:
    void numberReadsBackExactly_data();
    void numberReadsBackExactly();
    void numericAddress_data();
    void numericAddress();
};

void tst_WireFormat::numberReadsBackExactly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("wire");

    // What six digits already wrote exactly keeps its form.
    QTest::newRow("fraction") << "12.5"
                              << "12.5";
    QTest::newRow("whole number") << "100"
                                  << "100";
    QTest::newRow("negative") << "-3"
                              << "-3";
    QTest::newRow("blanks around") << " 7 "
                                   << "7";
    QTest::newRow("fixed small value") << "0.0001"
                                       << "0.0001";
    // The expected texts follow the 'g' format: exponent form starts below 1e-4, so 0.0001 stays
    // fixed and 0.00001 does not.
    QTest::newRow("small value") << "0.00001"
                                 << "1e-05";
    // At six digits 'g' also turns to exponent form from 1e6 on. 1234567 below needs seven digits,
    // which moves that bound up to 1e7 and keeps it fixed.
    QTest::newRow("exponent") << "1e6"
                              << "1e+06";
    QTest::newRow("zero") << "0"
                          << "0";
    QTest::newRow("large round value") << "2.5e20"
                                       << "2.5e+20";
    // Six digits rounded these to a target nobody typed.
    QTest::newRow("nine digits") << "12.3456789"
                                 << "12.3456789";
    QTest::newRow("seven digits") << "100.0004"
                                  << "100.0004";
    QTest::newRow("seven whole digits") << "1234567"
                                        << "1234567";
    QTest::newRow("seven digits, negative") << "-1234567"
                                            << "-1234567";
    QTest::newRow("small with many digits") << "0.000123456789"
                                            << "0.000123456789";
    QTest::newRow("exponent with many digits") << "1.2345678e-7"
                                               << "1.2345678e-07";
    QTest::newRow("large with many digits") << "123456789012"
                                            << "123456789012";
    // No decimal fraction of 0.1 is a double: its shortest exact form is still 0.1.
    QTest::newRow("one tenth") << "0.1"
                               << "0.1";
    // Sixteen digits would give 0.3, which is a different double from this sum, so all seventeen
    // are needed.
    QTest::newRow("sum that is no tenth")
        << QString::number(0.1 + 0.2, 'g', 17) << "0.30000000000000004";
    QTest::newRow("seventeen digits") << "1.0000000000000002"
                                      << "1.0000000000000002";
    // Rounded to sixteen digits this becomes 1.797693134862316e+308, which lies beyond the largest
    // double.
    QTest::newRow("largest double") << QString::number(std::numeric_limits<double>::max(), 'g', 17)
                                    << "1.7976931348623157e+308";
    // The only double near it: six digits name it exactly.
    QTest::newRow("smallest subnormal") << "4.9406564584124654e-324"
                                        << "4.94066e-324";
}

void tst_WireFormat::numberReadsBackExactly()
{
    QFETCH(QString, typed);
    QFETCH(QString, wire);

    bool ok = false;
    const double value = typed.toDouble(&ok);
    QVERIFY(ok);
    QCOMPARE(wireNumber(value), wire);
    QCOMPARE(wire.toDouble(), value);
    // The fewest digits that do: one fewer (down to six) would read back as another number.
    QString mantissa = wire.section(u'e', 0, 0).remove(u'-').remove(u'.');
    // Leading zeros are no significant digits: 0.000123456789 becomes 0000123456789 and then
    // 123456789, nine digits. The size check keeps the single 0 of a zero.
    while (mantissa.startsWith(u'0') && mantissa.size() > 1)
        mantissa.remove(0, 1);
    const int digits = int(mantissa.size());
    // For 1234567, seven digits, the six-digit form is 1.23457e+06, which reads back as 1234570.
    // Texts of six digits or fewer are exempt, as six is the least precision expected.
    if (digits > 6)
        QVERIFY(QString::number(value, 'g', digits - 1).toDouble() != value);
}

void tst_WireFormat::numericAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address"); // empty: not a numeric address

    const QString none;
    QTest::newRow("dotted decimal") << "192.168.1.20"
                                    << "192.168.1.20";
    QTest::newRow("loopback") << "127.0.0.1"
                              << "127.0.0.1";
    QTest::newRow("lowest") << "0.0.0.0"
                            << "0.0.0.0";
    QTest::newRow("highest") << "255.255.255.255"
                             << "255.255.255.255";
    QTest::newRow("ipv6 compressed") << "fd00::20"
                                     << "fd00::20";
    QTest::newRow("ipv6 loopback") << "::1"
                                   << "::1";
    QTest::newRow("ipv6 unspecified") << "::"
                                      << "::";
    // The expected text is what QHostAddress prints, not what was typed: leading zeros go and the
    // run of zero groups shrinks to a double colon.
    QTest::newRow("ipv6 full with leading zeros") << "2001:0db8:0000:0000:0000:0000:0000:0001"
                                                  << "2001:db8::1";
    QTest::newRow("ipv6 upper case") << "FD00::2A"
                                     << "fd00::2a";
    QTest::newRow("ipv6 with ipv4 part") << "::ffff:192.168.1.20"
                                         << "::ffff:192.168.1.20";
    QTest::newRow("ipv6 with zone") << "fe80::1%eth0"
                                    << "fe80::1%eth0";

    // The system reads these as another host than the text seems to name.
    QTest::newRow("octal part") << "127.0.0.020" << none;
    QTest::newRow("leading zero") << "192.168.1.020" << none;
    // 01 is 1 in octal and decimal alike, yet it is refused too: the rule goes by the leading
    // zero, not by the value.
    QTest::newRow("single leading zero") << "127.0.0.01" << none;
    QTest::newRow("hexadecimal part") << "127.0.0.0x10" << none;
    QTest::newRow("hexadecimal first part") << "0x7f.0.0.1" << none;
    // In the short forms the last number fills all the remaining bytes, so 127.1 means 127.0.0.1.
    QTest::newRow("short form") << "127.1" << none;
    QTest::newRow("three parts") << "127.0.1" << none;
    QTest::newRow("one number") << "2130706433" << none;
    QTest::newRow("ipv6 with octal ipv4 part") << "::ffff:127.0.0.020" << none;
    // Plainly no address.
    QTest::newRow("part above 255") << "127.0.0.256" << none;
    QTest::newRow("five parts") << "127.0.0.1.2" << none;
    QTest::newRow("empty part") << "127..0.1" << none;
    QTest::newRow("trailing point") << "127.0.0.1." << none;
    QTest::newRow("sign") << "+127.0.0.1" << none;
    QTest::newRow("negative part") << "127.0.0.-1" << none;
    // The last character is not ASCII, so a check that accepts any Unicode digit would be too
    // wide.
    QTest::newRow("other digits") << QString::fromUtf8("127.0.0.\xef\xbc\x91") << none;
    QTest::newRow("with port") << "127.0.0.2:23" << none;
    QTest::newRow("host name") << "localhost" << none;
    QTest::newRow("typo") << "192.168.1.2o" << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("blank before") << " 127.0.0.1" << none;
    QTest::newRow("blank after") << "127.0.0.1 " << none;
    QTest::newRow("line end") << "127.0.0.1\n" << none;
    QTest::newRow("ipv6 in brackets") << "[::1]" << none;
    QTest::newRow("ipv6 with port") << "[::1]:23" << none;
    // With two gaps nobody can tell how many zero groups each one stands for.
    QTest::newRow("ipv6 two gaps") << "1::2::3" << none;
    QTest::newRow("ipv6 nine groups") << "1:2:3:4:5:6:7:8:9" << none;
    QTest::newRow("ipv6 long group") << "fd00::12345" << none;
    QTest::newRow("ipv6 empty zone") << "fe80::1%" << none;
    QTest::newRow("ipv6 zone with blank") << "fe80::1%eth 0" << none;
}

void tst_WireFormat::numericAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, address);

    // The leading colons are needed: inside the class the plain name finds this test method, which
    // takes no argument.
    const QHostAddress parsed = ::numericAddress(text);
    if (address.isEmpty()) {
        // On failure the message shows the address that the refused text was turned into.
        QVERIFY2(parsed.isNull(), qPrintable(parsed.toString()));
    } else {
        QVERIFY(!parsed.isNull());
        QCOMPARE(parsed.toString(), address);
    }
}

QTEST_GUILESS_MAIN(tst_WireFormat)
#include "tst_wireformat.moc"
