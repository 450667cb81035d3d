/*
 * Forwards calls to an extractor living on m_thread and relays its signals back, with queued calls
 * keeping the order in which they were made.
 */
#include "sevenzip/ExtractorRunner.h"

#include "sevenzip/SevenZipExtractor.h"

#include <QDebug>
#include <QMetaObject>

ExtractorRunner::ExtractorRunner(QObject *parent)
    : QObject(parent)
    , m_extractor(new SevenZipExtractor)
{
    // The extractor is created without a parent because Qt refuses to move an object that has one.
    m_extractor->moveToThread(&m_thread);
    // The deletion runs on the ending thread, so wait() in the destructor also covers the
    // extractor's own clean-up.
    connect(&m_thread, &QThread::finished, m_extractor, &QObject::deleteLater);
    connect(m_extractor, &SevenZipExtractor::progressChanged, this, &ExtractorRunner::progress);
    connect(m_extractor, &SevenZipExtractor::finished, this, &ExtractorRunner::finished);
    connect(m_extractor, &SevenZipExtractor::unpacked, this, &ExtractorRunner::unpacked);
    m_thread.start(QThread::InheritPriority);
}

ExtractorRunner::~ExtractorRunner()
{
    qInfo() << "~ExtractorRunner()";
    m_thread.quit();
    m_thread.wait();
}

void ExtractorRunner::extract(const QString &archivePath, const QString &outputDir, const QString &traceId)
{
    m_traceId = traceId;
    SevenZipExtractor *extractor = m_extractor;
    QMetaObject::invokeMethod(
        extractor, [extractor, archivePath, outputDir, traceId] { extractor->startExtract(archivePath, outputDir, traceId); },
        Qt::QueuedConnection);
}

void ExtractorRunner::cancel()
{
    SevenZipExtractor *extractor = m_extractor;
    // A cancel sent during the blocking listing runs after startExtract returns, and then kills
    // the new process.
    QMetaObject::invokeMethod(extractor, [extractor] { extractor->cancel(); }, Qt::QueuedConnection);
}

void ExtractorRunner::set7zExePath(const QString &path)
{
    m_extractor->set7zExePath(path);
}
