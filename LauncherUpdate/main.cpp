#include "UpdaterStartup.h"

int main(int argc, char *argv[])
{
    return runUpdater(argc, argv, {});
}
