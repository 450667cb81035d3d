#pragma once

#include "groundkit_global.h"

#include <QString>
#include <QStringList>

// What 7-Zip's console output says about one extraction: the totals of the listing, the lines of
// the progress output, and the percentage they amount to. Pure text work, so it can be checked
// without a process.
class GROUNDKIT_EXPORT SevenZipProgress
{
public:
    enum class LineKind { Percent, Size, NoMatch };

    struct Totals
    {
        int files = 0;
        qint64 bytes = 0;
    };

    // The file table of "7zz l" output: the lines between the first two lines that begin with
    // ten hyphens; a line counts when its second-to-last column is a whole number.
    static Totals parseListing(const QString &listing);
    // How far the displayed percentage moves toward the real one in one tick: a sixth of the
    // gap, at least 1 and at most 8, never past the real value.
    static int nextDisplayPercent(int realPercent, int displayPercent);

    // Starts a run with the listing's totals: counters, percentage, file name and buffer cleared.
    void reset(const Totals &totals);
    // Appends a chunk and returns the complete lines in it, trimmed and non-empty. Carriage
    // returns, line feeds and backspaces all end a line: 7-Zip rewrites its progress line in
    // place with backspaces when its output is not a terminal. A rest waits for the next chunk.
    QStringList takeLines(const QString &chunk);
    // Updates the counters from one line. A percent line never gives more than 99: only the end
    // of the process completes a run.
    LineKind parseLine(const QString &line);
    void complete() { m_realPercent = 100; }

    int realPercent() const { return m_realPercent; }
    QString currentFile() const { return m_currentFile; }
    Totals totals() const { return m_totals; }

private:
    Totals m_totals;
    QString m_buffer;
    QString m_currentFile;
    int m_realPercent = 0;
    int m_processedFiles = 0;
    qint64 m_processedBytes = 0;
};
