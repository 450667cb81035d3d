/*
 * Builds a framed window with a title bar and manages its dragging, its closing as a popup and the
 * dimming of the windows it is nested in. The constructor creates the title frames first, because
 * the title contents and the close button are placed inside them. Mouse events come in through
 * eventFilter and go to three Process functions that share m_dragging and the start positions.
 * Showing the window pushes a mask layer onto its ancestor windows, and closing, hiding or
 * destroying it takes the layer off again; m_masked and m_maskedWindows keep the two sides paired.
 * The delayed Show functions open the window transparent, place it and only then make it opaque.
 */
#include "KiteWindow.h"

#include "KiteArrowTip.h"
#include "KiteDrawing.h"
#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteLabel.h"
#include "KiteLineFrame.h"
#include "WindowSystemGeometry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace kite_components {

namespace {

// Shared by the title bar and the coloured title label in EnableTitleWidthDiffColor, which has to
// fill the bar from top to bottom.
constexpr int kTitleHeight = 48;

// The geometric centre; QRect::center() lies half a pixel up and left of it for even sizes.
QPoint exactCentre(const QRect &rect)
{
    // A 100 x 50 rectangle at the origin gives (50, 25), where QRect::center() gives (49, 24).
    return rect.topLeft() + QPoint(rect.width() / 2, rect.height() / 2);
}

// QWidgetWindow is internal to Qt and has no public header, so it is recognised by its class name.
bool isWindowWrapper(const QObject *object)
{
    // The wrapper receives a press before the widget under the cursor does.
    return object && object->inherits("QWidgetWindow");
}

bool hasAncestor(const QWidget *widget, const QWidget *ancestor)
{
    // Starts at the parent, so a widget is not its own ancestor. The walk does not stop at window
    // borders: the parent of a nested window is the widget it was opened from.
    for (const QWidget *p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

KiteWindow *windowAbove(QWidget *widget, const QWidget *target)
{
    if (!widget)
        return nullptr;
    // The given widget may lie anywhere inside the window. The result is null unless that window
    // is a visible KiteWindow descended from the target; the target itself does not count.
    auto *window = qobject_cast<KiteWindow *>(widget->window());
    if (!window || !window->isVisible() || window == target || !hasAncestor(window, target))
        return nullptr;
    return window;
}

KiteWindow *topmostKiteWindowAt(const QPoint &global)
{
    // The widget under the point may belong to a window of another type, such as a tooltip. The
    // walk then goes on through its parents until one lies in a KiteWindow, and gives null if none
    // does.
    for (QWidget *w = QApplication::widgetAt(global); w; w = w->parentWidget()) {
        if (auto *window = qobject_cast<KiteWindow *>(w->window()))
            return window;
    }
    return nullptr;
}

} // namespace

KiteWindow::KiteWindow(const QString &name, QWidget *parent) : KiteShadowFrame(name, parent)
{
    // Makes this a window of its own even when it has a parent. The parent link stays, and the
    // dimming relies on it to find the windows underneath.
    setWindowFlag(Qt::Window);
    BuildTitle();
    BuildTitleContents();
    BuildCloseButton();

    // These setters come after the build steps because they reach into the title frame and the
    // title label, and skip them while they are null.
    SetBorderRadius(10);
    SetContentFrameBorderWidth(1);
    SetContentFrameBorderColorParams(QStringLiteral("#303030"));
    SetTitleBaseFont(16, QFont::Medium);
    ShadowParams shadow;
    shadow.shadow_widths_ = QMargins(8, 8, 8, 8);
    shadow.max_opacity_ = 0.5;
    shadow.alpha_list_ = {0.5, 0.4, 0.31, 0.23, 0.16, 0.1, 0.06, 0.03, 0.0};
    shadow.radius_ = RadiusParams(10);
    shadow.color_params_ = QStringLiteral("#000000");
    SetShadowParams(shadow);
    // Passes the same 8 pixels through this class's own setter, which also records them in
    // m_shadowWidths.
    SetShadowWidths(QMargins(8, 8, 8, 8));
}

KiteWindow::~KiteWindow()
{
    // A window destroyed while shown must not leave its ancestors dimmed. Child windows die with
    // this one, but only after it has been taken apart, so they lift their layers now.
    const QList<KiteWindow *> children = findChildren<KiteWindow *>();
    // The search is recursive, so windows nested several levels down are included. For a window
    // that has pushed no layers the call does nothing.
    for (KiteWindow *child : children)
        child->SetParentWindowMaskVisible(false);
    SetParentWindowMaskVisible(false);
}

void KiteWindow::BuildTitle()
{
    KiteFrame *shell = GetShadowContentFrame();
    // The shell stacks the title bar above the content frame. When SetTitleVisible hides the bar,
    // the layout no longer reserves its height.
    auto *shellLayout = new QVBoxLayout(shell);
    shellLayout->setContentsMargins(0, 0, 0, 0);
    shellLayout->setSpacing(0);

    m_titleFrame = new KiteFrame(shell);
    m_titleFrame->setObjectName(QStringLiteral("window_title_frame"));
    m_titleFrame->setFixedHeight(kTitleHeight);
    m_titleFrame->SetBorderRadius(BorderRadiusParams{10, 10, 10, 10});
    auto *titleLayout = new QVBoxLayout(m_titleFrame);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(0);

    m_titleContentsFrame = new KiteFrame(m_titleFrame);
    m_titleContentsFrame->setObjectName(QStringLiteral("window_title_content_frame"));
    m_titleButtonsFrame = new KiteFrame(m_titleFrame);
    m_titleButtonsFrame->setObjectName(QStringLiteral("window_title_buttons_frame"));
    m_titleRowLayout = new QHBoxLayout;
    m_titleRowLayout->setContentsMargins(24, 0, 10, 0);
    m_titleRowLayout->setSpacing(24);
    // The opposite alignments keep the title contents at the left end of the row and the buttons
    // at the right end, however wide the window is.
    m_titleRowLayout->addWidget(m_titleContentsFrame, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_titleRowLayout->addWidget(m_titleButtonsFrame, 0, Qt::AlignRight | Qt::AlignVCenter);
    titleLayout->addLayout(m_titleRowLayout);

    m_titleLine = new KiteLineFrame(m_titleFrame);
    m_titleLine->SetLineWidth(30);
    m_titleLine->SetLineShape(QFrame::HLine);
    QList<QString> gradient{QStringLiteral("#18FFFFFF"), QStringLiteral("#1EFFFFFF"),
                            QStringLiteral("#18FFFFFF")};
    m_titleLine->SetGraidentColorParams(gradient);
    m_titleLine->setFixedHeight(1);
    // Hidden until SetLineVisible asks for it. The title frame's height is fixed, so a visible
    // line takes its 1 pixel from the title row and does not make the bar taller.
    m_titleLine->hide();
    titleLayout->addWidget(m_titleLine);

    m_windowContentFrame = new KiteFrame(shell);
    m_windowContentFrame->setObjectName(QStringLiteral("window_content_frame"));
    shellLayout->addWidget(m_titleFrame);
    shellLayout->addWidget(m_windowContentFrame);
}

void KiteWindow::BuildTitleContents()
{
    auto *layout = new QHBoxLayout(m_titleContentsFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    m_titleLabel = new KiteLabel(m_titleContentsFrame);
    m_titleLabel->setObjectName(QStringLiteral("window_title_label"));
    m_titleLabel->SetTextColorParams(QStringLiteral("#858585"));
    m_titleLabel->SetBaseFont(16, QFont::Medium);
    m_titleLabel->SetContentsMargins(3, 0, 0, 0);
    layout->addWidget(m_titleLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);

    m_titleLabelContainer = new KiteFrame(m_titleContentsFrame);
    m_titleLabelContainer->setObjectName(QStringLiteral("window_title_label_container"));
    m_titleLabelContainer->SetBorderRadius(BorderRadiusParams{8, 0, 0, 0});
    m_titleLabelContainer->SetBackgroundColorParams(QStringLiteral("transparent"));
    auto *containerLayout = new QHBoxLayout(m_titleLabelContainer);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);
    // Starts hidden because the container and the plain title label are alternatives:
    // SetTitleContainerVisible shows one and hides the other.
    m_titleLabelContainer->hide();
    layout->addWidget(m_titleLabelContainer, 0, Qt::AlignLeft | Qt::AlignVCenter);

    m_tipButton = new KiteIconButton(m_titleContentsFrame);
    // A click on this button leaves the keyboard focus where it was in the window.
    m_tipButton->setFocusPolicy(Qt::NoFocus);
    IconParams icon;
    icon.icon_path_ = QStringLiteral(":/kite_components/imgs/Warning.png");
    icon.size_ = QSize(20, 20);
    m_tipButton->SetIconParams(icon);
    m_tipButton->SetBaseIconSize(QSize(20, 20));
    m_tipButton->hide();
    layout->addWidget(m_tipButton);
}

void KiteWindow::BuildCloseButton()
{
    auto *layout = new QHBoxLayout(m_titleButtonsFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    m_closeButton = new KiteIconButton(m_titleButtonsFrame);
    m_closeButton->setObjectName(QStringLiteral("KiteWindow_closebtn"));
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->SetBaseIconSize(QSize(24, 24));
    IconParams icon;
    icon.icon_path_ = QStringLiteral(":/kite_components/svgs/Close.svg");
    icon.size_ = QSize(24, 24);
    icon.color_params_ = QStringLiteral("#59FFFFFF");
    m_closeButton->SetIconParams(icon);
    // The call above sets the icon for the states in general; this loop overrides hover, pressed
    // and disabled. It runs once per check state because the states are keyed by both values. The
    // same icon object is reused, so its colour has to be set again before each group of calls.
    for (Qt::CheckState check : {Qt::Unchecked, Qt::Checked}) {
        icon.color_params_ = QStringLiteral("#FFFFFF");
        m_closeButton->SetIconParams({{KiteButton::Hover, check}}, icon);
        m_closeButton->SetIconParams({{KiteButton::Pressed, check}}, icon);
        icon.color_params_ = QStringLiteral("#383838");
        m_closeButton->SetIconParams({{KiteButton::Disabled, check}}, icon);
    }
    layout->addWidget(m_closeButton);
    connect(m_closeButton, &KiteButton::clicked, this, &KiteWindow::OnCloseButtonClicked);
}

KiteFrame *KiteWindow::GetWindowContentFrame() const
{
    // The frame still belongs to the window. This getter and the ones below return null once their
    // frame has been destroyed.
    return m_windowContentFrame.data();
}

KiteFrame *KiteWindow::GetTitleFrame() const
{
    return m_titleFrame.data();
}

KiteFrame *KiteWindow::GetTitleContentsFrame() const
{
    return m_titleContentsFrame.data();
}

KiteFrame *KiteWindow::GetTitleButtonsFrame() const
{
    return m_titleButtonsFrame.data();
}

KiteFrame *KiteWindow::GetTitleLabelContainerFrame() const
{
    return m_titleLabelContainer.data();
}

void KiteWindow::SetTitleText(const QString &text)
{
    if (m_titleLabel)
        m_titleLabel->SetText(text, {});
}

void KiteWindow::SetTitleVisible(bool visible)
{
    if (m_titleFrame)
        m_titleFrame->setVisible(visible);
}

void KiteWindow::SetTitleTextVisible(bool visible)
{
    if (m_titleLabel)
        m_titleLabel->setVisible(visible);
}

void KiteWindow::SetTitleContainerVisible(bool visible)
{
    if (m_titleLabelContainer)
        m_titleLabelContainer->setVisible(visible);
    if (m_titleLabel)
        m_titleLabel->setVisible(!visible);
}

void KiteWindow::SetTitleBaseFont(const QFont &font)
{
    if (m_titleLabel)
        m_titleLabel->SetBaseFont(font);
}

void KiteWindow::SetTitleBaseFont(int pixelSize, QFont::Weight weight)
{
    // Starts from the application font, so the family follows the application and only size and
    // weight are chosen here.
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    SetTitleBaseFont(font);
}

void KiteWindow::SetTitleContentMargins(const QMargins &margins)
{
    if (m_titleRowLayout)
        m_titleRowLayout->setContentsMargins(margins);
}

void KiteWindow::SetLineVisible(bool visible)
{
    if (m_titleLine)
        m_titleLine->setVisible(visible);
}

void KiteWindow::SetTipButtonVisible(bool visible)
{
    if (m_tipButton)
        m_tipButton->setVisible(visible);
}

void KiteWindow::SetTipButtonToolTip(const QString &text)
{
    if (!m_tipButton)
        return;
    KiteArrowTip::UiParams params;
    params.text_ = text;
    params.max_width_ = 388;
    m_tipButton->SetTooltip(params);
}

void KiteWindow::SetCloseButtonVisible(bool visible)
{
    if (m_closeButton)
        m_closeButton->setVisible(visible);
}

void KiteWindow::SetTitleButtonSize(const QSize &size, const QMargins &margins)
{
    if (!m_closeButton)
        return;
    m_closeButton->SetLayoutMargins(margins);
    m_closeButton->SetBaseIconSize(size);
}

void KiteWindow::SetCustomTitleBar(const QString &title, int width, const QString &icon)
{
    if (!m_titleFrame || !m_titleLabelContainer)
        return;
    m_titleFrame->SetBorderRadius(BorderRadiusParams{8, 8, 0, 0});
    m_titleFrame->SetBackgroundColorParams(QStringLiteral("#151515"));
    SetTitleContentMargins(QMargins(0, 0, 8, 0));
    // The title frame already reports its full height before the window is first shown, since
    // setFixedHeight resizes a widget at once.
    m_titleLabelContainer->setFixedSize(width, m_titleFrame->height());
    m_titleLabelContainer->SetBackgroundColorParams(QStringLiteral("#121212"));

    // Intended for one call per window: each call adds a further icon, label and stretch to the
    // container's layout, and m_customTitleLabel then refers to the newest label.
    m_customTitleLabel = new KiteLabel(m_titleLabelContainer);
    m_customTitleLabel->setObjectName(QStringLiteral("setting_window_title_label"));
    m_customTitleLabel->SetTextColorParams(QStringLiteral("#FFFFFF"));
    m_customTitleLabel->SetBaseFont(16, QFont::Medium);
    m_customTitleLabel->SetContentsMargins(3, 0, 0, 0);
    m_customTitleLabel->SetText(title, {});

    // The window is only a temporary parent; adding the label to the container's layout moves it
    // under the container.
    auto *iconLabel = new KiteLabel(this);
    iconLabel->setObjectName(QStringLiteral("window_title_icon_label"));
    IconParams params;
    params.size_ = QSize(16, 16);
    params.icon_path_ = icon;
    iconLabel->SetIconParams(params);

    if (auto *layout = qobject_cast<QHBoxLayout *>(m_titleLabelContainer->layout())) {
        layout->setSpacing(4);
        layout->setContentsMargins(15, 0, 0, 0);
        layout->addWidget(iconLabel, 0, Qt::AlignVCenter);
        layout->addWidget(m_customTitleLabel, 0, Qt::AlignVCenter);
        // The stretch takes up the spare width, so icon and text stay together at the left.
        layout->addStretch();
    }
    // Swaps the plain title label out. From here on SetTitleText still writes to that hidden
    // label, while SetCustomTitleText reaches the visible one.
    SetTitleContainerVisible(true);
}

void KiteWindow::SetCustomTitleText(const QString &text)
{
    if (m_customTitleLabel)
        m_customTitleLabel->SetText(text, {});
}

void KiteWindow::EnableTitleWidthDiffColor(const QString &color, int width)
{
    if (!m_titleLabel || !m_titleRowLayout)
        return;
    // Without a left margin the coloured band begins at the edge of the title bar; the text gets
    // its distance from the label's own padding of 15 instead.
    m_titleRowLayout->setContentsMargins(0, 0, 8, 0);
    m_titleLabel->SetContentsMargins(0, 0, 0, 0);
    m_titleLabel->setFixedHeight(kTitleHeight);
    m_titleLabel->SetContentsPaddings(15, 0, 0, 0);
    m_titleLabel->SetBorderRadiusParams(BorderRadiusParams{8, 0, 0, 0});
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->SetBackgroundColorParams(color);
    // Zero or a negative width leaves the label's width as it is.
    if (width > 0)
        m_titleLabel->SetFixedWidth(width);
    // The label fixes its height to its text whenever its size hint changes (the paddings just
    // set, a new title, a language change); the band keeps the title bar's full height.
    m_titleLabel->setFixedHeight(kTitleHeight);
    // The method can be called again, for instance with another colour. The flag keeps it to one
    // connection, because Qt::UniqueConnection does not work with a lambda.
    if (!m_titleBandHeld) {
        m_titleBandHeld = true;
        connect(m_titleLabel, &KiteLabel::SignalSizeHintChanged, this, [this] {
            if (m_titleLabel)
                m_titleLabel->setFixedHeight(kTitleHeight);
        });
    }
}

void KiteWindow::AppendRelativeWidget(QPointer<QWidget> widget)
{
    // Widgets in this list count as part of a popup: ClickedOutside answers false while the
    // pointer is over one of them.
    m_relativeWidgets.append(widget);
    if (widget) {
        // Qt clears QPointers before it emits destroyed, so the captured pointer is null by then,
        // and so is the entry in the list. The removal therefore works by taking out the entries
        // that have become null.
        connect(widget.data(), &QObject::destroyed, this,
                [this, widget] { RemoveRelativeWidget(widget); });
    }
}

void KiteWindow::RemoveRelativeWidget(QPointer<QWidget> widget)
{
    m_relativeWidgets.removeAll(widget);
}

void KiteWindow::SetParentWindowMaskAutoShowOrHide(bool enable, bool)
{
    // Takes effect at the next show, when showEvent asks for the mask; layers already pushed stay
    // until the window is closed or hidden. The second argument is ignored.
    m_parentMaskEnabled = enable;
    // A window that dims its ancestors is not draggable. Passing false later does not switch
    // dragging on again.
    if (enable)
        m_dragEnabled = false;
}

void KiteWindow::SetWindowStaysOnTop(bool onTop)
{
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    // Qt hides a window when its flags are replaced, so a visible window has to be shown again by
    // the caller. That hide also lifts the mask layers through hideEvent.
    setWindowFlags(flags);
}

bool KiteWindow::IsWindowStaysOnTop() const
{
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void KiteWindow::MoveToCenter(const QRect &rect)
{
    // For a 1000 x 800 area at the origin and a window of 400 x 300 the centre is (500, 400) and
    // the window goes to (300, 250).
    const QPoint c = exactCentre(rect);
    Move(c.x() - width() / 2, c.y() - height() / 2);
}

void KiteWindow::MoveToCenter(QWidget *widget)
{
    if (!widget) {
        // Without a target the window is centred in the usable area of its own screen, or of the
        // primary one if it has none. If there is no screen at all it stays where it is.
        QScreen *where = screen() ? screen() : QGuiApplication::primaryScreen();
        if (where)
            MoveToCenter(where->availableGeometry());
        return;
    }
    // The shadow is not part of what the user sees as the window, so the centre is taken from the
    // target's content frame.
    if (auto *shadow = qobject_cast<KiteShadowFrame *>(widget)) {
        if (KiteFrame *content = shadow->GetShadowContentFrame())
            widget = content;
    }
    // The parent's place as the window system knows it: Qt's may be stale (see
    // WindowSystemGeometry), which would put the window near the screen's corner.
    const QWidget *top = widget->window();
    const QPoint c = WindowSystemGeometry::screenOrigin(top)
                     + widget->mapTo(top, QPoint(widget->width() / 2, widget->height() / 2));
    QSize own = size();
    // Uses this window's content size for the same reason. With a target centre of (700, 500) and
    // content of 400 x 300 the result is (500, 350).
    if (KiteFrame *content = GetShadowContentFrame())
        own = content->size();
    Move(c.x() - own.width() / 2, c.y() - own.height() / 2);
}

void KiteWindow::ShowTransparent()
{
    // The opacity is lowered before show(), or the window would flash up at its old place before
    // the delayed step moves it.
    SetWindowOpacity(0);
    show();
}

void KiteWindow::Show(int ms)
{
    ShowTransparent();
    // The timer is bound to this window, so the step is dropped if the window is destroyed first.
    // Even a delay of 0 waits for the event loop to run again.
    QTimer::singleShot(ms, this, [this] { SetWindowOpacity(1); });
}

void KiteWindow::Show(const QPoint &point, int ms)
{
    ShowTransparent();
    QTimer::singleShot(ms, this, [this, point] {
        // The move comes before the opacity, so the window is first seen at its final place.
        Move(point);
        SetWindowOpacity(1);
    });
}

void KiteWindow::ShowToCenter(const QRect &rect, int ms)
{
    ShowTransparent();
    QTimer::singleShot(ms, this, [this, rect] {
        MoveToCenter(rect);
        SetWindowOpacity(1);
    });
}

void KiteWindow::ShowToCenter(QWidget *widget, int ms)
{
    ShowTransparent();
    // The target may be gone when the timer fires; the window then centres on its screen.
    QTimer::singleShot(ms, this, [this, target = QPointer<QWidget>(widget)] {
        MoveToCenter(target.data());
        SetWindowOpacity(1);
    });
}

void KiteWindow::ShowToCenter()
{
    // A null target means the centre of the window's own screen.
    ShowToCenter(static_cast<QWidget *>(nullptr), 0);
}

void KiteWindow::SetShadowWidths(const QMargins &widths)
{
    m_shadowWidths = widths;
    KiteShadowFrame::SetShadowWidths(widths);
}

void KiteWindow::SetBorderRadius(int radius)
{
    m_borderRadius = radius;
    KiteShadowFrame::SetBorderRadius(radius);
    // The title bar covers the upper part of the frame, so it takes the same radius to keep its
    // corners from sticking out past the rounded frame.
    if (m_titleFrame)
        m_titleFrame->SetBorderRadius(BorderRadiusParams{radius, radius, radius, radius});
}

KiteWindow *KiteWindow::FindTopmostOverlayHost(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    // Searches for the window that lies over the widget, in order of precedence: the active modal
    // window, then the active popup, then other visible windows descended from the widget. The
    // result is null when there is none.
    if (KiteWindow *modal = windowAbove(QApplication::activeModalWidget(), widget))
        return modal;
    if (KiteWindow *popup = windowAbove(QApplication::activePopupWidget(), widget))
        return popup;

    QList<KiteWindow *> candidates;
    // The two searches below overlap, since a nested window is both a top-level widget and a child
    // of the given one. This keeps each window in the list once and drops null results.
    const auto addOnce = [&candidates](KiteWindow *window) {
        if (window && !candidates.contains(window))
            candidates.append(window);
    };
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *top : tops)
        addOnce(windowAbove(top, widget));
    const QList<KiteWindow *> inside = widget->findChildren<KiteWindow *>();
    for (KiteWindow *window : inside) {
        if (window->isVisible() && hasAncestor(window, widget))
            addOnce(window);
    }

    KiteWindow *choice = nullptr;
    for (KiteWindow *candidate : std::as_const(candidates)) {
        // A candidate counts only if it is itself the window found at its own centre; one that is
        // covered there by another KiteWindow is passed over.
        const QPoint centre = candidate->mapToGlobal(candidate->rect().center());
        if (!candidate->isVisible() || topmostKiteWindowAt(centre) != candidate)
            continue;
        if (!choice) {
            choice = candidate;
            continue;
        }
        if (topmostKiteWindowAt(choice->mapToGlobal(choice->rect().center())) == candidate)
            choice = candidate;
    }
    return choice;
}

void KiteWindow::OnCloseButtonClicked()
{
    qInfo() << "KiteWindow::OnCloseButtonClicked: " << this;
    // Emitted before closing, so listeners still find the window open. When m_closeOnCloseButton
    // is false the window stays open and closing is left to them.
    emit sCloseButtonClicked();
    if (m_closeOnCloseButton)
        close();
}

bool KiteWindow::ClickedOutside(QObject *watched) const
{
    // Applies to popup windows only. Looking at the window wrapper alone lets one press be judged
    // once, and not again for the widget that receives it afterwards.
    return isVisible() && isWindowWrapper(watched) && m_popup
           && !IsUnderMouse(const_cast<KiteWindow *>(this)) && !IsUnderMouse(m_relativeWidgets);
}

bool KiteWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A press outside a popup window closes it in ProcessMousePressEvent.
    switch (event->type()) {
    case QEvent::WindowDeactivate:
        // The filter can see events of other objects, so the event has to be this window's own
        // before it leads to a close.
        if (watched == this && m_closeOnDeactivate && isVisible())
            close();
        break;
    case QEvent::ApplicationDeactivate:
        // Closes a popup when the user switches to another application. This event goes to the
        // application object, so watched is not compared with this window.
        if (m_popup && isVisible())
            close();
        break;
    default:
        break;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        ProcessMousePressEvent(watched, event);
        break;
    case QEvent::MouseMove:
        ProcessMouseMoveEvent(watched, event);
        break;
    case QEvent::MouseButtonRelease:
        ProcessMouseReleaseEvent(watched, event);
        break;
    default:
        break;
    }
    // The handlers above do not consume the event, not even when they close the window; the base
    // class decides whether it is passed on.
    return KiteShadowFrame::eventFilter(watched, event);
}

void KiteWindow::ProcessMousePressEvent(QObject *watched, QEvent *event)
{
    if (!isVisible())
        return;
    if (isWindowWrapper(watched)) {
        // A press on the wrapper serves only the outside test. The drag starts when the same press
        // reaches one of the drag widgets.
        if (ClickedOutside(watched))
            close();
        return;
    }
    if (!m_dragEnabled)
        return;
    for (const QPointer<QWidget> &handle : std::as_const(m_dragWidgets)) {
        if (handle && handle.data() == watched) {
            // Positions come from the events, not from QCursor::pos(): on X11 that asks the
            // server, which is already ahead of the events still queued (motion is handled
            // late and compressed), so the start would be taken where the drag ends.
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // Another button on a drag widget starts nothing, and no further handle needs to be
            // checked.
            if (mouse->button() != Qt::LeftButton)
                return;
            m_dragging = true;
            // Both start values stay fixed during the drag, and each move is computed from them,
            // so errors do not add up. With the window at (100, 100) and the press at (150, 110),
            // a pointer at (180, 130) places the window at (130, 120).
            m_dragStartPos = pos();
            m_dragStartCursor = mouse->globalPosition().toPoint();
            return;
        }
    }
}

void KiteWindow::ProcessMouseMoveEvent(QObject *, QEvent *event)
{
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // Checks the button as well as the flag: if a release was missed, the window does not go on
    // following a pointer with no button held.
    if (!m_dragging || !(mouse->buttons() & Qt::LeftButton))
        return;
    // pos() and move() both refer to the frame's corner, so the window keeps its place under
    // the pointer whether or not a window manager adds a frame.
    move(m_dragStartPos + (mouse->globalPosition().toPoint() - m_dragStartCursor));
}

void KiteWindow::ProcessMouseReleaseEvent(QObject *watched, QEvent *)
{
    // The wrapper sees the release whichever widget is under the pointer, so the drag ends even
    // when the button is let go away from the handle.
    if (isWindowWrapper(watched))
        m_dragging = false;
}

void KiteWindow::SetParentWindowMaskVisible(bool visible)
{
    // Layers already pushed are lifted even when dimming has been switched off since, or the
    // ancestors would stay grey for good.
    if (visible && m_parentMaskEnabled && !m_masked) {
        QList<QPointer<KiteWindow>> windows;
        // Goes from window to window by way of the parents. For a dialog opened from a settings
        // window that was opened from the main window, both of those are collected. The walk ends
        // at a widget without a parent or at the first window that is not a KiteWindow.
        for (QWidget *from = this; QWidget *parent = from->parentWidget();) {
            auto *window = qobject_cast<KiteWindow *>(parent->window());
            if (!window)
                break;
            if (!windows.contains(window))
                windows.append(window);
            from = window;
        }
        for (const QPointer<KiteWindow> &window : std::as_const(windows)) {
            // Updates are held back while the layer is added, so the change appears in one
            // repaint.
            window->setUpdatesEnabled(false);
            window->PushContentFrameMaskLayer(m_parentMaskColor);
            window->setUpdatesEnabled(true);
        }
        // Remembers exactly which windows were dimmed, so the lift reaches those even if the
        // parents have changed in the meantime. With no ancestor found, m_masked stays false and a
        // later show tries again.
        m_maskedWindows = windows;
        m_masked = !windows.isEmpty();
    } else if (!visible && m_masked) {
        for (const QPointer<KiteWindow> &window : std::as_const(m_maskedWindows)) {
            // An ancestor may have been destroyed while it was dimmed; its QPointer is then null
            // and there is nothing to lift.
            if (!window)
                continue;
            window->setUpdatesEnabled(false);
            window->PopContentFrameMaskLayer();
            window->setUpdatesEnabled(true);
        }
        m_maskedWindows.clear();
        m_masked = false;
    }
}

void KiteWindow::closeEvent(QCloseEvent *event)
{
    KiteShadowFrame::closeEvent(event);
    // The layers are lifted before sClosed is emitted, so listeners find the ancestors undimmed.
    // The hide that goes with closing asks for the same again, which has no effect once m_masked
    // is false.
    SetParentWindowMaskVisible(false);
    emit sClosed();
}

void KiteWindow::hideEvent(QHideEvent *event)
{
    // Covers hiding without closing, for instance through hide() or a change of window flags.
    SetParentWindowMaskVisible(false);
    KiteShadowFrame::hideEvent(event);
}

void KiteWindow::showEvent(QShowEvent *event)
{
    // Has no effect unless m_parentMaskEnabled is set. Minimising and restoring also send hide and
    // show events, so the layers are lifted and pushed again then.
    SetParentWindowMaskVisible(true);
    KiteShadowFrame::showEvent(event);
}

void KiteWindow::moveEvent(QMoveEvent *event)
{
    KiteShadowFrame::moveEvent(event);
}

} // namespace kite_components
