#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Rows of the statistics-report table: collector steps, the cancel flag, the expected JSON
// subset of "run", and paths that must be absent.
struct StatsReportCase
{
    QString name;
    QStringList steps;
    bool cancelled = false;
    QString expected;
    QStringList absent;
};

QList<StatsReportCase> statsReportCases();
