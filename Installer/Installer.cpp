#include "Installer.h"

Installer::Installer(QWidget *parent)
    : KiteWindow(QStringLiteral("Installer"), parent)
{
}

Installer::~Installer() = default;

void Installer::showRunningTip()
{
}
