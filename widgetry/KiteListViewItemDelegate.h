#pragma once

#include "widgetry_global.h"

#include <QAbstractItemView>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

#include <optional>

class QPainter;

namespace kite_components {

// The parts of one row the pointer can be over; 0 means none in the tracking fields.
enum ItemBlockType : int {
    BlockItem = 1,
    BlockCheckbox = 2,
    BlockIconLeft = 3,
    BlockText = 4,
    BlockIconRight = 5,
};

// Paints a model row as up to five blocks (background, checkbox, left icon, text, right icon)
// from model roles, and reports which block the pointer is over, so a dialog can react to a
// click on an icon or show a clipped text in full.
class WIDGETRY_EXPORT KiteListViewItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteListViewItemDelegate)

public:
    // The model roles the rows are painted from.
    enum Role : int {
        CheckboxRole = Qt::UserRole + 2,           // any value: the row has a checkbox
        DisabledBackgroundRole = Qt::UserRole + 4, // bool: a disabled row uses its own colour
        IconLeftDisabledRole = Qt::UserRole + 8,
        IconLeftRole = Qt::UserRole + 9, // its presence creates the left icon block
        IconLeftHoverRole = Qt::UserRole + 10,
        IconLeftSelectedRole = Qt::UserRole + 11,
        TextRole = Qt::UserRole + 14,
        IconRightRole = Qt::UserRole + 18, // its presence creates the right icon block
        IconRightDisabledRole = Qt::UserRole + 19,
        IconRightSelectedRole = Qt::UserRole + 20,
        IconRightHoverRole = Qt::UserRole + 21,
    };

    struct UiParams
    {
        int background_radius_ = 4;
        int margin_left_ = 0;
        int margin_right_ = 0;
        int padding_left_ = 8;
        int padding_right_ = 8;
        int spare1_ = 12;
        int spare2_ = 12;
        int checkbox_spacing_ = 8;
        int left_icon_spacing_ = 8;
        int right_icon_spacing_ = 8;
        QSize checkbox_size_{20, 20};
        QSize left_icon_size_{32, 32};
        QSize right_icon_size_{32, 32};
        int font_size_ = 12;
        QString background_color_params_ = QStringLiteral("transparent");
        QString text_color_params_;
        QString highlight_text_color_params_;
        QString disabled_text_color_params_;
        QString hover_background_color_params_;
        QString disabled_background_color_params_;
        QString selected_background_color_params_;
        int clip_radius_ = 6;
    };

    explicit KiteListViewItemDelegate(QObject *parent = nullptr);
    ~KiteListViewItemDelegate() override = default;

    void SetUIParams(const UiParams &params);
    UiParams GetUiParams() const;
    void SetRowHeight(int height);
    void SetView(QPointer<QAbstractItemView> view);

    // Hit test against the blocks of the row built last (by paint or BuildBlockRectHash).
    ItemBlockType GetBlockType(const QPoint &point, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    // fulldisaplay: the row's text fits its block without eliding.
    void sgMouseMove(const QModelIndex &index, const QRect &rt, int block_type, bool fulldisaplay);
    void sgMouseButtonRelease(const QModelIndex &index, int block_type);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    void BuildBlockRectHash(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void DrawBackground(QPainter *painter, const QStyleOptionViewItem &option,
                        const QModelIndex &index) const;
    void DrawCheckbox(QPainter *painter, const QStyleOptionViewItem &option,
                      const QModelIndex &index) const;
    void DrawIconLeft(QPainter *painter, const QStyleOptionViewItem &option,
                      const QModelIndex &index) const;
    void DrawText(QPainter *painter, const QStyleOptionViewItem &option,
                  const QModelIndex &index) const;
    void DrawIconRight(QPainter *painter, const QStyleOptionViewItem &option,
                       const QModelIndex &index) const;

private:
    QFont TextFont() const;
    QString ElidedText(const QModelIndex &index) const;
    QRect BlockRect(ItemBlockType block) const;
    // The role's image when the role holds one, else image unchanged.
    static void TakeImage(QImage &image, const QModelIndex &index, int role);
    static void DrawIcon(QPainter *painter, QImage image, const QSize &size, const QRect &target);
    void RepaintRow(const QModelIndex &index) const;
    // The checkbox picture at the pixel size given, rendered from its file once and kept.
    QImage CheckboxImage(bool checked, const QSize &pixelSize, qreal ratio) const;

    UiParams m_uiParams;
    // Rebuilt for each row painted or hit-tested; paint is const, so it is mutable.
    mutable QHash<ItemBlockType, QRect> m_blockRects;
    // The two checkbox pictures for the last pixel size and device ratio painted at (a row
    // paint would otherwise read and render the file again); an unset one is not rendered yet.
    struct CheckboxImages
    {
        QSize pixelSize;
        qreal ratio = 0.0;
        std::optional<QImage> checked;
        std::optional<QImage> unchecked;
    };
    mutable CheckboxImages m_checkboxImages;
    QPointer<QAbstractItemView> m_view;
    int m_pressedBlock = 0;
    int m_hoveredBlock = 0;
    int m_rowHeight = 50;
};

} // namespace kite_components
