#pragma once

#include <QString>

// The installation's identity as the installer's events and install steps read it: the install
// key fixed at start-up, whether it was made at this start, and the click id carried in the
// installer's file name ("Veldmark_<a>_<b>_<click id>").

// Takes the product key's "installKey" when it is not empty (flag 0), else a new random UUID
// without braces (flag 1). Nothing is written: a successful install stores it.
void fixInstallKey();
// Empty until fixInstallKey.
QString currentInstallKey();
// 1 when the key was made at this start, 0 when it was read.
int firstInstallKeyFlag();

// "Veldmark_Installer_123_abc.exe" gives "abc"; a name without "Veldmark_" at its start
// (letter case aside) or without text after its third "_" gives an empty text. A trailing
// ".exe" (any case) is dropped first.
QString clickIdFromFileName(const QString &fileName);

// The running program's file name, and its click id, each decided once per process.
QString installerExeName();
QString installerClickId();
