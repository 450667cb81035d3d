#include "shots_gamecontroller.h"

#include "Game/Model/updatestatemachine.h"
#include "Game/View/gamestatusbutton.h"

#include "KiteStyleManager.h"
#include "translation/TranslationManager.h"

#include "FakeGameStateSource.h"
#include "ScreenShots.h"

#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtTest>

namespace shots {

namespace {

void useLanguage(const QString &code)
{
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(code);
    TranslationManager::instance()->setCurrentLanguage(code);
}

GameResourceState stateNamed(const QString &name)
{
    for (int state = 0; state <= 15; ++state) {
        if (name == QLatin1String(UpdateStateMachine::stateName(GameResourceState(state))))
            return GameResourceState(state);
    }
    return None;
}

} // namespace

void gameStatusButton(const QString &name)
{
    const QStringList parts = name.split(QLatin1Char('_'));
    const bool hovered = parts.contains(QStringLiteral("hover"));
    const QString language = parts.size() >= 3 ? parts.mid(1).join(QLatin1Char('_')) : QStringLiteral("en_US");
    const GameResourceState state = stateNamed(parts.first());
    QVERIFY2(state != None, qPrintable(name));
    useLanguage(language);
    const auto restore = qScopeGuard([] { useLanguage(QStringLiteral("en_US")); });
    auto source = std::make_shared<FakeGameStateSource>();
    GameStateSource::install(source);
    const auto uninstall = qScopeGuard([] { GameStateSource::install(nullptr); });

    QWidget host;
    host.setAttribute(Qt::WA_StyledBackground);
    host.setStyleSheet(QStringLiteral("background: #14161A;"));
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(16, 16, 16, 16);
    auto *button = new GameStatusButton(&host);
    button->setFixedHeight(60);
    layout->addWidget(button);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    source->pushState(state);
    button->setDownloadProgress(37, 100);
    button->setExtractProgress(62);
    button->setDownloadProgress(37 * 1048576LL * 10, 100 * 1048576LL * 10);
    button->updateLeftTime(1048576 * 3);
    if (hovered) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(button, &enter);
    }
    QTest::qWait(50);
    QVERIFY(screens::save(screens::pictureOf(host), QStringLiteral("game_status_button_") + name));
}

} // namespace shots
