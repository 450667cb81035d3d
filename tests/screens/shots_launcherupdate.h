#pragma once

#include "shots_gamesettings.h"

#include <QImage>
#include <QWidget>

#include <functional>

// The launcher update check's shots, driven through the launch-server client.
namespace shots {

using PictureWithToast = std::function<QImage(QWidget &window, QWidget &toast)>;
using TextsFitCheck = std::function<void(QWidget &widget)>;

// The toast of an update check that cannot reach the network, over the main window:
// "update_check_network_toast".
void updateCheckNetworkToast(const PictureWithToast &picture, const TextsFitCheck &textsFit);

// The launcher update's offer, or its confirmation during a game download, optional or forced,
// over the main window, saved as name.
void launcherUpdateDialog(bool confirmation, bool forced, const QString &name, DialogSaver save);

} // namespace shots
