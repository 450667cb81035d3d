#pragma once

#include "KiteIconButton.h"
#include "KiteSmallInformationDialog.h"
#include "KiteTextBrowser.h"

#include "ModalDialogDriver.h"

#include <QAbstractButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

// How the installer tests read and answer the window's blocking notices (all named
// "Installer", like the window): 1 is OK, 0 Cancel, 2 the title's close button.
namespace installer_dialogs {

inline QAbstractButton *answerButton(QWidget *dialog, int answer)
{
    if (answer == 2) {
        auto *window = qobject_cast<kite_components::KiteWindow *>(dialog);
        return window ? window->GetCloseButton().data() : nullptr;
    }
    return dialog->findChild<QAbstractButton *>(answer == 1 ? QStringLiteral("dialog_default_buttons_default_yes_")
                                                            : QStringLiteral("dialog_default_buttons_default_no_"));
}

inline kite_components::KiteTextBrowser *textOf(QWidget *dialog)
{
    auto *notice = qobject_cast<kite_components::KiteSmallInformationDialog *>(dialog);
    return notice ? notice->GetTextBrowser().data() : nullptr;
}

// The runs of the notice's text: the fragments of differing format (plain, link, plain...).
inline QStringList runsOf(QWidget *dialog)
{
    QStringList runs;
    kite_components::KiteTextBrowser *browser = textOf(dialog);
    if (!browser)
        return runs;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid() && !it.fragment().text().trimmed().isEmpty())
                runs << it.fragment().text();
    return runs;
}

// Waits for the next notice of the window, keeps its text and gives the answer.
class NoticeAnswer
{
public:
    explicit NoticeAnswer(int answer)
        : m_driver(QString(), 20000)
    {
        // The active modal widget: the window shares the notices' name.
        m_driver.then([this](QWidget *dialog) {
            auto *frame = qobject_cast<kite_components::KiteShadowFrame *>(dialog);
            if (!frame || frame->GetName() != QLatin1String("Installer"))
                m_driver.fail(QStringLiteral("another dialog: ") + dialog->objectName());
            m_text = textOf(dialog) ? textOf(dialog)->GetText() : QString();
            m_runs = runsOf(dialog);
            m_html = textOf(dialog) ? textOf(dialog)->toHtml() : QString();
        });
        m_driver.click([answer](QWidget *dialog) { return answerButton(dialog, answer); });
        m_driver.start();
    }

    bool finished() const { return m_driver.finished(); }
    bool waitUntilAnswered()
    {
        (void)QTest::qWaitFor([this] { return m_driver.finished() || !m_driver.failure().isEmpty(); }, 30000);
        return finished();
    }
    QString failure() const { return m_driver.failure(); }
    QString text() const { return m_text; }
    QStringList runs() const { return m_runs; }
    QString html() const { return m_html; }

private:
    ModalDialogDriver m_driver;
    QString m_text;
    QStringList m_runs;
    QString m_html;
};

} // namespace installer_dialogs
