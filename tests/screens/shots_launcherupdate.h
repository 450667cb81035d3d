#pragma once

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

} // namespace shots
