#include "download/updatedownloadtask.h"

// The updater's words for a failure: a text for the player for each, and a code only for a
// failed transfer ("-" and libcurl's code) or a missing transfer handle.
UpdateDownloadTask::FailureReport UpdateDownloadTask::failureReport(Outcome outcome, int curlCode)
{
    using E = QNetworkReply::NetworkError;
    const QString openFile = tr("Failed to open save file!");
    const QString noSpace =
        tr("There is not enough space for downloading, please clean up and try again");
    switch (outcome) {
    case Outcome::PreCheckFailed:
        return {E::ConnectionRefusedError, tr("Download link verification failed. Please try again."),
                QString()};
    case Outcome::NoTransferHandle:
        return {E::UnknownNetworkError, networkErrorText(), QStringLiteral("-99")};
    case Outcome::NoFolder:
    case Outcome::OpenFailed:
        return {E::ContentAccessDenied, openFile, QString()};
    case Outcome::NoSpace:
        return {E::NoError, noSpace, QString()};
    case Outcome::WriteFailed: // libcurl's write error: the disk took fewer bytes than it was given
        return {E::UnknownNetworkError, noSpace, QString()};
    case Outcome::TransferFailed:
        return {E::UnknownNetworkError, networkErrorText(), QStringLiteral("-%1").arg(curlCode)};
    case Outcome::SizeMismatch:
        return {E::UnknownNetworkError, tr("File size verification failed. Please try again."),
                QString()};
    case Outcome::ChecksumMismatch:
        return {E::UnknownNetworkError, tr("MD5 verification failed. Please try again."), QString()};
    case Outcome::RenameFailed:
        return {E::UnknownNetworkError, openFile, QString()};
    case Outcome::Stopped:
    case Outcome::AlreadyComplete:
    case Outcome::Done:
        break;
    }
    return {};
}

void UpdateDownloadTask::run()
{
    Rules rules;
    rules.receiveBufferWithLimit = 32768;
    rules.resumeAcceptsRangeNotSatisfiable = true;
    rules.httpsOnly = true;
    int curlCode = 0;
    const Outcome outcome = download(rules, &curlCode);
    // A checksum rejection ends without the "end" line.
    if (outcome != Outcome::ChecksumMismatch)
        logEnd();
    reportOutcome(outcome, failureReport(outcome, curlCode));
}
