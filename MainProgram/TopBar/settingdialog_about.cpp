// The settings dialog's About page.
#include "TopBar/settingdialog.h"

#include "KiteScrollArea.h"

using kite_components::KiteScrollArea;

// Not built yet: the tab keeps its placeholder.
KiteScrollArea *NxSDKSettingDialog::aboutWidget()
{
    return nullptr;
}

void NxSDKSettingDialog::applyUploadLogState(int)
{
}
