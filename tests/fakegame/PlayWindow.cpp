/*
 * Builds a fixed-size window over a session that it holds by reference: a bold title, a label with
 * the pipe's state and three buttons. A click goes straight to the session's command(). The label
 * is filled once during construction; later changes show when the owner calls showPipeState(), for
 * instance from the session's onChanged, so the session has to outlive the window.
 */
#include "PlayWindow.h"

#include "PlaySession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PlayWindow::PlayWindow(PlaySession &session, const QString &version)
    : m_session(session)
    , m_pipe(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Veldmark"));
    setFixedSize(360, 200);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Veldmark %1").arg(version), this);
    QFont font = title->font();
    font.setPointSize(font.pointSize() + 4);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    layout->addWidget(m_pipe);
    layout->addStretch();
    auto *buttons = new QHBoxLayout;
    const QList<QPair<QString, QString>> commands{{QStringLiteral("Quit"), QStringLiteral("quit")},
                                                  {QStringLiteral("Restart"), QStringLiteral("restart")},
                                                  {QStringLiteral("Crash"), QStringLiteral("crash")}};
    for (const auto &[text, command] : commands) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(command);
        // The command word is copied into the handler, because the list it comes from ends with
        // the constructor.
        connect(button, &QPushButton::clicked, this, [this, name = command] { m_session.command(name); });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    showPipeState();
}

void PlayWindow::showPipeState()
{
    m_pipe->setText(QStringLiteral("Pipe: %1").arg(m_session.pipeState()));
}
