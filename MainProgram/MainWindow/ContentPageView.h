#pragma once

#include <QProcess>
#include <QString>
#include <QWidget>

// What the main window uses of its home content page (the page with the game panel).
class ContentPageView : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContentPageView)

public:
    explicit ContentPageView(QWidget *parent = nullptr) : QWidget(parent) {}
    ~ContentPageView() override = default;

    // Whether the game panel is downloading; false without a panel.
    virtual bool isDownLoading() const = 0;
    // Called once while the main window closes for good.
    virtual void cleanupBeforeExit() = 0;
    virtual void onLanguageChanged(const QString &lang) = 0;
    // Reads the content template's texts and pictures again.
    virtual void reloadContent(const QString &lang) = 0;

signals:
    void gameExit(int exitCode, QProcess::ExitStatus exitStatus);
    void gameStarted();
};
