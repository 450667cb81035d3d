/*
 * Shows short notices in a frameless tool window that fades in over a host window, stays and fades
 * out. instance() picks the host and creates or re-attaches the shared toast; showTip() fills,
 * sizes and places it, then startShowing() runs the fade-in and arms the hide timer. The timer
 * calls hideToast(), whose finished fade-out hides the widget. An event filter on the host cuts
 * this short, and a process-wide flag set at shutdown makes showTip() return at once.
 */
#include "ToastWidget.h"

#include "CompositingWatch.h"

#include "IconParams.h"
#include "KiteLabel.h"
#include "KiteLoadingSpinner.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>

namespace kite_components {

namespace {

// The host owns the toast as its Qt parent and deletes it along with itself; the QPointer then
// turns null and instance() builds a new toast.
QPointer<ToastWidget> s_toast;
bool s_shuttingDown = false;

// Compared with the exact name in the meta-object, which includes any namespace, so a subclass
// with its own Q_OBJECT does not match.
const char kHostClass[] = "VeldmakLauncher";
const QString kDot = QStringLiteral(":/kite_components/svgs/toast.svg");
constexpr int kFadeMs = 300;

bool isHostClass(const QWidget *widget)
{
    return widget && qstrcmp(widget->metaObject()->className(), kHostClass) == 0;
}

QString typeColour(int type)
{
    switch (type) {
    case ToastWidget::Success: return QStringLiteral("#71FF5A");
    case ToastWidget::Error: return QStringLiteral("#FF2A2A");
    case ToastWidget::Warning: return QStringLiteral("#FF9D2A");
    default: return {};
    }
}

} // namespace

ToastWidget::ToastWidget(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(48);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    if (parent)
        parent->installEventFilter(this);

    m_dotLabel = new KiteLabel(this);
    IconParams dot;
    dot.icon_path_ = kDot;
    dot.size_ = QSize(8, 8);
    m_dotLabel->SetIconParams(dot);
    m_dotLabel->SetContentsMargins(0, 0, 0, 0);
    m_spinner = new KiteLoadingSpinner(this);
    m_spinner->SetSpinnerSize(16);
    // Each notice shows the spinner or the dot; until the first, the spinner rests.
    m_spinner->hide();
    m_textLabel = new KiteLabel(this);
    m_textLabel->SetBaseFont(14, QFont::Medium);
    m_textLabel->SetTextColorParams(QStringLiteral("#FFFFFF"));

    auto *inner = new QHBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    inner->addWidget(m_dotLabel);
    inner->addWidget(m_spinner);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(40, 12, 40, 12);
    outer->setSpacing(8);
    outer->addLayout(inner);
    outer->addWidget(m_textLabel);

    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_opacityEffect = new QGraphicsOpacityEffect(this);
    m_opacityEffect->setOpacity(0.0);
    setGraphicsEffect(m_opacityEffect);
    m_fadeIn = new QPropertyAnimation(m_opacityEffect, "opacity", this);
    m_fadeOut = new QPropertyAnimation(m_opacityEffect, "opacity", this);
    connect(m_hideTimer, &QTimer::timeout, this, &ToastWidget::hideToast);
    // A fade-out stopped halfway does not emit finished(), so startShowing() can interrupt one
    // without the new notice being hidden.
    connect(m_fadeOut, &QPropertyAnimation::finished, this, &QWidget::hide);
}

// Tries in order: the widget's own window if it is of the host class, any top-level window of that
// class, the widget's own window whatever its class, and, with no widget given, the active window.
// The result may be null, or the toast itself, so callers check for both.
QWidget *ToastWidget::findHost(QWidget *widget)
{
    QWidget *top = widget ? widget->window() : nullptr;
    if (isHostClass(top))
        return top;
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *candidate : tops) {
        if (isHostClass(candidate))
            return candidate;
    }
    if (widget)
        return top;
    QWidget *active = QApplication::activeWindow();
    return active ? active->window() : nullptr;
}

void ToastWidget::attachTo(QWidget *host)
{
    if (QWidget *old = parentWidget())
        old->removeEventFilter(this);
    // The flags are passed again because setParent() without them would turn the toast into a
    // child widget inside the host. The host must not be null here.
    setParent(host, Qt::Tool | Qt::FramelessWindowHint);
    host->installEventFilter(this);
}

ToastWidget *ToastWidget::instance(QWidget *widget)
{
    QWidget *host = findHost(widget);
    if (s_toast) {
        if (host && host != s_toast->parentWidget() && host != s_toast)
            s_toast->attachTo(host);
        return s_toast;
    }
    s_toast = new ToastWidget(host);
    return s_toast;
}

void ToastWidget::beginApplicationShutdown()
{
    s_shuttingDown = true;
}

bool ToastWidget::isApplicationShuttingDown()
{
    return s_shuttingDown;
}

// The unnamed bool has no effect. A toast created before there was a host looks for one again
// here; if there is still none, it goes on the primary screen.
void ToastWidget::showTip(const QString &text, Type type, int durationMs, bool)
{
    if (s_shuttingDown)
        return;
    QWidget *host = parentWidget();
    if (!host) {
        host = findHost(nullptr);
        if (host && host != this)
            attachTo(host);
        else
            host = nullptr;
    }
    // A notice for a hidden or minimised host is dropped, not kept for later.
    if (host && (!host->isVisible() || (host->windowState() & Qt::WindowMinimized)))
        return;
    m_shown = true;
    m_textLabel->SetText(text, {});
    applyType(type);
    // The size must be settled before placing, because centring uses width().
    adjustSize();
    placeOverHost();
    startShowing(durationMs);
}

// Takes the centre in global coordinates, as the toast is a window of its own, and does not look
// at the host's state.
void ToastWidget::showTip(const QPoint &centre, const QString &text, Type type, int durationMs)
{
    if (s_shuttingDown)
        return;
    m_shown = true;
    m_textLabel->SetText(text, {});
    applyType(type);
    adjustSize();
    QRect geometry = this->geometry();
    geometry.moveCenter(centre);
    move(geometry.topLeft());
    startShowing(durationMs);
}

void ToastWidget::applyType(Type type)
{
    if (type == Normal) {
        m_dotLabel->hide();
        m_spinner->show();
        return;
    }
    m_dotLabel->show();
    m_spinner->hide();
    IconParams dot;
    dot.icon_path_ = kDot;
    dot.size_ = QSize(8, 8);
    dot.color_params_ = typeColour(type);
    m_dotLabel->SetIconParams(dot);
    m_dotLabel->SetContentsMargins(0, 0, 0, 0);
    m_dotLabel->SetBaseIconSize(8, 8);
}

void ToastWidget::placeOverHost()
{
    QRect host;
    if (QWidget *parent = parentWidget()) {
        host = parent->frameGeometry();
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        host = screen->availableGeometry();
    } else {
        return;
    }
    // Centred across the host and 48 pixels below its top: a host at left 100, 1000 wide, puts a
    // toast 300 wide at 100 + 350 = 450.
    move(host.left() + (host.width() - width()) / 2, host.top() + 48);
}

// Whatever is left of an earlier notice is stopped first, or its timer would hide the new one too
// early. The stay counts from the start of the fade-in: with 2000 ms the fade-out starts at 2000
// and ends at 2300. With zero or less no timer runs, and the notice stays until hideToast() or a
// host event.
void ToastWidget::startShowing(int durationMs)
{
    m_fadeIn->stop();
    m_fadeOut->stop();
    m_hideTimer->stop();
    // Made transparent before show(), so that the new text does not flash at the old opacity.
    m_opacityEffect->setOpacity(0.0);
    m_fadeIn->setDuration(kFadeMs);
    m_fadeIn->setStartValue(0.0);
    m_fadeIn->setEndValue(1.0);
    m_fadeIn->start();
    show();
    if (durationMs > 0)
        m_hideTimer->start(durationMs);
}

void ToastWidget::hideToast()
{
    m_shown = false;
    m_fadeOut->stop();
    m_fadeOut->setDuration(kFadeMs);
    m_fadeOut->setStartValue(1.0);
    m_fadeOut->setEndValue(0.0);
    m_fadeOut->start();
}

bool ToastWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
            hide();
            break;
        case QEvent::Show:
            if (isVisible())
                hide();
            break;
        default:
            break;
        }
    }
    // The base class returns false, so the host still receives every event watched here.
    return QWidget::eventFilter(watched, event);
}

void ToastWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Without a compositing manager the transparent corners would show black: the toast is
    // square then, in its own colour.
    if (!CompositingWatch::Instance()->IsComposited())
        painter.fillRect(rect(), QColor(0x15, 0x15, 0x15));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    painter.setBrush(QColor(0x15, 0x15, 0x15));
    // The inset keeps the one-pixel outline, which is centred on the path, inside the widget's
    // edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8, Qt::AbsoluteSize);
}

} // namespace kite_components
