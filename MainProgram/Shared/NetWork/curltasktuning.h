#pragma once

#include <QtGlobal>

// Time limits of one small-file transfer. The defaults are the shipped ones; tests shorten
// them so that a stalled, slow or silent host is seen in a second or two instead of half a minute.
struct CurlTaskTuning
{
    qint64 stallMs = 30000;     // no new byte for this long ends the transfer
    long lowSpeedLimit = 10240; // bytes per second ...
    long lowSpeedTimeS = 30;    // ... below which for this long ends the transfer
    long connectTimeoutS = 15;  // the connection (TCP and TLS) of the transfer itself
};
