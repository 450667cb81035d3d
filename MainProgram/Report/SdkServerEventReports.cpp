/*
 * Sends "sdk_server" events about the game version check, the hardware check and the named-pipe
 * exchange. Each function starts from a category pair, adds strings by wrapping the hash in
 * with(), and passes the result to send(). Start and end reports are independent: nothing here
 * pairs them or checks that an end follows a start.
 */
#include "Report/SdkServerEventReports.h"

#include "Report/EventReportSink.h"
#include "Report/ReportParams.h"

namespace {

using Params = QHash<QString, QVariant>;

void send(const Params &params)
{
    submitEventReport(QStringLiteral("sdk_server"), params);
}

// Takes the hash by value and returns the changed copy, so calls can be nested in one expression.
// The caller's own hash stays as it was, which means the return value must be used. Empty values
// are inserted too.
Params with(Params params, const QString &key, const QString &value)
{
    params.insert(key, value);
    return params;
}

Params ipc(const QString &subCategory)
{
    return reportparams::withCategory(QStringLiteral("ipc"), subCategory);
}

} // namespace

void reportGameversionCheckStart()
{
    send(reportparams::withCategory(QStringLiteral("gameversion_check"), QStringLiteral("gameversion_check_start")));
}

void reportGameversionCheckEnd(const QString &message)
{
    send(with(reportparams::withCategory(QStringLiteral("gameversion_check"), QStringLiteral("gameversion_check_end")),
              QStringLiteral("message"), message));
}

void reportHardwareCheckStart(const QString &opStep)
{
    send(with(reportparams::withCategory(QStringLiteral("hardware_check"), QStringLiteral("hardware_check_start")),
              QStringLiteral("op_step"), opStep));
}

void reportHardwareCheckEnd(const QString &message, const QString &opStep)
{
    Params params = with(reportparams::withCategory(QStringLiteral("hardware_check"),
                                                    QStringLiteral("hardware_check_end")),
                         QStringLiteral("message"), message);
    // Optional at the end of the check only: reportHardwareCheckStart sends op_step even when it
    // is empty.
    reportparams::insertIfNotEmpty(params, QStringLiteral("op_step"), opStep);
    send(params);
}

// The flag travels as text: true gives a result of "success", false gives "fail". The pipe name is
// sent in both cases, so failures can be traced to a pipe as well.
void reportIpcIdentityTokenRequest(bool ok, const QString &pipename)
{
    Params params = with(ipc(QStringLiteral("identity_token_request")), QStringLiteral("result"),
                         ok ? QStringLiteral("success") : QStringLiteral("fail"));
    send(with(params, QStringLiteral("pipename"), pipename));
}

void reportIpcPipeConnected(const QString &pipename)
{
    send(with(ipc(QStringLiteral("pipe_connected")), QStringLiteral("pipename"), pipename));
}

void reportIpcRestartRequest(const QString &pipename)
{
    send(with(ipc(QStringLiteral("restart_request")), QStringLiteral("pipename"), pipename));
}
