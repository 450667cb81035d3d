#pragma once

#include "groundkit_global.h"

#include "sys_info/GpuInfo.h"

#include <QJsonArray>
#include <QList>
#include <QMutex>

#include <atomic>

// The machine's display adapters. The DRM cards under /sys/class/drm are the main source;
// when they give none, or the DRM class does not exist, the PCI display-class devices are
// listed instead. One load makes the checker ready for good.
class GROUNDKIT_EXPORT GpuDriverChecker
{
public:
    // The process's checker. Other instances (tests) start empty, not ready.
    static GpuDriverChecker *instance();

    GpuDriverChecker() = default;
    GpuDriverChecker(const GpuDriverChecker &) = delete;
    GpuDriverChecker &operator=(const GpuDriverChecker &) = delete;

    // Loads unless ready or another caller is loading (that caller does not wait).
    void init();
    QList<GpuInfo> getAllGpus(bool loadWhenEmpty);
    // [{"driver_desc", "driver_version", "provider_name"[, "device_date"]}, ...]
    QJsonArray getAllGpusInfoList(bool withDates);
    bool hasAvailableGpu();
    bool isReady() const;

private:
    void loadGpuInfo();
    bool queryGpuInfoViaDXGI(QList<GpuInfo> &list);

    mutable QMutex m_mutex;
    std::atomic_bool m_ready{false};
    std::atomic_bool m_loading{false};
    QList<GpuInfo> m_gpus;
};
