/*
 * Reads the variable once per process, then compares each point against it.
 */
#include "UpdateHalt.h"

#include <QByteArray>
#include <QtGlobal>

#include <csignal>

void haltForTests(const char *point)
{
    static const QByteArray wanted = qgetenv("VELDMARK_UPDATE_HALT");
    if (!wanted.isEmpty() && wanted == point)
        std::raise(SIGSTOP);
}
