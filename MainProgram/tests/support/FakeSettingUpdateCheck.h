#pragma once

#include "TopBar/settingupdatecheck.h"

// The launcher update checker as the settings dialog sees it: counts the checks asked for;
// the test sends the answer itself.
class FakeSettingUpdateCheck : public SettingUpdateCheck
{
    Q_OBJECT

public:
    void manualCheck() override { ++manualChecks; }

    int manualChecks = 0;
};
