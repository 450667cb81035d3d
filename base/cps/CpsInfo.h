#pragma once

#include <QString>

// The channel an installation came from, with the program version it was recorded by.
struct CpsInfo
{
    QString version;      // program version that wrote the record
    QString platform;     // channel ("official" when taken from the executable's resource)
    QString sub_platform; // sub-channel; a record without one counts as absent
    QString track_id;     // tracking id
};
