/*
 * Draws a rounded popup menu whose rows are either plain actions, styled by a generated style
 * sheet, or custom widgets styled by hand to match. The setters store values that
 * RebuildStyleSheet turns into the sheet and pushes into the custom rows, while paintEvent reads
 * the menu's own background and border directly. Custom rows are built by CreateStyledItemWidget,
 * and eventFilter then switches their colours as the mouse or the enabled state changes. With auto
 * width on, adding a custom row, setting an item's text through SetItemText and showing the menu
 * measure the texts again. The window mask follows the size and the corner radius.
 */
#include "KiteMenu.h"

#include "ColorStrings.h"
#include "KiteDrawing.h"
#include "KiteFrame.h"
#include "KiteLabel.h"
#include "KiteStyleManager.h"

#include <QApplication>
#include <QBitmap>
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QWidgetAction>

#include <algorithm>

namespace kite_components {

namespace {

// RestyleCustomItem finds a row's frame by kFrameName, so the name set at creation and the one
// searched for must stay the same.
const QString kWrapperName = QStringLiteral("kite_menu_item_wrapper");
const QString kFrameName = QStringLiteral("kite_menu_item_widget");
const QString kLabelName = QStringLiteral("kite_menu_item_label");

QString declaration(const QString &property, const QString &value)
{
    return QStringLiteral("%1:%2;").arg(property, value);
}

// 400 passes, while 450 and 950 do not.
bool isStandardWeight(int weight)
{
    return weight >= 100 && weight <= 900 && weight % 100 == 0;
}

// Gives null for a null widget and for one without a label, so callers test only the result. The
// search is recursive and reaches the label inside wrapper and frame.
QLabel *firstLabel(QWidget *widget)
{
    return widget ? widget->findChild<QLabel *>() : nullptr;
}

BorderRadiusParams allCorners(int radius)
{
    return BorderRadiusParams{radius, radius, radius, radius};
}

bool hasRadius(const BorderRadiusParams &radius)
{
    return radius.top_left_ != 0 || radius.top_right_ != 0 || radius.bottom_right_ != 0
           || radius.bottom_left_ != 0;
}

} // namespace

KiteMenu::KiteMenu(QWidget *parent) : QMenu(parent) {}

KiteMenu::KiteMenu(const QString &title, QWidget *parent) : QMenu(title, parent) {}

KiteMenu::~KiteMenu() = default;

// With rebuild false only the stored value changes. A run of setters can pass false and let the
// last one rebuild, so the sheet and the custom rows are redone once instead of once per setter.
void KiteMenu::SetBackgroundColorParams(const QString &color, bool rebuild)
{
    m_backgroundColorParams = color;
    if (rebuild)
        RebuildStyleSheet();
}

void KiteMenu::SetBorderColorParams(const QString &color, bool rebuild)
{
    m_borderColorParams = color;
    if (rebuild)
        RebuildStyleSheet();
}

void KiteMenu::SetBorderWidth(int width, bool rebuild)
{
    m_borderWidth = std::max(0, width);
    if (rebuild)
        RebuildStyleSheet();
}

void KiteMenu::SetBorderRadius(const BorderRadiusParams &radius, bool rebuild)
{
    m_borderRadius = radius;
    if (rebuild)
        RebuildStyleSheet();
}

void KiteMenu::SetBorderRadius(int radius, bool rebuild)
{
    SetBorderRadius(allCorners(radius), rebuild);
}

void KiteMenu::SetMenuPadding(const QMargins &padding, bool rebuild)
{
    m_menuPadding = padding;
    // Takes effect at once, even with rebuild false. ApplyAutoWidth adds the stored padding to the
    // text width as well.
    setContentsMargins(padding);
    if (rebuild)
        RebuildStyleSheet();
}

void KiteMenu::SetItemSpacing(int spacing, bool rebuild)
{
    m_itemSpacing = std::max(0, spacing);
    if (rebuild)
        RebuildStyleSheet();
}

void KiteMenu::SetItemBackgroundColorParams(ItemState state, const QString &color, bool rebuild)
{
    m_itemBackgroundColors.insert(state, color);
    if (rebuild)
        RebuildStyleSheet();
}

void KiteMenu::SetItemBackgroundColorParams(const QString &color, bool rebuild)
{
    SetItemBackgroundColorParams(Normal, color, rebuild);
}

void KiteMenu::SetItemTextColorParams(ItemState state, const QString &color, bool rebuild)
{
    m_itemTextColors.insert(state, color);
    if (rebuild)
        RebuildStyleSheet();
}

void KiteMenu::SetItemTextColorParams(const QString &color, bool rebuild)
{
    SetItemTextColorParams(Normal, color, rebuild);
}

void KiteMenu::SetItemBorderColorParams(ItemState state, const QString &color, bool rebuild)
{
    m_itemBorderColors.insert(state, color);
    if (rebuild)
        RebuildStyleSheet();
}

void KiteMenu::SetItemBorderColorParams(const QString &color, bool rebuild)
{
    SetItemBorderColorParams(Normal, color, rebuild);
}

void KiteMenu::SetItemBorderWidth(int width, bool rebuild)
{
    m_itemBorderWidth = std::max(0, width);
    if (rebuild)
        RebuildStyleSheet();
}

void KiteMenu::SetItemBorderRadius(const BorderRadiusParams &radius, bool rebuild)
{
    m_itemBorderRadius = radius;
    if (rebuild)
        RebuildStyleSheet();
}

void KiteMenu::SetItemBorderRadius(int radius, bool rebuild)
{
    SetItemBorderRadius(allCorners(radius), rebuild);
}

void KiteMenu::SetItemMargins(const QMargins &margins, bool rebuild)
{
    m_itemMargins = margins;
    if (rebuild)
        RebuildStyleSheet();
}

// Negative heights become 0, and 0 means no limit: RebuildStyleSheet then writes no min-height
// rule.
void KiteMenu::SetItemMinHeight(int height, bool rebuild)
{
    m_itemMinHeight = std::max(0, height);
    if (rebuild)
        RebuildStyleSheet();
}

void KiteMenu::SetItemMaxHeight(int height, bool rebuild)
{
    m_itemMaxHeight = std::max(0, height);
    if (rebuild)
        RebuildStyleSheet();
}

void KiteMenu::SetItemFixedHeight(int height, bool rebuild)
{
    m_itemMinHeight = std::max(0, height);
    m_itemMaxHeight = m_itemMinHeight;
    if (rebuild)
        RebuildStyleSheet();
}

void KiteMenu::SetItemFontSize(int pixelSize, bool rebuild)
{
    m_itemFontSize = std::max(0, pixelSize);
    if (rebuild)
        RebuildStyleSheet();
}

void KiteMenu::SetItemFontWeight(int weight, bool rebuild)
{
    // After a weight of 500, a call with 450 puts 450 here for the sheet, while m_itemWeight stays
    // at 500.
    m_itemFontWeight = std::max(0, weight);
    // Family choice and label fonts only know the nine standard weights; any other number
    // reaches the style sheet alone.
    if (isStandardWeight(weight))
        m_itemWeight = QFont::Weight(weight);
    if (rebuild)
        RebuildStyleSheet();
}

QWidgetAction *KiteMenu::MakeCustomItem(const QString &text, const QString &name)
{
    // The menu is the action's parent, which ties their lifetimes and also lets FindCustomItem
    // find the action among the menu's children.
    auto *action = new QWidgetAction(this);
    if (!name.isEmpty())
        action->setObjectName(name);
    // The action takes ownership of the widget, which was created without a parent.
    action->setDefaultWidget(CreateStyledItemWidget(text));
    return action;
}

QWidgetAction *KiteMenu::AddCustomItem(const QString &text, const QString &name)
{
    QWidgetAction *action = MakeCustomItem(text, name);
    addAction(action);
    // The list is walked through QPointers, so an action deleted elsewhere turns null there and
    // the loops skip it.
    m_customItems.append(action);
    ApplyAutoWidth();
    return action;
}

QWidgetAction *KiteMenu::InsertCustomItem(QAction *before, const QString &text,
                                          const QString &name)
{
    QWidgetAction *action = MakeCustomItem(text, name);
    // A null before appends the action at the end. m_customItems does not follow the menu order,
    // which does no harm because it serves only to restyle and realign rows.
    insertAction(before, action);
    m_customItems.append(action);
    ApplyAutoWidth();
    return action;
}

QWidgetAction *KiteMenu::FindCustomItem(const QString &name) const
{
    return findChild<QWidgetAction *>(name);
}

// Looks through the actions in the menu, custom or plain, and returns the first match when names
// repeat.
QAction *KiteMenu::FindAction(const QString &name) const
{
    const QList<QAction *> all = actions();
    const auto it = std::find_if(all.cbegin(), all.cend(),
                                 [&name](QAction *a) { return a->objectName() == name; });
    return it == all.cend() ? nullptr : *it;
}

QString KiteMenu::GetItemText(const QString &name) const
{
    // Items added without a name have an empty object name too, so an empty search could hit an
    // arbitrary row.
    if (name.isEmpty())
        return {};
    // The label is asked first because MakeCustomItem puts the text only into the label and leaves
    // the action's own text unset.
    if (QWidgetAction *custom = FindCustomItem(name)) {
        if (QLabel *label = firstLabel(custom->defaultWidget()))
            return label->text();
    }
    QAction *action = FindAction(name);
    return action ? action->text() : QString();
}

bool KiteMenu::SetItemText(const QString &name, const QString &text)
{
    if (name.isEmpty())
        return false;
    QLabel *label = nullptr;
    if (QWidgetAction *custom = FindCustomItem(name))
        label = firstLabel(custom->defaultWidget());
    QAction *action = label ? nullptr : FindAction(name);
    if (!label && !action)
        return false;
    // label is null when only an action was found. The cast passes null through, both label
    // branches are skipped and the action gets the text.
    if (auto *kite = qobject_cast<KiteLabel *>(label)) {
        // Shown as given, and still shown after a language change: as a key of its own the
        // label would re-translate back to the item's first text.
        kite->SetText(QStringLiteral("%1"), {text});
    } else if (label) {
        label->setText(text);
    } else {
        action->setText(text);
    }
    ApplyAutoWidth();
    return true;
}

Qt::Alignment KiteMenu::ItemTextAlignment() const
{
    return m_itemTextCentered ? Qt::Alignment(Qt::AlignCenter) : (Qt::AlignLeft | Qt::AlignVCenter);
}

void KiteMenu::SetItemTextCentered(bool centered)
{
    if (centered == m_itemTextCentered)
        return;
    m_itemTextCentered = centered;
    // Only custom rows have a label to realign. Rows made later take the setting from
    // ItemTextAlignment when they are created.
    for (const QPointer<QWidgetAction> &item : std::as_const(m_customItems)) {
        if (!item)
            continue;
        if (QLabel *label = firstLabel(item->defaultWidget()))
            label->setAlignment(ItemTextAlignment());
    }
}

void KiteMenu::EnableAutoWidth(int minimumWidth)
{
    m_autoWidth = true;
    m_autoMinWidth = std::max(0, minimumWidth);
    // The width is fixed from here on, so later text changes need another ApplyAutoWidth to show
    // in it.
    ApplyAutoWidth();
}

void KiteMenu::EnableCustomBackground(bool on)
{
    // Translucency leaves the area outside the rounded path unpainted instead of filled. Changing
    // window flags hides a widget that is already visible, so this belongs before the popup.
    setAttribute(Qt::WA_TranslucentBackground, on);
    setWindowFlag(Qt::FramelessWindowHint, on);
    if (on)
        setWindowFlag(Qt::NoDropShadowWindowHint, true);
}

void KiteMenu::PopupBelowWidget(QWidget *widget, int gap, bool matchWidth)
{
    if (!widget)
        return;
    if (matchWidth)
        setFixedWidth(widget->width());
    // The point is relative to the widget's top left corner: a height of 30 and a gap of 4 put the
    // menu's top 34 px below the widget's top.
    popup(widget->mapToGlobal(QPoint(0, widget->height() + gap)));
}

void KiteMenu::PopupAboveWidget(QWidget *widget, int gap, bool matchWidth)
{
    if (!widget)
        return;
    if (matchWidth)
        setFixedWidth(widget->width());
    // The style sheet and fonts must be applied before sizeHint() is read, or the height could be
    // that of an unstyled menu. With a hint of 120 and a gap of 4 the menu starts 124 px above the
    // widget's top, so its bottom edge ends 4 px short of it.
    ensurePolished();
    popup(widget->mapToGlobal(QPoint(0, -gap - sizeHint().height())));
}

// Writes only what is set for the state, so the result may be empty. A border needs both a width
// above 0 and a colour.
QString KiteMenu::ItemBlock(ItemState state) const
{
    QString block;
    const QString background = m_itemBackgroundColors.value(state);
    const QString text = m_itemTextColors.value(state);
    const QString border = m_itemBorderColors.value(state);
    if (!background.isEmpty())
        block += declaration(QStringLiteral("background-color"), background);
    if (!text.isEmpty())
        block += declaration(QStringLiteral("color"), text);
    if (m_itemBorderWidth > 0 && !border.isEmpty())
        block += QStringLiteral("border:%1px solid %2;").arg(m_itemBorderWidth).arg(border);
    return block;
}

void KiteMenu::RebuildStyleSheet()
{
    // The sheet keeps the menu itself transparent and borderless because paintEvent has already
    // drawn both underneath; an opaque rule would cover them.
    QString sheet = QStringLiteral("QMenu{background-color:transparent;border:none;}");
    const QString family = KiteStyleManager::Instance()->fontFromLang(m_itemWeight);
    // The quotes keep a family name with spaces together as one name.
    QString item = declaration(QStringLiteral("font-family"),
                               QLatin1Char('"') + family + QLatin1Char('"'));
    item += ItemBlock(Normal);
    const BorderRadiusParams &r = m_itemBorderRadius;
    if (r.top_left_ > 0)
        item += QStringLiteral("border-top-left-radius:%1px;").arg(r.top_left_);
    if (r.top_right_ > 0)
        item += QStringLiteral("border-top-right-radius:%1px;").arg(r.top_right_);
    if (r.bottom_right_ > 0)
        item += QStringLiteral("border-bottom-right-radius:%1px;").arg(r.bottom_right_);
    if (r.bottom_left_ > 0)
        item += QStringLiteral("border-bottom-left-radius:%1px;").arg(r.bottom_left_);
    // The spacing is added outside the item margins, above and below: a top margin of 2 with
    // HalfSpacing() at 3 gives 5px. The values are written in style sheet order, which is top,
    // right, bottom, left.
    const int top = m_itemMargins.top() + HalfSpacing();
    const int bottom = m_itemMargins.bottom() + HalfSpacing();
    if (top != 0 || m_itemMargins.right() != 0 || bottom != 0 || m_itemMargins.left() != 0) {
        item += QStringLiteral("%1:%2px %3px %4px %5px;")
                    .arg(QStringLiteral("margin"))
                    .arg(top)
                    .arg(m_itemMargins.right())
                    .arg(bottom)
                    .arg(m_itemMargins.left());
    }
    if (m_itemMinHeight > 0)
        item += QStringLiteral("min-height:%1px;").arg(m_itemMinHeight);
    if (m_itemMaxHeight > 0)
        item += QStringLiteral("max-height:%1px;").arg(m_itemMaxHeight);
    if (m_itemFontSize > 0)
        item += QStringLiteral("font-size:%1px;").arg(m_itemFontSize);
    if (m_itemFontWeight > 0)
        item += QStringLiteral("font-weight:%1;").arg(m_itemFontWeight);
    sheet += QStringLiteral("QMenu::item{") + item + QLatin1Char('}');
    // The order matters. An item that is pressed is usually hovered too, and between equally
    // specific rules the later one wins, so pressed has to follow hover and disabled comes last.
    const struct { ItemState state; const char *selector; } others[] = {
        {Hover, "QMenu::item:selected,QMenu::item:hover{"},
        {Pressed, "QMenu::item:pressed{"},
        {Disabled, "QMenu::item:disabled{"},
    };
    for (const auto &other : others) {
        const QString block = ItemBlock(other.state);
        // A state with nothing set gets no rule, and plain items then keep the look of the general
        // item rule.
        if (!block.isEmpty())
            sheet += QLatin1String(other.selector) + block + QLatin1Char('}');
    }
    // Separators take no height, so they do not show as lines or gaps.
    sheet += QStringLiteral(
        "QMenu::separator{height:0px;background:transparent;margin:0px;border:none;}");
    setStyleSheet(sheet);
    // QMenu::item rules do not reach the widgets inside a QWidgetAction, so the same values are
    // applied to those rows directly.
    for (const QPointer<QWidgetAction> &action : std::as_const(m_customItems)) {
        if (action)
            RestyleCustomItem(action);
    }
    // The radius may have changed without a resize, so the mask is made anew here.
    UpdateMask();
}

void KiteMenu::RestyleCustomItem(QWidgetAction *action)
{
    QWidget *wrapper = action->defaultWidget();
    if (!wrapper)
        return;
    if (QLayout *layout = wrapper->layout())
        layout->setContentsMargins(0, HalfSpacing(), 0, HalfSpacing());
    auto *frame = wrapper->findChild<KiteFrame *>(kFrameName);
    if (!frame)
        return;
    if (QLayout *layout = frame->layout())
        layout->setContentsMargins(m_itemMargins);
    if (m_itemMinHeight > 0)
        frame->setMinimumHeight(m_itemMinHeight);
    if (m_itemMaxHeight > 0)
        frame->setMaximumHeight(m_itemMaxHeight);
    if (auto *label = frame->findChild<KiteLabel *>(); label && m_itemFontSize > 0)
        label->SetBaseFont(m_itemFontSize, m_itemWeight);
    // Puts the row back to its resting look, even under the cursor; the next mouse event brings
    // the hover or pressed colours back.
    ApplyItemState(frame, frame->isEnabled() ? Normal : Disabled);
}

// Builds wrapper, frame and label inside each other. The wrapper's margins hold the row spacing,
// so the gap stays outside the frame's background and border, while the frame's margins hold the
// item margins around the text.
QWidget *KiteMenu::CreateStyledItemWidget(const QString &text)
{
    auto *wrapper = new QWidget;
    wrapper->setObjectName(kWrapperName);
    auto *wrapperLayout = new QVBoxLayout(wrapper);
    wrapperLayout->setSpacing(0);
    wrapperLayout->setContentsMargins(0, HalfSpacing(), 0, HalfSpacing());

    auto *frame = new KiteFrame(wrapper);
    frame->setObjectName(kFrameName);
    frame->setAttribute(Qt::WA_Hover);
    // Routes the frame's mouse and enabled events to eventFilter, which is what gives a custom row
    // its state colours.
    frame->installEventFilter(this);
    if (m_itemMinHeight > 0)
        frame->setMinimumHeight(m_itemMinHeight);
    if (m_itemMaxHeight > 0)
        frame->setMaximumHeight(m_itemMaxHeight);
    auto *frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(m_itemMargins);
    wrapperLayout->addWidget(frame);

    auto *label = new KiteLabel(frame);
    label->setObjectName(kLabelName);
    label->SetText(text);
    label->setAlignment(ItemTextAlignment());
    if (m_itemFontSize > 0)
        label->SetBaseFont(m_itemFontSize, m_itemWeight);
    frameLayout->addWidget(label);

    // Comes after the label is created, since ApplyItemState looks for the label inside the frame
    // to set its text colour.
    ApplyItemState(frame, Normal);
    return wrapper;
}

void KiteMenu::ApplyItemState(QWidget *widget, ItemState state)
{
    auto *frame = qobject_cast<KiteFrame *>(widget);
    if (!frame)
        return;
    // A state without an entry passes an empty string here, not the colour of Normal.
    frame->SetBackgroundColorParams(m_itemBackgroundColors.value(state));
    frame->SetBorderWidth(m_itemBorderWidth);
    frame->SetBorderColorParams(m_itemBorderColors.value(state));
    frame->SetBorderRadius(m_itemBorderRadius);
    if (auto *label = frame->findChild<KiteLabel *>())
        label->SetTextColorParams(m_itemTextColors.value(state));
}

// Only recolours the row and never consumes the event: each path ends in the base class filter, so
// the menu's own handling goes on.
bool KiteMenu::eventFilter(QObject *watched, QEvent *event)
{
    auto *frame = qobject_cast<KiteFrame *>(watched);
    if (!frame)
        return QMenu::eventFilter(watched, event);
    const bool enabled = frame->isEnabled();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (enabled)
            ApplyItemState(frame, Pressed);
        break;
    case QEvent::MouseButtonRelease:
        // A release after dragging off the row returns it to Normal, and one still over the row to
        // Hover.
        if (enabled)
            ApplyItemState(frame, frame->underMouse() ? Hover : Normal);
        break;
    case QEvent::Enter:
        if (enabled)
            ApplyItemState(frame, Hover);
        break;
    case QEvent::Leave:
        if (enabled)
            ApplyItemState(frame, Normal);
        break;
    // The event arrives after the change, so enabled already holds the new state.
    case QEvent::EnabledChange:
        ApplyItemState(frame, enabled ? Normal : Disabled);
        break;
    default:
        break;
    }
    return QMenu::eventFilter(watched, event);
}

void KiteMenu::ApplyAutoWidth()
{
    if (!m_autoWidth)
        return;
    QFont font = QApplication::font();
    if (m_itemFontSize > 0)
        font.setPixelSize(m_itemFontSize);
    // Uses the standard weight, which may differ from a non-standard number in m_itemFontWeight.
    if (m_itemFontWeight > 0)
        font.setWeight(m_itemWeight);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (QAction *action : actions()) {
        QString text;
        if (auto *custom = qobject_cast<QWidgetAction *>(action)) {
            if (QLabel *label = firstLabel(custom->defaultWidget()))
                text = label->text();
        }
        // Plain actions, and custom ones without label text, are measured by the action's text.
        // Separators without text add nothing.
        if (text.isEmpty())
            text = action->text();
        if (!text.isEmpty())
            widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // A widest text of 80 with side margins of 12 each, a border of 1 and padding of 4 each side
    // gives 80 + 24 + 2 + 8 = 114. A minimum of 120 would then win.
    const int width = widest + m_itemMargins.left() + m_itemMargins.right() + 2 * m_borderWidth
                      + m_menuPadding.left() + m_menuPadding.right();
    setFixedWidth(std::max(width, m_autoMinWidth));
}

void KiteMenu::UpdateMask()
{
    // Square corners need no mask, and one left from an earlier radius has to go.
    if (!hasRadius(m_borderRadius)) {
        clearMask();
        return;
    }
    // The bitmap has the menu's current size, so a resize makes it stale and resizeEvent builds it
    // again. Pixels set to color1 stay visible and the rest are cut off.
    QBitmap bitmap(size());
    bitmap.fill(Qt::color0);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawPath(GetRoundedRectPath(QRectF(rect()), m_borderRadius));
    // The painter must let go of the bitmap before setMask uses it.
    painter.end();
    setMask(bitmap);
}

void KiteMenu::paintEvent(QPaintEvent *event)
{
    {
        // Ended before the base painting: a widget takes one painter at a time.
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                               | QPainter::SmoothPixmapTransform);
        if (!m_backgroundColorParams.isEmpty()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ColorStrings::ToColor(m_backgroundColorParams));
            painter.drawPath(GetRoundedRectPath(QRectF(rect()), m_borderRadius));
        }
        if (m_borderWidth > 0 && !m_borderColorParams.isEmpty()) {
            // A pen is centred on its path, so half its width would fall outside the widget. With
            // a width of 2 the path moves in by 1 px and the whole stroke stays visible.
            const qreal half = m_borderWidth / 2.0;
            painter.setPen(QPen(ColorStrings::ToColor(m_borderColorParams), m_borderWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(GetRoundedRectPath(QRectF(rect()).adjusted(half, half, -half, -half),
                                                m_borderRadius));
        }
    }
    // The base class draws the items last, on top of the background and border.
    QMenu::paintEvent(event);
}

void KiteMenu::resizeEvent(QResizeEvent *event)
{
    QMenu::resizeEvent(event);
    UpdateMask();
}

void KiteMenu::showEvent(QShowEvent *event)
{
    // Measured again because texts can change without SetItemText, and the style setters do not
    // update the width themselves. It runs before the base handler and the mask, so both work with
    // the new width.
    ApplyAutoWidth();
    QMenu::showEvent(event);
    UpdateMask();
}

} // namespace kite_components
