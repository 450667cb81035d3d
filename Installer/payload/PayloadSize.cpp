/*
 * Gives the size of the launcher archive, asking a replaceable source function first and reading
 * the carried payload's table when none is set. Both settings live in function-local statics,
 * which the setters overwrite.
 */
#include "PayloadSize.h"

#include "LauncherPayload.h"

namespace {

PayloadSizeSource &sizeSource()
{
    static PayloadSizeSource source;
    return source;
}

QString &payloadFile()
{
    static QString file;
    return file;
}

qint64 carriedArchiveSize()
{
    for (const LauncherPayload::Entry &entry : LauncherPayload::readTable(carriedPayloadFile()))
        if (entry.id == LauncherPayload::kArchive)
            return entry.size;
    // A table that readTable refuses comes back empty and ends here too, like one without entry 1.
    return 0;
}

} // namespace

QString carriedPayloadFile()
{
    const QString &file = payloadFile();
    return file.isEmpty() ? QStringLiteral("/proc/self/exe") : file;
}

void setCarriedPayloadFile(const QString &file)
{
    payloadFile() = file;
}

qint64 launcherArchiveSize()
{
    const PayloadSizeSource &source = sizeSource();
    return source ? source() : carriedArchiveSize();
}

void setLauncherArchiveSizeSource(PayloadSizeSource source)
{
    sizeSource() = std::move(source);
}
