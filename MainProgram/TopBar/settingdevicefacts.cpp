/*
 * Gathers the processor, graphics, memory and launch facts into one struct; nothing is kept here
 * between calls, so each read() asks its sources again.
 */
#include "TopBar/settingdevicefacts.h"

#include "NxSDKTools/NxSDKToolsSystem.h"
#include "commontool/CommonSDKTools.h"
#include "sys_info/CpuInfo.h"
#include "sys_info/GpuDriverChecker.h"

SettingDeviceFacts SettingDeviceFacts::read()
{
    SettingDeviceFacts facts;
    facts.cpuName = CpuInfo().getCpuStaticInfo().processorName;
    for (const GpuInfo &gpu : GpuDriverChecker::instance()->getAllGpus(false))
        facts.gpuNames.append(gpu.name);
    facts.memoryText = NxSDKTools::totalMemoryText();
    facts.launchId = CommonSDKTools::launchId();
    return facts;
}
