/*
 * Declares the button base together with what subclasses build on: the virtual key and refresh
 * methods, the painting hook and helpers that fill per-state tables. A subclass with tables of its
 * own fills them through WriteAllKeys or WriteKeys and reads them with CurrentStyleKey, so that
 * its look changes in step with the background and border. The key methods have to agree, because
 * a key that is built differently on writing and on reading finds nothing.
 */
#pragma once

#include "BorderRadiusParams.h"
#include "IconParams.h"
#include "KiteArrowTip.h"
#include "ScaledImageCache.h"
#include "widgetry_global.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QVariant>

#include <memory>

namespace kite_components {

// Base of every button of the set: the whole look is painted from per-state tables keyed by
// "<CommonState>_<Qt::CheckState>". No key falls back to another, so every state a caller
// wants to see must be set explicitly.
class WIDGETRY_EXPORT KiteButton : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteButton)

public:
    // The numbers become part of the table keys, and WriteAllKeys loops from Normal to Disabled,
    // so the values must stay contiguous with these two at the ends.
    enum CommonState : int { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };
    using StateMap = QMap<CommonState, Qt::CheckState>;

    explicit KiteButton(QWidget *parent = nullptr);
    ~KiteButton() override;

    void SetBorderColorParams(const QString &color);
    void SetBorderColorParams(const StateMap &states, const QString &color);
    void SetBackgroundColorParams(const QString &color);
    void SetBackgroundColorParams(const StateMap &states, const QString &color);
    // An image for the current state wins over a gradient, and a gradient wins over a plain
    // colour.
    void SetBackgroundGradientParams(const QString &gradient);
    void SetBackgroundGradientParams(const StateMap &states, const QString &gradient);
    void SetBackgroundImg(const StateMap &states, const QImage &image);

    void SetBorderWidth(int width);
    int GetBorderWidth() const;
    void SetBorderRadius(const BorderRadiusParams &radius);
    BorderRadiusParams GetBorderRadius() const;
    void SetClickCooldown(int milliseconds);
    void SetForceShowTooltip(bool force);
    void SetHoverSpecialJudge(bool on);
    void SetButtonInfo(const QVariant &info);
    QVariant GetButtonInfo() const;
    void AddRelativeWidget(QWidget *widget);
    void SetTooltip(const KiteArrowTip::UiParams &params);
    void SetTooltip(const QString &text, KiteArrowTip::RelativeDirection direction);

    // Resolves the current key into the members that painting reads. An override has to call the
    // base version too, or border and background stop following the state.
    virtual void UpdatePaintParams();
    virtual QString GetPaintParamsKey(CommonState state, Qt::CheckState check) const;
    virtual QString CurrentStyleKey() const;

Q_SIGNALS:
    // Emitted from enterEvent and leaveEvent, after the look has been refreshed.
    void hoverEnter();
    void hoverLeave();

protected:
    virtual bool NeedShowTooltips() const;
    virtual void DrawBorderBackground(QPainter &painter);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

    // Writes value under every key (all states with each check state) or under the keys the
    // map names; shared by the subclasses' own tables.
    template <typename T>
    void WriteAllKeys(QHash<QString, T> &table, const T &value) const
    {
        // Four states times three check states gives 12 entries, and existing ones are
        // overwritten.
        for (int s = Normal; s <= Disabled; ++s)
            for (Qt::CheckState c : {Qt::Unchecked, Qt::PartiallyChecked, Qt::Checked})
                table.insert(GetPaintParamsKey(CommonState(s), c), value);
    }
    template <typename T>
    void WriteKeys(QHash<QString, T> &table, const StateMap &states, const T &value) const
    {
        for (auto it = states.cbegin(); it != states.cend(); ++it)
            table.insert(GetPaintParamsKey(it.key(), it.value()), value);
    }

    bool m_forceShowTooltip = false;
    bool m_pressed = false;
    // This and the text colours below serve subclasses; the base paints only background and
    // border.
    QHash<QString, IconParams> m_iconParamsHash;
    QHash<QString, QString> m_textColorHash;

private:
    void UpdateBorderColor();
    void UpdateBackgroundColor();
    void ClearBackground();
    void OnToggled();
    bool HasKiteButtonAncestor() const;

    int m_borderWidth = 0;
    BorderRadiusParams m_borderRadius;
    // The values resolved for the current state, refreshed from the hashes; setting them directly
    // lasts only until the next refresh.
    QString m_borderColorParams;
    QString m_backgroundColorParams;
    QString m_backgroundGradientParams;
    QHash<QString, QString> m_borderColorHash;
    QHash<QString, QString> m_backgroundColorHash;
    QHash<QString, QString> m_backgroundGradientHash;
    std::unique_ptr<QVariant> m_buttonInfo;
    // Null until a tooltip is set, which enterEvent takes as having no tip.
    std::shared_ptr<KiteArrowTip::UiParams> m_tooltipParams;
    QPointer<QWidget> m_relativeWidget;
    bool m_hoverSpecialJudge = false;
    // Entered and not yet left: only such a button has a hover to end when it is hidden.
    bool m_hovered = false;
    // Owns its images; the destructor frees them through ClearBackground.
    QHash<QString, QImage *> m_backgroundImgHash;
    // Points into the hash above and is never deleted on its own.
    QImage *m_backgroundImg = nullptr;
    ScaledImageCache m_scaledBackground;
    // Milliseconds after an accepted left press during which further left presses are dropped.
    int m_clickCooldown = 500;
    QElapsedTimer m_clickTimer;
};

} // namespace kite_components
