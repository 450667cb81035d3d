// Prints this machine's facts, as the system information reads them, as one JSON object.
#include "commontool/CommonSDKTools.h"
#include "sys_info/CpuInfo.h"
#include "sys_info/GpuDriverChecker.h"
#include "sys_info/MemoryInfo.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// The processor's name appears twice, once from getCpuName() and once from the static information;
// the test checks the second. "usage" holds one object per entry that getCpuUsage() returns, with
// its index beside the percentage.
QJsonObject cpuFacts()
{
    const CpuInfo cpu;
    const CpuCoreInfo info = cpu.getCpuStaticInfo();
    QJsonArray usage;
    for (const CpuInfo::CpuUsage &one : cpu.getCpuUsage())
        usage.append(QJsonObject{{"index", one.processorIndex}, {"percent", one.usagePercent}});
    return {{"name", cpu.getCpuName()},
            {"staticName", info.processorName},
            {"mhz", info.currentMHz},
            {"physicalCores", info.physicalCores},
            {"logicalProcessors", info.logicalProcessors},
            {"microcode", cpu.getCpuMicrocode()},
            {"affected", cpu.IsAffectedCPU()},
            {"usage", usage}};
}

// Byte counts go in as double, which holds whole numbers exactly up to 2^53, so sizes up to 8 PiB
// lose nothing.
QJsonObject memoryFacts()
{
    const ProcessMemoryUsage process = getCurrentProcessMemoryUsage();
    const SystemMemoryUsage system = getSystemMemoryUsage();
    return {{"workingSet", double(process.workingSetBytes)},
            {"private", double(process.privateBytes)},
            {"peakWorkingSet", double(process.peakWorkingSetBytes)},
            {"total", double(system.totalBytes)},
            {"available", double(system.availableBytes)},
            {"used", double(system.usedBytes)},
            {"load", int(system.memoryLoadPercent)},
            {"ramGeneration", getDeviceRamGeneration()},
            {"ramFrequency", getDeviceRamFrequency()}};
}

QJsonObject networkFacts()
{
    // The refresh comes ahead of the getters, because this short run asks each of them once and
    // would not pick up a later one.
    CommonSDKTools::refreshAllMacAddressesCache();
    return {{"userip", CommonSDKTools::userip()},
            {"networkType", CommonSDKTools::collectNetworkPriority()},
            {"mac", CommonSDKTools::getMacAddress()},
            {"allMacs", CommonSDKTools::GetAllMacAddresses()}};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Has to come before the object below, which reads udid() while it is being built.
    CommonSDKTools::initUdid(QString());
    const QJsonObject facts{
        {"cpu", cpuFacts()},
        {"memory", memoryFacts()},
        {"network", networkFacts()},
        {"gpus", GpuDriverChecker::instance()->getAllGpusInfoList(true)},
        {"totalRamMB", double(CommonSDKTools::getTotalRamMB())},
        {"availableRamMB", double(CommonSDKTools::getAvailableRamMB())},
        {"osVersion", CommonSDKTools::osVersion()},
        {"platform", CommonSDKTools::platform()},
        {"cpuabi", CommonSDKTools::cpuabi()},
        {"region", CommonSDKTools::getRegionCode()},
        {"machineGuid", CommonSDKTools::machineGuid()},
        {"udid", CommonSDKTools::udid()},
        {"launchId", CommonSDKTools::launchId()},
    };
    // tst_machinefacts parses all of standard output as one JSON document, so nothing else may be
    // printed there. QJsonObject keeps its keys sorted, so they do not come out in the order
    // written above.
    std::fputs(QJsonDocument(facts).toJson(QJsonDocument::Indented).constData(), stdout);
    return 0;
}
