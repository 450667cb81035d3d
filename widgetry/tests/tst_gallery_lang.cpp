// A gallery page per language: labels at the three weights, buttons, the language box open, the
// list widget and an information dialog, pictured under lang/. For every text shown, each
// character must be in a face the widget's font draws with, and the ink must lie inside the
// widget that draws it.
#include "GalleryShots.h"
#include "KiteComboBox.h"
#include "KiteComboBoxPopup.h"
#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteListWidget.h"
#include "KiteSmallInformationDialog.h"
#include "KiteStyleManager.h"
#include "KiteTextBrowser.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

using namespace kite_components;
using namespace gallery;

namespace {

// The strings one page shows. textsOf fills them by position, so the order of the fields is part
// of the meaning: swapping yes and no here would swap the button texts in each language without a
// compile error.
struct Texts
{
    QString title;
    QString action;
    QString body;
    QString yes;
    QString no;
    QStringList rows;
};

// Anything without a branch of its own gets the German texts at the end. That is how de_DE is
// served, and a language added to page_data without a branch here would be pictured in German
// under its own name.
Texts textsOf(const QString &language)
{
    if (language == QLatin1String("zh_CN"))
        return {"开始游戏", "下载更新 2.4 GB", "游戏文件已损坏，是否立即修复？", "确定", "取消",
                {"常规设置", "下载", "关于"}};
    if (language == QLatin1String("zh_TW"))
        return {"開始遊戲", "下載更新 2.4 GB", "遊戲檔案已損毀，是否立即修復？", "確定", "取消",
                {"一般設定", "下載", "關於"}};
    if (language == QLatin1String("ja_JP"))
        return {"ゲームを開始", "アップデート 2.4 GB", "ゲームファイルが破損しています。今すぐ修復しますか？",
                "はい", "キャンセル", {"一般設定", "ダウンロード", "情報"}};
    if (language == QLatin1String("ko_KR"))
        return {"게임 시작", "업데이트 다운로드 2.4 GB", "게임 파일이 손상되었습니다. 지금 복구하시겠습니까?",
                "확인", "취소", {"일반 설정", "다운로드", "정보"}};
    // Thai stacks vowel and tone marks above and below the consonants and puts no spaces between
    // words, so these texts strain the ink height and the line breaking more than the others do.
    if (language == QLatin1String("th_TH"))
        return {"เริ่มเกม", "ดาวน์โหลดอัปเดต 2.4 GB",
                "ไฟล์เกมเสียหาย ต้องการซ่อมแซมตอนนี้หรือไม่ ผู้เล่นญี่ปุ่นก็ใช้ได้", "ตกลง", "ยกเลิก",
                {"การตั้งค่าทั่วไป", "ดาวน์โหลด", "เกี่ยวกับผู้ให้บริการ"}};
    if (language == QLatin1String("ru_RU"))
        return {"Начать игру", "Загрузить обновление 2.4 GB",
                "Файлы игры повреждены. Восстановить их сейчас?", "Да", "Отмена",
                {"Общие настройки", "Загрузки", "О программе"}};
    return {"Spiel starten", "Update herunterladen 2.4 GB",
            "Die Spieldateien sind beschädigt. Jetzt reparieren?", "Ja", "Abbrechen",
            {"Allgemeine Einstellungen", "Downloads", "Über"}};
}

// The language box lists every language in its own script.
const QStringList kLanguageNames = {"English", "Deutsch", "Русский", "简体中文", "繁體中文",
                                    "日本語", "한국어", "ภาษาไทย"};

QString langDir()
{
    // mkpath creates missing parents and also succeeds when the directory is already there, so
    // this can run before each picture.
    const QString dir = galleryDir() + QStringLiteral("/lang");
    QDir().mkpath(dir);
    return dir;
}

QImage shootLang(QWidget &widget, const QString &name)
{
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    image.save(QDir(langDir()).filePath(name + QStringLiteral(".png")));
    return image;
}

// The characters of the text that no family of the font has, as text; empty when all are.
QString missingCharacters(const QFont &font, const QString &text)
{
    // One metrics object per family, each from a copy of the font that names just that family. The
    // size and weight stay those of the widget's font, and a character counts as covered when any
    // one of the families has it.
    std::vector<QFontMetrics> metrics;
    for (const QString &family : font.families()) {
        QFont single = font;
        single.setFamilies({family});
        metrics.emplace_back(single);
    }
    QString missing;
    // Works on whole code points: a character beyond the 16-bit range is two QChars, and neither
    // half could be looked up in a font. A missing character that occurs twice is reported twice.
    for (const char32_t c : text.toUcs4()) {
        // White space draws no ink, so a font without a glyph for it does no harm.
        if (QChar::isSpace(c))
            continue;
        const bool found = std::any_of(metrics.cbegin(), metrics.cend(),
                                       [c](const QFontMetrics &m) { return m.inFontUcs4(c); });
        if (!found)
            missing += QString::fromUcs4(&c, 1);
    }
    return missing;
}

// What the text lays out into in the font at the width (unbounded when 0): the faces drawing
// it, whether any glyph is the missing-glyph box, and the ink's extent.
struct Layout
{
    QStringList faces;
    bool missingGlyph = false;
    QRectF ink;
};

// Lays the text out line by line, then walks the glyph runs. Qt starts a new run where the face
// changes, so a fallback face shows up under its own name. The ink is the union of the glyph
// outlines, in coordinates whose origin is the top left of the first line.
Layout layOut(const QFont &font, const QString &text, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // createLine returns an invalid line once the text is used up. The width has to be set before
    // the height is read, since it decides which characters the line takes, and y then places the
    // next line under this one.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (width > 0)
            line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    Layout result;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QString face = raw.familyName() + QLatin1Char('/') + raw.styleName();
        if (!result.faces.contains(face))
            result.faces << face;
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            // Glyph index 0 is the glyph a font draws for a character it does not have.
            result.missingGlyph = result.missingGlyph || glyphs.at(i) == 0;
            // The glyph's outline: its ink, not its advance and line height.
            const QRectF ink = raw.pathForGlyph(glyphs.at(i)).boundingRect();
            // Spaces have an empty outline and are left out. An outline is relative to the glyph's
            // own origin on the baseline, so it is moved by the glyph's position before it joins
            // the union.
            if (!ink.isEmpty())
                result.ink = result.ink.united(ink.translated(positions.at(i)));
        }
    }
    result.faces.sort();
    return result;
}

// Ink pixels (alpha above a trace) of a picture.
int inkPixels(const QImage &image)
{
    int count = 0;
    // An alpha of 24 out of 255 is not counted and 25 is, which leaves out the faintest edges of
    // antialiased strokes.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 24 ? 1 : 0;
    return count;
}

// Records the faces each weight of a page was drawn with.
using FaceLog = QMap<int, QStringList>;

// Adds each face once per weight. The first use of a weight creates its empty list through
// operator[].
void note(FaceLog &log, int weight, const QStringList &faces)
{
    for (const QString &face : faces)
        if (!log[weight].contains(face))
            log[weight] << face;
}

} // namespace

// QVERIFY2 returns from the function it stands in. A failure in checkText or checkLabel therefore
// ends just that helper: the row is marked failed, and page goes on to the next text, so one run
// can report several texts.
class tst_GalleryLang : public QObject
{
    Q_OBJECT

private slots:
    void page_data();
    void page();

private:
    // The room is in logical pixels. With wraps set, the text is broken at the room's width;
    // otherwise it is laid out as one unbroken line. The faces found are added to the log under
    // the font's weight.
    void checkText(const QString &what, const QFont &font, const QString &text, const QSize &room,
                   bool wraps, FaceLog &faces);
    void checkLabel(KiteLabel *label, FaceLog &faces);
};

// Asks three things in turn: do the font's families have the characters, did the layout avoid the
// missing-glyph box, and does the ink fit the room. It compares sizes and not positions;
// checkLabel adds a comparison of pictures for that. Faces are noted last, so a text that fails
// leaves none in the log.
void tst_GalleryLang::checkText(const QString &what, const QFont &font, const QString &text,
                                const QSize &room, bool wraps, FaceLog &faces)
{
    const QString missing = missingCharacters(font, text);
    QVERIFY2(missing.isEmpty(), qPrintable(what + QStringLiteral(": no face has ") + missing));
    // Without wrapping, a text that is too long shows up as too much width. With wrapping it shows
    // up as too many lines, hence too much height.
    const Layout laid = layOut(font, text, wraps ? room.width() : 0);
    QVERIFY2(!laid.missingGlyph, qPrintable(what + QStringLiteral(": a missing-glyph box")));
    // Half a pixel is allowed for rounding: in a room 200 wide, ink of 200.4 passes and 200.6
    // fails.
    QVERIFY2(laid.ink.width() <= room.width() + 0.5 && laid.ink.height() <= room.height() + 0.5,
             qPrintable(QStringLiteral("%1: ink %2 x %3 in %4 x %5")
                            .arg(what)
                            .arg(laid.ink.width())
                            .arg(laid.ink.height())
                            .arg(room.width())
                            .arg(room.height())));
    note(faces, font.weight(), laid.faces);
}

// Checks a label twice: by layout through checkText, and by comparing its own painting with a free
// drawing of the same text. It has to run after the window is shown, because isVisible is false
// until then and the label would be skipped.
void tst_GalleryLang::checkLabel(KiteLabel *label, FaceLog &faces)
{
    const QString text = label->text();
    if (text.isEmpty() || !label->isVisible())
        return;
    const QString what = label->objectName() + QLatin1Char(' ') + text;
    QVERIFY2(label->IsTextDisplayFull(), qPrintable(what + QStringLiteral(": elided")));
    // A label taller than a line and a half wraps its text.
    const bool wraps = label->height() > 1.5 * QFontMetrics(label->GetFont()).height();
    // The threshold in numbers: with a line height of 20 a label 30 high is still one line, and
    // one of 40 is taken to wrap.
    checkText(what, label->GetFont(), text, label->contentsRect().size(), wraps, faces);
    // What the label paints against the same text painted with room all round: ink the label
    // cut off at its edges is missing from its own picture.
    QImage own(label->size(), QImage::Format_ARGB32);
    // A QImage made from a size has undefined contents, so it is cleared before anything is
    // counted in it.
    own.fill(Qt::transparent);
    // The empty flags leave out the window background and the children, which render would draw by
    // default. What lands in the picture is the label's own painting.
    label->render(&own, QPoint(), QRegion(), QWidget::RenderFlags());
    if (qAlpha(own.pixel(0, 0)) > 0 || qAlpha(own.pixel(own.width() - 1, own.height() - 1)) > 0)
        return; // a filled label: its ink cannot be told from its background
    const int margin = 40;
    // A label of 200 x 20 gives an image of 280 x 100, with the label's rectangle starting at 40,
    // 40.
    QImage free(label->size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32);
    free.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are read.
        QPainter painter(&free);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // Any opaque colour would do, since inkPixels looks at alpha alone.
        painter.setPen(Qt::white);
        painter.setFont(label->GetFont());
        // The rectangle the label has for its text, shifted by the margin and by the label's own
        // vertical text offset, so that both drawings place the text alike.
        const QRectF area = QRectF(label->contentsRect())
                                .translated(margin, margin + label->GetDrawTextOffSet());
        const int flags = int(label->alignment()) | (wraps ? Qt::TextWordWrap : 0);
        painter.drawText(area, flags, text);
    }
    const int inside = inkPixels(own);
    const int all = inkPixels(free);
    // Checked before the ratio: with no ink in either picture, 0 >= 0 would pass.
    QVERIFY2(all > 0, qPrintable(what + QStringLiteral(": no ink")));
    // At least 97 percent of the free drawing's ink must be there: of 1000 pixels, 970 pass and
    // 969 fail. The slack covers small differences between the two ways of painting.
    QVERIFY2(inside * 100 >= all * 97,
             qPrintable(QStringLiteral("%1: %2 of %3 ink pixels inside").arg(what).arg(inside).arg(all)));
}

void tst_GalleryLang::page_data()
{
    QTest::addColumn<QString>("language");
    // Each name serves as the row's name, as the language given to the style manager, as the key
    // for textsOf and as the start of the picture names.
    for (const char *language : {"zh_CN", "zh_TW", "ja_JP", "ko_KR", "th_TH", "ru_RU", "de_DE"})
        QTest::newRow(language) << QString::fromLatin1(language);
}

// Runs once per language: builds the page, pictures and checks it, does the same with the open
// language box and then with the dialog, and last compares the faces gathered on the way. One
// FaceLog is filled throughout, so the final check covers the page, the popup and the dialog
// together.
void tst_GalleryLang::page()
{
    QFETCH(QString, language);
    // The skip applies to each language, Russian and German included, because the language box
    // shows Chinese, Japanese and Korean names on every page.
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC")))
        QSKIP("no CJK family installed on this machine");
    // The style manager is shared and keeps the language of the previous row, so it is set before
    // the first widget is made.
    KiteStyleManager::Instance()->SetCurrentLang(language);
    const Texts texts = textsOf(language);
    FaceLog faces;

    // The board is on the stack and owns the widgets created with it as parent; they go when the
    // function returns, also after an early return from a failed check.
    KiteFrame board;
    board.SetBackgroundColorParams(QStringLiteral("#151515"));
    auto *layout = new QVBoxLayout(&board);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    const struct
    {
        int size;
        QFont::Weight weight;
        QString text;
    } lines[] = {{18, QFont::Bold, texts.title}, {16, QFont::Medium, texts.action},
                 {14, QFont::Normal, texts.body}};
    // One label per weight. The object name carries the weight as a number, label_700 for Bold,
    // and checkLabel puts it in front of its messages.
    for (const auto &line : lines) {
        auto *label = new KiteLabel(&board);
        label->setObjectName(QStringLiteral("label_%1").arg(int(line.weight)));
        label->SetBaseFont(line.size, line.weight);
        label->SetTextColorParams(QStringLiteral("#EFEFEF"));
        label->SetText(line.text, {});
        layout->addWidget(label);
    }
    auto *buttons = new QHBoxLayout;
    // The weight also picks the colours: the Medium button gets the yellow background with dark
    // text, the Normal one the grey background with white text.
    for (const auto &[text, weight] : {std::pair{texts.yes, QFont::Medium},
                                       std::pair{texts.no, QFont::Normal}}) {
        auto *button = new KiteIconTextButton(&board);
        button->SetBaseFont(14, weight);
        button->SetLayoutMargins(QMargins(20, 6, 20, 6));
        button->SetBackgroundColorParams(weight == QFont::Medium ? QStringLiteral("#E8BF68")
                                                                 : QStringLiteral("#3E3F51"));
        button->SetTextColorParams(weight == QFont::Medium ? QStringLiteral("#1E1E1E")
                                                           : QStringLiteral("#FFFFFF"));
        button->SetText(text);
        buttons->addWidget(button);
    }
    // The stretch takes the spare width, so the buttons sit at the left instead of being spread
    // over the row.
    buttons->addStretch();
    layout->addLayout(buttons);

    auto *box = new KiteComboBox(&board);
    box->setFixedSize(220, 36);
    box->SetBackgroundColorParams(QStringLiteral("#3E3F51"));
    box->SetBorderWidth(1);
    box->SetBorderColorParams(QStringLiteral("#1F1F29"));
    box->SetBorderRadius(6);
    box->SetTextColorParams(QStringLiteral("#FFFFFF"));
    box->SetPadding(QMargins(12, 0, 0, 0));
    box->SetFontSize(14);
    box->SetPopupBackgroundColorParams(QStringLiteral("#2B2C3A"));
    box->SetPopupPadding(QMargins(4, 4, 4, 4));
    box->SetPopupMarginTop(4);
    // The eight rows alone take 8 * 30 = 240 px, which leaves 160 for padding before the limit is
    // reached.
    box->SetPopupMaxHeight(400);
    box->SetItemFixedHeight(30);
    box->SetItemPadding(QMargins(8, 0, 8, 0));
    box->SetItemFontSize(14);
    box->SetItemTextColorParams(QStringLiteral("#CFCFD8"));
    box->SetItemTextColorParams(KiteComboBox::Selected, QStringLiteral("#E8BF68"));
    box->addItems(kLanguageNames);
    // The Thai name is current whatever the page's language, so the closed box also tests a script
    // that is foreign to most pages. The text must match its entry in kLanguageNames exactly, or
    // indexOf gives -1.
    box->setCurrentIndex(int(kLanguageNames.indexOf(QStringLiteral("ภาษาไทย"))));
    layout->addWidget(box);

    auto *list = new KiteListWidget(&board);
    list->SetItemHeight(36);
    list->SetItemSpacing(4);
    list->SetItemPadding(QMargins(12, 0, 12, 0));
    list->SetFontSize(14);
    list->SetItemBackgroundColorParams(KiteListWidget::Normal, QStringLiteral("#262626"));
    list->SetItemBackgroundColorParams(KiteListWidget::Selected, QStringLiteral("#E8BF68"));
    list->SetItemTextColorParams(KiteListWidget::Normal, QStringLiteral("#BBBBBB"));
    list->SetItemTextColorParams(KiteListWidget::Selected, QStringLiteral("#1E1E1E"));
    for (const QString &row : texts.rows)
        list->addItem(row);
    list->setCurrentRow(0);
    // Three rows and the two gaps between them, 116 px. It has to follow the item height, the
    // spacing and the number of rows in textsOf.
    list->setFixedHeight(3 * 36 + 2 * 4);
    layout->addWidget(list);

    board.resize(480, 440);
    board.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board));
    // Runs the event loop a little longer, so that pending layout and paint events are handled
    // before the picture is taken.
    QTest::qWait(50);
    // The picture is saved before the checks, so it is there to look at when one of them fails.
    shootLang(board, language + QStringLiteral("_page"));
    // The search goes through the whole tree under the board, so a label nested inside another
    // widget is checked as well.
    for (KiteLabel *label : board.findChildren<KiteLabel *>())
        checkLabel(label, faces);
    // The room is the box less its left padding of 12 and a border of 1 on either side: 220 - 14 =
    // 206 px wide. These numbers repeat the settings above and must change with them.
    checkText(QStringLiteral("box"), box->font(), box->currentText(),
              box->size() - QSize(12 + 1 + 1, 0), false, faces);

    box->ShowPopup();
    KiteComboBoxPopup *popup = box->GetPopup();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QTRY_VERIFY(box->IsPopupShown());
    shootLang(board, language + QStringLiteral("_combo_box_open"));
    // The popup is grabbed by itself too, since a grab of the board holds nothing but the board
    // and its child widgets.
    shootLang(*popup, language + QStringLiteral("_combo_popup"));
    for (int row = 0; row < box->count(); ++row) {
        // Takes off the 8 px given to SetItemPadding on the left and right. Each row is checked in
        // the font it is drawn with, so every page goes through all the scripts in the list.
        const QRect rect = popup->RowRect(row).marginsRemoved(QMargins(8, 0, 8, 0));
        checkText(QStringLiteral("row %1").arg(row), box->ItemDrawFont(), box->itemText(row),
                  rect.size(), false, faces);
    }
    box->HidePopup();

    KiteSmallInformationDialog dialog(QStringLiteral("gallery_lang_dialog"));
    dialog.SetTitleText(texts.title);
    dialog.SetInformationText(texts.body);
    dialog.SetButtonYesText(texts.yes);
    dialog.SetButtonNoText(texts.no);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(50);
    shootLang(dialog, language + QStringLiteral("_dialog"));
    for (KiteLabel *label : dialog.findChildren<KiteLabel *>())
        checkLabel(label, faces);
    // The dialog's body is wrapped to the viewport's width, so a text that would need scrolling
    // fails on its height. Hidden browsers have no meaningful room and are passed over.
    for (KiteTextBrowser *browser : dialog.findChildren<KiteTextBrowser *>()) {
        if (!browser->isVisible())
            continue;
        const QString shown = browser->document()->toPlainText();
        checkText(QStringLiteral("dialog body"), browser->document()->defaultFont(), shown,
                  browser->viewport()->size(), true, faces);
    }

    // One face per script at each weight: no weight mixes two faces of one family.
    for (auto it = faces.cbegin(); it != faces.cend(); ++it) {
        // Faces are stored as family/style, and the part before the slash is the key. Noto Sans
        // CJK SC/Regular next to Noto Sans CJK SC/Bold under one weight fails; two different
        // families under one weight are fine, as mixed scripts need them.
        QMap<QString, QString> byFamily;
        for (const QString &face : it.value()) {
            const QString family = face.section(QLatin1Char('/'), 0, 0);
            QVERIFY2(!byFamily.contains(family) || byFamily.value(family) == face,
                     qPrintable(QStringLiteral("weight %1 draws with %2 and %3")
                                    .arg(it.key())
                                    .arg(byFamily.value(family), face)));
            byFamily.insert(family, face);
        }
        // Writes the faces to the test log, so a change of font can be seen even when the checks
        // pass.
        qInfo().noquote() << language << it.key() << it.value().join(QStringLiteral(", "));
    }
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QTEST_MAIN(tst_GalleryLang)
#include "tst_gallery_lang.moc"
