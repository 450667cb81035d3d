#include "contentstartup.h"

#include "contenttemplateloader.h"
#include "launcherconfig.h"

namespace ContentStartup {

void loadLauncherConfig()
{
    // Without it the template store refuses to synthesise and says so; start-up goes on.
    LauncherConfig::instance().loadFromQrc(QString());
}

void ensureContentTemplate()
{
    ContentTemplateLoader::ensureTemplate();
}

} // namespace ContentStartup
