#pragma once

#include <QAbstractItemView>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

class QPainter;
class QPainterPath;

namespace kite_components {

// Paints the rows of the list of found game installations: a rounded background, an optional
// check box, the game's icon, a title with a version pill and the installation path under it,
// an optional right icon, and a badge with an inner glow at the right. It tells which block the
// mouse is over on every move (with the path line's rectangle and whether the path shows in
// full, so that the owner can show the whole path) and on every release.
class GameLocateListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameLocateListItemDelegate)

public:
    enum ItemBlockType : int {
        BlockNone = 0,
        BlockBackground = 1,
        BlockCheckbox = 2,
        BlockIconLeft = 3,
        BlockText = 4,
        BlockIconRight = 5,
        BlockBadge = 6,
    };

    enum Role : int {
        CheckboxRole = Qt::UserRole + 2,
        DisabledBackgroundRole = Qt::UserRole + 4,
        IconLeftDisabledRole = Qt::UserRole + 8,
        IconLeftRole = Qt::UserRole + 9,
        IconLeftHoverRole = Qt::UserRole + 10,
        IconLeftSelectedRole = Qt::UserRole + 11,
        TitleRole = Qt::UserRole + 14,
        IconRightRole = Qt::UserRole + 18,
        IconRightDisabledRole = Qt::UserRole + 19,
        IconRightSelectedRole = Qt::UserRole + 20,
        IconRightHoverRole = Qt::UserRole + 21,
        TagRole = Qt::UserRole + 23,
        PathRole = Qt::UserRole + 24,
        BadgeRole = Qt::UserRole + 25,
    };

    // Colours are strings: the badge's fill and glow and the row border are read "#RRGGBBAA"
    // (ParseColorRgba), every other one as Qt reads it ("#AARRGGBB" for eight digits).
    struct UiParams
    {
        int item_radius_ = 4;
        int item_margin_left_ = 0;
        int item_margin_right_ = 0;
        int item_padding_left_ = 8;
        int item_padding_right_ = 8;
        int checkbox_spacing_ = 8;
        int icon_left_spacing_ = 8;
        int icon_right_spacing_ = 8;
        int badge_spacing_ = 8;
        QSize checkbox_size_{20, 20};
        QSize icon_left_size_{32, 32};
        QSize icon_right_size_{32, 32};
        int title_font_size_ = 14;
        int path_font_size_ = 12;
        int tag_font_size_ = 11;
        int title_path_spacing_ = 2;
        int badge_font_size_ = 11;
        int badge_padding_h_ = 12;
        int badge_padding_v_ = 6;
        int badge_height_ = 28;
        int tag_padding_h_ = 6;
        int tag_padding_v_ = 2;
        int tag_radius_ = 4;
        int badge_radius_ = 14;
        QString item_background_color_ = QStringLiteral("transparent");
        QString title_color_;
        QString title_active_color_;
        QString title_disabled_color_;
        QString path_color_;
        QString path_active_color_;
        QString tag_background_color_ = QStringLiteral("#4A4D5E");
        QString tag_text_color_ = QStringLiteral("#FFFFFF");
        QString badge_text_color_ = QStringLiteral("#FED171");
        QString badge_background_color_ = QStringLiteral("#FFFFFF0A");
        QString badge_glow_color_ = QStringLiteral("#FFEDED29");
        int badge_glow_width_ = 4;
        int item_border_width_ = 0;
        QString item_border_color_;
        int item_selected_border_width_ = 1;
        QString item_selected_border_color_ = QStringLiteral("#FED171");
        QString item_hover_color_;
        QString item_disabled_color_;
        QString item_selected_color_;
        int view_clip_radius_ = 6;
    };

    explicit GameLocateListItemDelegate(QObject *parent = nullptr);
    ~GameLocateListItemDelegate() override;

    void SetUIParams(const UiParams &params);
    UiParams GetUiParams() const;
    void SetRowHeight(int height);
    void SetView(QPointer<QAbstractItemView> view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Lays out one row into the block table; blockRect reads it back (null when missing).
    void BuildBlockRectHash(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QRect blockRect(int block) const { return block_rect_hash_.value(block); }
    ItemBlockType GetBlockType(const QPoint &point, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const;
    // The path line's rectangle inside the text block textRect; null without a path.
    QRect GetPathRect(const QModelIndex &index, const QRect &textRect) const;
    bool IsPathFullyDisplayed(const QModelIndex &index, const QRect &textRect) const;

    static QFont MakeFont(int weight, int pixelSize);
    // "#RRGGBBAA" (alpha last); any other string as Qt reads it.
    static QColor ParseColorRgba(const QString &text);
    // Rings stroked inside path, fading from rect's edge inward, count of them.
    static void DrawInnerGlow(QPainter *painter, const QPainterPath &path, const QRectF &rect, int radius,
                              const QColor &colour, int count);

signals:
    void sgMouseMove(const QModelIndex &index, const QRect &pathRect, const QRect &itemBackgroundRect,
                     int block_type, bool fulldisaplay);
    void sgMouseButtonRelease(const QModelIndex &index, int block_type);

private:
    void DrawBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void DrawCheckbox(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void DrawIconLeft(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void DrawText(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void DrawIconRight(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void DrawBadge(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void strokeBorder(QPainter *painter, const QColor &colour, int width) const;
    bool textActive(const QStyleOptionViewItem &option) const;
    QColor titleColour(const QStyleOptionViewItem &option) const;
    void repaintRow(const QModelIndex &index) const;

    UiParams ui_params_;
    mutable QHash<int, QRect> block_rect_hash_;
    QPointer<QAbstractItemView> view_;
    int pressed_block_ = 0;
    int hovered_block_ = 0;
    int row_height_ = 64;
};

} // namespace kite_components
