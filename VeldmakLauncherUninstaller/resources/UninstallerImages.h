#pragma once

// The uninstaller's pictures under ":/images/imgs/", compiled into uninstaller_core. A static
// library's resources are registered by a call, so the window makes sure of them first.
namespace UninstallerImages {
void ensureRegistered();
}
