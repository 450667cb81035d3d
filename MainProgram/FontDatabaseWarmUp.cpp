#include "FontDatabaseWarmUp.h"

#include <QFontDatabase>
#include <QGuiApplication>

FontDatabaseWarmUp::FontDatabaseWarmUp()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    // Any query fills the whole database; the answer itself is not needed.
    m_thread = std::thread([] { QFontDatabase::families(); });
}

FontDatabaseWarmUp::~FontDatabaseWarmUp()
{
    finish();
}

void FontDatabaseWarmUp::finish()
{
    if (m_thread.joinable())
        m_thread.join();
}
