#pragma once

#include "AutoTranslationBase.h"
#include "TextFragments.h"
#include "widgetry_global.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QTextBrowser>
#include <QVariant>

class QTextDocument;

namespace kite_components {

// Read-only rich text built from translation keys: a main text plus appended coloured runs and
// links, rebuilt in the same order whenever the language changes. Transparent, borderless and
// without scroll bars; it fixes its height to the laid-out text and centres the text
// vertically when it is given more room.
class WIDGETRY_EXPORT KiteTextBrowser : public QTextBrowser, public AutoTranslationBase
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteTextBrowser)

public:
    explicit KiteTextBrowser(QWidget *parent = nullptr);
    ~KiteTextBrowser() override;

    void SetText(const QString &key, const QList<QString> &arguments = {});
    void InsertText(const QString &key, const QString &color, const QList<QString> &arguments = {});
    void InsertAnchor(const QString &key, const QString &href, const QString &color,
                      bool underline, const QList<QString> &arguments = {});
    void SetTextColor(const QString &color);
    void SetBaseFont(int pixelSize, QFont::Weight weight, bool relayout);
    void SetTextWidth(int width, bool relayout);
    // Qt::Alignment flags up to 0x84; anything larger picks the alignment from the text width.
    void SetForceAlignment(int alignment);
    void SetContextMenuDisabled(bool disabled);

    int CalcTextLayout();
    void AdjustSize();
    int GetHeight() const;
    Q_INVOKABLE QString GetText() const;
    Q_INVOKABLE QFont GetFont() const;

    void onLanguageChanged(const QString &language) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void doSetSource(const QUrl &name, QTextDocument::ResourceType type) override;

private:
    void reTranslationText();
    void reTranslationInsertText(const InsertFragment &fragment);
    void reTranslationAnchorText(const AnchorFragment &fragment);
    // A cursor at the end of the text with an edit block begun; the caller ends the block.
    QTextCursor EditAtEnd() const;
    void FixHeightToLayout();
    // How far the text is drawn below the top when the widget has more room than it needs.
    qreal VerticalOffset() const;
    template <typename Handler>
    void ForwardShifted(QMouseEvent *event, Handler handler);
    void OnAnchorClicked(const QUrl &url);

    QList<QVariant> m_fragments;
    QPointer<QTextDocument> m_document;
    QFont m_font;
    QFont m_baseFont;
    int m_layoutHeight = 50;
    int m_forceAlignment = 999999;
    int m_textWidth = -1;
    bool m_contextMenuDisabled = false;
    QString m_textColor = QStringLiteral("#FFFFFF");
};

} // namespace kite_components
