// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "procstat.h"

#include <QByteArray>
#include <QFile>

#include <malloc.h>

namespace {

// A "Name:   1234 kB" line of /proc/self/status.
qint64 statusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon belongs to the prefix, so that a field whose name merely begins the same does not
    // match.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            // From "VmRSS:   1234 kB" this leaves "1234", which is returned as 1263616 bytes.
            const QByteArray number = line.mid(prefix.size()).trimmed().split(' ').value(0);
            return number.toLongLong() * 1024;
        }
    }
    // No such field: -1, as when the file cannot be opened, so callers can tell it from a real
    // size.
    return -1;
}

} // namespace

qint64 residentBytes()
{
    return statusKilobytes("VmRSS");
}

qint64 peakResidentBytes()
{
    return statusKilobytes("VmHWM");
}

bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

qint64 heapInUseBytes()
{
    const struct mallinfo2 info = mallinfo2();
    // uordblks leaves out the chunks that malloc maps separately; hblkhd holds those, so the sum
    // covers both.
    return qint64(info.uordblks + info.hblkhd);
}
