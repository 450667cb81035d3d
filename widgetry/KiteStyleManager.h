#pragma once

#include "widgetry_global.h"

#include <QFont>
#include <QMainWindow>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace kite_components {

// The one process-wide answer to "which font family for this language and weight". It
// registers the library's fonts on first use, keeps the current language and announces changes.
class WIDGETRY_EXPORT KiteStyleManager : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteStyleManager)

public:
    // A colour with an optional opacity and an optional second colour: "colour[,opacity]
    // [,colour2][,opacity2]".
    struct WIDGETRY_EXPORT ColorParams
    {
        ColorParams() = default;
        ColorParams(const QString &spec); // NOLINT: implicit, callers pass specs as text
        ColorParams(const char *spec);    // NOLINT

        bool IsValid() const { return !color_.isEmpty(); }
        bool IsGradientColor() const { return false; }
        QString ToString() const;

        QString color_;
        double opacity_ = -1.0;
        QString color2_;
        double opacity2_ = -1.0;
    };

    // Needs the application object: the first call registers the fonts.
    static KiteStyleManager *Instance();

    void SetCurrentLang(const QString &language);
    void SetLanguage(const QString &language);
    QString currentLang() const { return m_currentLang; }

    QString fontFamilyForLang(const QString &language, QFont::Weight weight) const;
    QString fontFromLang(QFont::Weight weight) const;
    static QString weightString(QFont::Weight weight);
    void appendFonts(const QString &key, const QString &family);

    // The families a text of the language is drawn with at a weight: the language's own
    // family first, then the suite's families of the other scripts, so that a word in another
    // script (a language's name in its own script) is drawn by the face the suite uses for that
    // script, not by whatever the system falls back to. Empty when the language has no entry.
    QStringList fontFamiliesForLang(const QString &language, QFont::Weight weight) const;
    // The face a weight of the language is drawn with when the weight's own face is missing
    // (Thai medium drawn by the Thai bold face); empty when the weight matches by itself.
    QString fontStyleForLang(const QString &language, QFont::Weight weight) const;
    // Puts the language's families (and face) for the font's weight on the font, with hinting
    // off; false, the font left as it was, when the language has no entry.
    bool ApplyLanguageFamily(QFont &font, const QString &language) const;
    bool ApplyLanguageFamily(QFont &font) const { return ApplyLanguageFamily(font, m_currentLang); }
    // A family the caller chose, followed by the current language's families of the other
    // scripts; an empty family applies the current language's own.
    void ApplyPinnedFamily(QFont &font, const QString &family) const;

    // An even line height of about 1.25 times the pixel size; the bool is kept for callers.
    static int GetLineHeight(const QFont &font, bool = false);
    static int GetLineHeight(int pixelSize, bool = false);

    // Any top-level widget: the launcher's main window need not be a QMainWindow.
    // Takes a plain pointer so that a guarded pointer of any widget class converts to it.
    void SetMainWindow(QWidget *window) { m_mainWindow = window; }
    QPointer<QWidget> GetMainWindow() const { return m_mainWindow; }

signals:
    void sigLanguageChanged(const QString &language);

private:
    KiteStyleManager();
    void registerFonts();
    void registerThaiFonts();
    QStringList withOtherScripts(const QString &family, QFont::Weight weight) const;

    QMap<QString, QString> m_fontFamilies;
    // Keyed like the family table: the style name of the face that stands in for a missing one.
    QMap<QString, QString> m_fontStyles;
    QString m_currentLang;
    QPointer<QWidget> m_mainWindow;
};

} // namespace kite_components
