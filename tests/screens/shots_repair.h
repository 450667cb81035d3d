#pragma once

#include <QString>

class QWidget;

namespace shots {

// Saves a dialog pictured over its window under name, after checking that its texts fit.
using DialogSaver = void (*)(QWidget &window, QWidget &dialog, const QString &name);

// The repair dialog over the main window: its confirmation ("repair_confirm", and in German
// "repair_confirm_de"), the repair at 37.50 % ("repair_repairing") and the three pages of a
// repair that did not complete ("repair_network_error", "repair_space_error",
// "repair_unknown_error").
void repairDialogs(const QString &language, DialogSaver save);

} // namespace shots
