#pragma once

#include "groundkit_global.h"

#include "sys_info/GpuInfo.h"

#include <QJsonArray>
#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <thread>

// The machine's display adapters. The DRM cards under /sys/class/drm are the main source;
// when they give none, or the DRM class does not exist, the PCI display-class devices are
// listed instead. One load makes the checker ready for good.
class GROUNDKIT_EXPORT GpuDriverChecker
{
public:
    // The process's checker. Other instances (tests) start empty, not ready.
    static GpuDriverChecker *instance();

    GpuDriverChecker() = default;
    ~GpuDriverChecker();
    GpuDriverChecker(const GpuDriverChecker &) = delete;
    GpuDriverChecker &operator=(const GpuDriverChecker &) = delete;

    // Loads unless ready or another caller is loading (that caller does not wait).
    void init();
    // The same load on a thread of its own; returns at once. The window starts it so that
    // reading sysfs and the PCI id database never holds up its first frame.
    void initInBackground();
    // The calls that load first (the flag set, or the list not ready) wait for a load that
    // another thread is running, so that they never answer with its half-known list.
    QList<GpuInfo> getAllGpus(bool loadWhenEmpty);
    // [{"driver_desc", "driver_version", "provider_name"[, "device_date"]}, ...]
    QJsonArray getAllGpusInfoList(bool withDates);
    bool hasAvailableGpu();
    bool isReady() const;

private:
    // init, then the end of a load another caller runs.
    void initAndWait();
    void loadGpuInfo();
    bool queryGpuInfoViaDXGI(QList<GpuInfo> &list);

    mutable QMutex m_mutex;
    std::atomic_bool m_ready{false};
    std::atomic_bool m_loading{false};
    QList<GpuInfo> m_gpus;
    QMutex m_loadMutex;
    QWaitCondition m_loadEnded;
    std::thread m_loader;
};
