/*
 * Starts the program log as a single file under the shared logs root.
 */
#include "InstallerLogging.h"

#include "log/ProgramLogSetup.h"

void initInstallerLogging(const QString &language)
{
    program_log::start(program_log::logsRoot(), QString::fromLatin1(installer_logging::kLogKey),
                       LoggerSplitType::SplitSingleFile, language);
}
