#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <QtGlobal>

#include <atomic>
#include <functional>

// The callbacks of one run of the login flow.
struct NxSDKLoginCallbacks
{
    // Called once per run with its outcome.
    std::function<void(bool success, int code, const QString &message, const QMap<QString, QVariant> &ext)>
        onFinalResult;
};

// Runs the login flow of a key action. This launcher never asks for a sign-in: a run passes
// its login-eligibility step at once and reports success before start() returns.
class LoginFlowCoordinator : public QObject
{
    Q_OBJECT
public:
    explicit LoginFlowCoordinator(QObject *parent = nullptr);
    ~LoginFlowCoordinator() override;

    // Runs one flow for the widget (may be null); the record's onFinalResult has been called
    // when this returns. The record stays here until the next run replaces it.
    void start(QWidget *parent, NxSDKLoginCallbacks callbacks, const QString &traceId, const QString &action);
    // Ends the current run, once.
    void finalizeOnce(bool success, int code, const QString &message, const QMap<QString, QVariant> &ext,
                      const QString &traceId);

private:
    Q_DISABLE_COPY_MOVE(LoginFlowCoordinator)

    NxSDKLoginCallbacks callbacks;
    QPointer<QWidget> parent;
    std::atomic<bool> finalized{false};
    // 0 when a run starts, 1 once the login eligibility is passed, 4 when it is finalized.
    qint32 state = 0;
    QString action;
};
