// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "wireformat.h"

namespace {

constexpr int fewestDigits = 6;
// Seventeen significant digits identify every finite double, so the loop in wireNumber() needs no
// fallback after its last pass.
constexpr int digitsThatAlwaysRoundTrip = 17;

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isDottedDecimal(QStringView text)
{
    int parts = 0;
    for (QStringView part : text.split(u'.')) {
        // Stops at a fifth part. The bound of three characters also keeps toInt() below far from
        // overflow.
        if (++parts > 4 || part.isEmpty() || part.size() > 3)
            return false;
        for (QChar c : part) {
            if (!isAsciiDigit(c))
                return false;
        }
        // A lone "0" passes, "020" does not.
        if (part.size() > 1 && part.front() == u'0')
            return false;
        if (part.toInt() > 255)
            return false;
    }
    // Too few parts end here: "127.1" has two.
    return parts == 4;
}

// Checks the characters and any dotted tail only. Whether the groups and colons form an address is
// left to QHostAddress in numericAddress().
bool isIpv6Text(QStringView text)
{
    if (!text.contains(u':'))
        return false;
    for (QChar c : text) {
        if (!(isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':'
              || c == u'.'))
            return false;
    }
    if (text.contains(u'.') && !isDottedDecimal(text.mid(text.lastIndexOf(u':') + 1)))
        return false;
    return true;
}

bool isZone(QStringView zone)
{
    if (zone.isEmpty())
        return false;
    for (QChar c : zone) {
        if (!(isAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'
              || c == u'-' || c == u'.'))
            return false;
    }
    return true;
}

} // namespace

QString wireNumber(double value)
{
    QString text;
    // 1234567 at six digits reads back as 1234570, so a seventh is added and the result is
    // "1234567". NaN equals nothing, so it runs through all passes and leaves with the last text.
    for (int digits = fewestDigits; digits <= digitsThatAlwaysRoundTrip; ++digits) {
        text = QString::number(value, 'g', digits);
        if (text.toDouble() == value)
            break;
    }
    return text;
}

QHostAddress numericAddress(const QString &text)
{
    const QStringView view(text);
    if (!view.contains(u':')) {
        if (!isDottedDecimal(view))
            return {};
        const QHostAddress address(text);
        return address.protocol() == QAbstractSocket::IPv4Protocol ? address : QHostAddress();
    }
    const qsizetype percent = view.indexOf(u'%');
    // "fe80::1%eth0" splits into "fe80::1" and "eth0". A "%" with nothing after it is refused, as
    // isZone() takes no empty zone.
    const QStringView bare = percent < 0 ? view : view.left(percent);
    if (!isIpv6Text(bare) || (percent >= 0 && !isZone(view.mid(percent + 1))))
        return {};
    const QHostAddress address(text);
    // Text that passed the character checks but does not parse, such as ":::", has no IPv6
    // protocol and becomes a null address.
    return address.protocol() == QAbstractSocket::IPv6Protocol ? address : QHostAddress();
}

namespace {

std::optional<Unsendable> unsendable(char32_t code)
{
    // The category is tested before the Latin-1 bound, so U+200B counts as invisible rather than
    // merely outside Latin-1, and U+00A0 is caught although Latin-1 has it.
    const QChar::Category category = QChar::category(code);
    if (category == QChar::Other_Format
        || (code != U' '
            && (category == QChar::Separator_Space || category == QChar::Separator_Line
                || category == QChar::Separator_Paragraph)))
        return Unsendable{code, true};
    if (code > 0xff)
        return Unsendable{code, false};
    return std::nullopt;
}

} // namespace

std::optional<Unsendable> unsendableCharacter(QStringView line)
{
    // Going by UCS-4 keeps a surrogate pair together as one code.
    for (const char32_t code : line.toUcs4()) {
        if (const std::optional<Unsendable> found = unsendable(code))
            return found;
    }
    return std::nullopt;
}

QString unicodeName(char32_t code)
{
    // Four digits are a minimum: 0xad becomes "00AD", while 0x1f600 keeps its five.
    return QStringLiteral("U+") + QString::number(uint(code), 16).toUpper().rightJustified(4, u'0');
}

QString markedUnsendable(QStringView line)
{
    QString marked;
    for (const char32_t code : line.toUcs4()) {
        // The same test as in unsendableCharacter(), so a line is changed here exactly when that
        // function finds something in it.
        if (unsendable(code))
            marked += u'<' + unicodeName(code) + u'>';
        else
            marked += QString::fromUcs4(&code, 1);
    }
    return marked;
}
