#pragma once

#include "ContentHost.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the small-file download tests compute apart from the code under test.
namespace SmallFileFixture {

// Bytes of a hosted file; files with different seeds differ everywhere.
QByteArray body(int size, int seed);
// Lower-case hex MD5 of the bytes, by Python's hashlib.
QString md5(const QByteArray &data);
// The task's temporary file name for an address: MD5 of its Latin-1 bytes and ".tmp".
QString tmpName(const QString &url);
// The host's requests, as "<method> <path>" plus " <Range>" when one was sent; only those for
// path, and without the path, when path is given.
QStringList requestLines(const ContentHost &host, const QString &path = QString());

} // namespace SmallFileFixture
