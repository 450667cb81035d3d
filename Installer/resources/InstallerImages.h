#pragma once

// The installer's pictures under ":/images/", compiled into installer_core. A static library's
// resources are registered by a call, so the window makes sure of them before it paints.
namespace InstallerImages {
void ensureRegistered();
}
