#include "KiteArrowTip.h"

#include <QTimer>

namespace kite_components {

QRect KiteArrowTip::s_boundRect;

KiteArrowTip *KiteArrowTip::GetInstance()
{
    // Never destroyed: buttons may still reach it while the application object winds down.
    static KiteArrowTip *const instance = new KiteArrowTip();
    return instance;
}

KiteArrowTip::KiteArrowTip()
    : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("KiteArrowTip"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_showTimer = new QTimer(this);
    m_showTimer->setInterval(100);
    m_showTimer->setSingleShot(true);
    connect(m_showTimer, &QTimer::timeout, this, &KiteArrowTip::OnShowTimeOut);
}

KiteArrowTip::~KiteArrowTip()
{
    if (m_showTimer)
        m_showTimer->stop();
}

void KiteArrowTip::Show(const UiParams &params)
{
    m_params = params;
    m_showTimer->start();
}

void KiteArrowTip::CancelShow()
{
    m_showTimer->stop();
}

void KiteArrowTip::SetBoundRect(const QRect &rect)
{
    s_boundRect = rect;
}

QRect KiteArrowTip::BoundRect()
{
    return s_boundRect;
}

void KiteArrowTip::OnShowTimeOut()
{
    // The tip's own window (text browser, arrow and placement) is not built yet: a due show
    // with nothing to say keeps it hidden, anything else is left pending for that work.
    if (m_params.text_.isEmpty() && m_params.formats_.isEmpty())
        hide();
}

} // namespace kite_components
