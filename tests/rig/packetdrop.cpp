// SPDX-FileCopyrightText: 2027 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "packetdrop.h"

#include <QProcess>
#include <QStringList>

namespace {

// Installs and removes drop rules by running the nft command line tool. The constructor adds a
// table, a chain and the rules in that order and stops at the first failure; lift() deletes the
// table, and the chain and rules go with it.
const QString table = QStringLiteral("lorvex_drop");

bool nft(const QString &command, QString *error = nullptr)
{
    QProcess process;
    // Every space separates two arguments and no shell is involved, so the braces and the
    // semicolon reach nft as words of their own.
    process.start(QStringLiteral("nft"), command.split(u' '));
    const bool ok = process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    if (error && !ok)
        *error = process.error() == QProcess::FailedToStart
                     ? QStringLiteral("nft is missing (Debian package nftables)")
                     : QString::fromLocal8Bit(process.readAllStandardError());
    return ok;
}

} // namespace

PacketDrop::PacketDrop(quint16 port, Way way)
{
    m_installed =
        nft(QStringLiteral("add table inet %1").arg(table), &m_error)
        && nft(QStringLiteral("add chain inet %1 c { type filter hook input priority 0 ; }")
                   .arg(table),
               &m_error)
        && nft(QStringLiteral("add rule inet %1 c tcp dport %2 drop").arg(table).arg(port),
               &m_error)
        && (way == Way::ToPort
            || nft(QStringLiteral("add rule inet %1 c tcp sport %2 drop").arg(table).arg(port),
                   &m_error));
    // A later step can fail after the table was added. No error pointer is passed here, so m_error
    // keeps the reason of the step that failed.
    if (!m_installed)
        nft(QStringLiteral("delete table inet %1").arg(table));
}

PacketDrop::~PacketDrop()
{
    lift();
}

void PacketDrop::lift()
{
    if (m_installed)
        nft(QStringLiteral("delete table inet %1").arg(table));
    m_installed = false;
}
