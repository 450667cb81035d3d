// Files on disk checked against their expected size and MD5.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "commontool/CommonSDKTools.h"
#include "platform/SafePath.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

// Appends to badFiles without clearing it, so results of several calls can be gathered. Entries
// with an empty or refused path are skipped and not reported as bad.
void NxSDKRequestSourceInfo::Check(const QString &savedir, const QString &baseUrl, QList<FileInfo> &files,
                                   QList<FileInfo> &badFiles, bool stopAtFirst)
{
    for (const FileInfo &file : files) {
        if (file.filepath.isEmpty()) {
            qWarning() << "filepath is empty";
            continue;
        }
        bool bad = false;
        if (savedir.isEmpty()) {
            qWarning() << "[NxSDKRequestSourceInfo]" << "savedir.isEmpty()";
            // Without a folder nothing can be looked up, so each entry that has a path counts as
            // bad.
            bad = true;
        } else {
            // The list comes from a manifest: a path that leaves savedir is not looked at.
            QString error;
            const QString joined = SafePath::joinUnder(savedir, file.filepath, &error);
            if (joined.isEmpty()) {
                qWarning() << "[NxSDKRequestSourceInfo]" << "filepath refused:" << error;
                continue;
            }
            const QFileInfo info(QDir::toNativeSeparators(joined));
            if (!info.exists()) {
                qWarning() << "!info.exists()";
                bad = true;
            } else if (info.size() != file.filetotalsz) {
                // The size is compared before the MD5, so a file of the wrong length is found
                // without reading its content.
                qWarning() << "it->filetotalsz != localfilesz";
                bad = true;
            } else if (CommonSDKTools::CalculateFileMD5(info.filePath()) != file.md5) {
                qWarning() << "md5 != it->md5";
                bad = true;
            }
        }
        if (!bad)
            continue;
        FileInfo reported;
        reported.filetotalsz = file.filetotalsz;
        reported.md5 = file.md5;
        reported.filepath = file.filepath;
        // Plain joining with no separator added: one of the two parts must bring the slash.
        reported.fileurl = baseUrl + file.fileurl;
        badFiles.append(reported);
        // Enough for a caller that only needs to know whether something is wrong.
        if (stopAtFirst)
            return;
    }
}
