#pragma once

#include "DmpUploader.h"
#include "ServicesDouble.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <memory>

// The services double as the crash-report service of a test: started with its test CA, which
// the settings make trusted; the same settings point the log report at it as well.
class CrashServiceDouble
{
public:
    static const QString kPath;

    bool start(TestEnvironment &env);
    QString errorText() const { return m_double.errorText(); }
    QString url() const { return m_base + kPath; }
    QString base() const { return m_base; }
    QMap<QString, QString> settings() const;

    // The next times requests to the crash path get this answer (status 0: the normal one)
    // after delayMs; drop closes the connection without one.
    bool script(int status, int delayMs = 0, int times = 1, bool drop = false);
    // The next times requests carrying the dump uploaded as fileName get this status.
    bool scriptDump(const QString &fileName, int status, int times = 1);

    // An uploader of the dumps in dmpDir, with its logs in logDir, that sends to this double;
    // the requests seen so far are marked.
    std::unique_ptr<DmpUploader> uploader(const QString &dmpDir, const QString &logDir);

    QJsonArray received();
    void mark() { m_mark = int(received().size()); }
    QJsonArray receivedSinceMark();

private:
    ServicesDouble m_double;
    QString m_base;
    int m_mark = 0;
};
