// The table of volumes and their mount points, from which the driver forms drive-letter paths.
#pragma once

#include <orvane/base.h>

#include <span>

namespace orvane::utility {

struct VolumeEntry {
    wchar_t deviceName[MAX_PATH];
    wchar_t mountPoint[MAX_PATH]; // without its trailing backslash
};
ORVANE_ASSERT_SIZE(VolumeEntry, 1040);

constexpr uint32_t kVolumesUnknown = 0xFFFFFFFF;

// Fills as many entries as fit and returns the number of mounted hard-disk volumes, or kVolumesUnknown.
uint32_t _EnumVolumeDeviceNames(std::span<VolumeEntry> table);

// Nothing depends on its success.
void SendVolumeTable();

} // namespace orvane::utility
