/*
 * Gives tests a view into the updater window's own members, so they can check state that its
 * widgets don't show. The getters read the window at each call and keep no copy, so a value
 * follows the window as it changes. Two setters put in place the version and archive path that an
 * installation starts from, which lets a test begin there without a download.
 */
#pragma once

#include "Update.h"

#include "KiteDragBand.h"
#include "KiteIconButton.h"
#include "KiteTitleButton.h"
#include "KiteLabel.h"

#include <QProgressBar>
#include <QVBoxLayout>

// What the updater's tests read of the window beyond its widgets' object names.
class UpdateTestAccess
{
public:
    explicit UpdateTestAccess(Update &window)
        : m_window(window)
    {
    }

    QString backgroundPath() const { return m_window.m_backgroundPath; }
    bool dragging() const { return m_window.m_dragBand->IsDragging(); }
    bool detailHidden() const { return m_window.m_detailHidden; }
    QVBoxLayout *bandLayout() const { return m_window.m_bandLayout; }
    kite_components::KiteLabel *textLabel() const { return m_window.m_textLabel; }
    kite_components::KiteLabel *detailLabel() const { return m_window.m_textDetailLabel; }
    QProgressBar *progressBar() const { return m_window.m_progressBar; }
    kite_components::KiteIconButton *closeButton() const { return m_window.m_closeBtn; }
    kite_components::KiteIconButton *minimiseButton() const { return m_window.m_miniBtn; }
    QString traceId() const { return m_window.m_traceId; }
    QString currentVersion() const { return m_window.m_currentVersion; }
    // What a download leaves for the installation.
    void setNewVersion(const QString &version) { m_window.m_newVersion = version; }
    // Set together with the new version, before the installation is started.
    void setArchivePath(const QString &path) { m_window.m_archivePath = path; }
    bool oldDataArmed() const { return m_window.m_oldDataArmed; }

private:
    // Held by reference: the window must outlive this object.
    Update &m_window;
};
