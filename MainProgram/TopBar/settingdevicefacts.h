#pragma once

#include <QString>
#include <QStringList>

// The device facts the About page lists and copies: the processor's name, the graphics
// adapters' names in the checker's order, the installed memory as text and the launch id.
struct SettingDeviceFacts
{
    QString cpuName;
    QStringList gpuNames;
    QString memoryText;
    QString launchId;

    // This machine's, read now.
    static SettingDeviceFacts read();
};
