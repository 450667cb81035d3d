#pragma once

#include "KiteWindow.h"

#include <QString>

class QVBoxLayout;

// Told when a quick installation finds too little space on the default path's volume: the
// path, the space needed and free, and the advice to install elsewhere. It only informs;
// its confirm button emits sig_close(true), its close button closes it.
class InstallPathLackSpaceDialog : public kite_components::KiteWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallPathLackSpaceDialog)

public:
    InstallPathLackSpaceDialog(qint64 requiredBytes, qint64 availableBytes, const QString &path,
                               QWidget *parent = nullptr);
    ~InstallPathLackSpaceDialog() override;

signals:
    void sig_close(bool bConfirmed);

private:
    void buildContent();
    void addPathFrame(QWidget *content, QVBoxLayout *column);
    void addSpaceFrame(QWidget *content, QVBoxLayout *column);
    void addWarningFrame(QWidget *content, QVBoxLayout *column);

    const qint64 requiredBytes;
    const qint64 availableBytes;
    const QString path;
};
