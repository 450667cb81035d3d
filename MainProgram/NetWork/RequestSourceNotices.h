#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class AdvisoryDialogFactory;
class BiosLayerPage;
class QObject;
class QWidget;

// What the launch-server client tells the player, each notice by what it says; the views show
// them as the launcher's dialogs and toasts over the main window. A client without notices shows
// none.
class RequestSourceNotices
{
public:
    virtual ~RequestSourceNotices() = default;

    // The window the notices belong to, which the client hands on unread as the parent of the
    // advisory windows, the BIOS layer and the login gate; null once it is gone.
    virtual QWidget *window() const = 0;

    // "Configuration retrieval failed" under name with body and "(-<code>)", one button with
    // okText that closes it (the blocking form when blocking); closed runs once it has closed,
    // through a connection of type closing while context exists. Returns at once; without a
    // window the dialog opens as a window of its own.
    virtual void showRetrievalFailure(const QString &name, bool blocking, const QString &body, int code,
                                      const QString &okText, QObject *context, std::function<void()> closed,
                                      Qt::ConnectionType closing) = 0;
    // "GameControllerWidget" with title and text (each of suffixes appended), modal over the
    // window until the player closes it (the blocking form when blocking); a second button
    // closes it too where closeOnNo.
    virtual void showErrorAndWait(bool blocking, const QString &title, const QString &text,
                                  const QStringList &suffixes, bool closeOnNo) = 0;
    // An error toast with text for three seconds.
    virtual void showErrorToast(const QString &text) = 0;

    // The device check's advisory windows and the home page's BIOS layer over the window.
    virtual AdvisoryDialogFactory &advisories() = 0;
    virtual BiosLayerPage &biosLayer() = 0;
};
