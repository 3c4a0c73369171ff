// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Configuration reading: files of 50, 10,000 and 100,000 lines with as many distinct keys, with
// INCLUDE lines and %COMMENT blocks among them, read by Config::readFile, beside the same files
// read line by line with QTextStream alone. Each read is timed as start-up makes it: into a
// fresh store that outlives the timed span (its teardown comes at exit, not at start-up), on
// the heap as the reads before it left it. A real configuration has tens of lines; the larger
// files show how the reader grows. Every figure is reported, none has a goal.

#include "benchrun.h"
#include "figures.h"

#include "config.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

const int sizes[] = {50, 10000, 100000};
// Every this many lines: one INCLUDE of a small file and one comment block.
constexpr int sectionLines = 1000;
constexpr int includedLines = 20;
constexpr int blockLines = 10;

struct ConfigFile
{
    QString path;
    QStringList files; // every file the reader opens, in order, the main file first
    int items = 0;     // the items a reader stores
};

QHash<int, ConfigFile> configFiles;

bool writeFile(const QString &path, const QStringList &lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    for (const QString &line : lines)
        out << line << '\n';
    return out.status() == QTextStream::Ok;
}

// An ordinary item line; some with a quoted value, some with a comment, as people write them.
QString itemLine(const QString &key, int n)
{
    switch (n % 4) {
    case 0:
        return QStringLiteral("%1  value%2  more words %2 # note %2").arg(key).arg(n);
    case 1:
        return QStringLiteral("%1 \"a quoted value %2\" tail").arg(key).arg(n);
    case 2:
        return QStringLiteral("%1\t%2.5\t1 2 3").arg(key).arg(n);
    default:
        return QStringLiteral("%1 stage%2 127.0.0.%3").arg(key).arg(n).arg(n % 250 + 1);
    }
}

std::optional<ConfigFile> makeConfigFile(const QString &dir, int lineCount)
{
    ConfigFile made;
    made.path = QStringLiteral("%1/config-%2.cfg").arg(dir).arg(lineCount);
    made.files.append(made.path);
    QStringList lines;
    int key = 0;
    while (lines.size() < lineCount) {
        const int position = int(lines.size());
        if (position % sectionLines == 0) {
            const QString included =
                QStringLiteral("%1/include-%2-%3.cfg").arg(dir).arg(lineCount).arg(position);
            QStringList includedText;
            for (int i = 0; i < includedLines; ++i)
                includedText.append(itemLine(QStringLiteral("inc%1_%2").arg(position).arg(i), i));
            if (!writeFile(included, includedText))
                return std::nullopt;
            made.files.append(included);
            made.items += includedLines;
            lines.append(QStringLiteral("INCLUDE \"%1\"").arg(included));
            lines.append(QStringLiteral("%COMMENT 1"));
            for (int i = 0; i < blockLines; ++i)
                lines.append(itemLine(QStringLiteral("off%1_%2").arg(position).arg(i), i));
            lines.append(QStringLiteral("%COMMENT 0 # block ends"));
            ++made.items; // the closing %COMMENT line is stored
            lines.append(QStringLiteral("# a line of comment only"));
            lines.append(QString());
            continue;
        }
        lines.append(itemLine(QStringLiteral("key%1").arg(key), key));
        ++key;
        ++made.items;
    }
    if (!writeFile(made.path, lines))
        return std::nullopt;
    return made;
}

void configRead(benchmark::State &state, int lineCount)
{
    const ConfigFile &file = configFiles[lineCount];
    for (auto _ : state) {
        auto store = std::make_unique<Config>();
        const auto start = Clock::now();
        const bool read = store->readFile(file.path);
        const auto end = Clock::now();
        if (!read || store->itemCount() != file.items) {
            state.SkipWithError("the reader did not store the items the file holds");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}

void streamRead(benchmark::State &state, int lineCount)
{
    const ConfigFile &file = configFiles[lineCount];
    for (auto _ : state) {
        qsizetype characters = 0;
        const auto start = Clock::now();
        for (const QString &path : file.files) {
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
                state.SkipWithError("cannot open the configuration file");
                return;
            }
            QTextStream stream(&in);
            while (!stream.atEnd())
                characters += stream.readLine().size();
        }
        const auto end = Clock::now();
        benchmark::DoNotOptimize(characters);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

QString readerCase(int lines)
{
    return QStringLiteral("Config::readFile/%1").arg(lines);
}

QString streamCase(int lines)
{
    return QStringLiteral("QTextStream/%1").arg(lines);
}

QString linesText(int lines)
{
    return QLocale(QLocale::English).toString(lines);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    for (int lines : sizes) {
        const auto made = makeConfigFile(dir.path(), lines);
        if (!made) {
            std::fprintf(stderr, "cannot write the configuration files\n");
            return 1;
        }
        configFiles.insert(lines, *made);
        benchmark::RegisterBenchmark(readerCase(lines).toStdString().c_str(), configRead, lines)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(streamCase(lines).toStdString().c_str(), streamRead, lines)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }

    const auto medians = runBenchmarks(
        argc, argv,
        {QStringLiteral("--benchmark_repetitions=11"), QStringLiteral("--benchmark_min_time=0.2"),
         QStringLiteral("--benchmark_enable_random_interleaving=true"),
         QStringLiteral("--benchmark_report_aggregates_only=true")});
    if (!medians)
        return 1;
    const auto has = [&medians](const QString &name) { return medians->contains(name); };
    const auto median = [&medians](const QString &name) { return medians->value(name); };
    for (int lines : sizes) {
        if (has(readerCase(lines)) && has(streamCase(lines)))
            reportOnly(QStringLiteral("configuration reading, %1 lines").arg(linesText(lines)),
                       median(readerCase(lines)), median(streamCase(lines)), Quantity::Seconds);
    }
    const QString small = readerCase(sizes[1]);
    const QString large = readerCase(sizes[2]);
    if (has(small) && has(large))
        reportOnly(QStringLiteral("configuration reading, %1 against %2 lines")
                       .arg(linesText(sizes[2]), linesText(sizes[1])),
                   median(large), median(small), Quantity::Seconds);
    return 0;
}
