#pragma once

#include <thread>

// Reads the installed fonts into Qt's font database on a thread of its own while the
// launcher's services start. The first text the GUI thread lays out would otherwise wait for
// fontconfig to load its configuration and for every installed face to be registered, tens of
// milliseconds with a few thousand faces. Qt guards its font database with a lock of its own:
// a GUI thread that needs fonts sooner waits for this reading instead of making a second one.
// Needs the application object; the destructor joins the thread and must run before it goes.
class FontDatabaseWarmUp
{
public:
    FontDatabaseWarmUp();
    ~FontDatabaseWarmUp();
    FontDatabaseWarmUp(const FontDatabaseWarmUp &) = delete;
    FontDatabaseWarmUp &operator=(const FontDatabaseWarmUp &) = delete;

    void finish();

private:
    std::thread m_thread;
};
