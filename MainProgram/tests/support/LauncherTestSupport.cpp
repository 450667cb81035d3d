#include "LauncherTestSupport.h"
