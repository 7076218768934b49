#include "driveraccess/utility/volume_table.h"

#include "driveraccess/utility/path_conversion.h"
#include "driveraccess/utility/request.h"

#include <algorithm>
#include <cwchar>
#include <optional>

namespace orvane::utility {
namespace {

constexpr auto kCloseVolumeSearch = [](HANDLE search) { FindVolumeClose(search); };
using UniqueVolumeSearch = Unique<HANDLE, kCloseVolumeSearch>;

// Reads mount points into one buffer, which grows as the volumes need it.
class MountPointReader {
public:
    explicit MountPointReader(VolumePathNamesFunction* query) : m_query(query) {}

    // Empty for a volume that is not mounted. It lasts until the next call.
    std::optional<std::wstring_view> First(const wchar_t* volume)
    {
        for (;;) {
            if (!m_buffer && !(m_buffer = AllocateArray<wchar_t>(m_capacity))) {
                return std::nullopt;
            }
            std::fill_n(m_buffer.get(), m_capacity, L'\0');
            DWORD needed = 0;
            if (m_query(volume, m_buffer.get(), m_capacity, &needed)) {
                return std::wstring_view(m_buffer.get(), wcsnlen(m_buffer.get(), m_capacity));
            }
            if (GetLastError() != ERROR_MORE_DATA || needed <= m_capacity) {
                return std::nullopt;
            }
            m_buffer.reset();
            m_capacity = needed;
        }
    }

private:
    VolumePathNamesFunction* const m_query;
    HeapPtr<wchar_t[]> m_buffer;
    DWORD m_capacity = 2048;
};

void Store(wchar_t (&field)[MAX_PATH], std::wstring_view text)
{
    field[text.copy(field, MAX_PATH - 1)] = L'\0';
}

// False for a volume that is not on a hard disk.
bool QueryHardDiskDevice(std::wstring_view volume, wchar_t (&device)[MAX_PATH])
{
    if (!volume.starts_with(kLongPathPrefix) || !volume.ends_with(L'\\')) {
        return false;
    }
    volume.remove_prefix(kLongPathPrefix.size());

    wchar_t name[MAX_PATH];
    Store(name, volume.substr(0, volume.size() - 1));
    if (QueryDosDeviceW(name, device, MAX_PATH) == 0) {
        return false;
    }
    device[MAX_PATH - 1] = L'\0';
    return StartsWithAsciiNoCase(device, L"\\Device\\HarddiskDmVolumes") ||
           StartsWithAsciiNoCase(device, L"\\Device\\HarddiskVolume");
}

} // namespace

uint32_t _EnumVolumeDeviceNames(std::span<VolumeEntry> table)
{
    VolumePathNamesFunction* const query = GetVolumePathNamesFunction();
    wchar_t volume[MAX_PATH] = {};
    const UniqueVolumeSearch search(query ? FindFirstVolumeW(volume, MAX_PATH) : nullptr);
    if (!search) {
        return kVolumesUnknown;
    }

    MountPointReader mountPoints(query);
    uint32_t count = 0;
    do {
        wchar_t device[MAX_PATH];
        if (!QueryHardDiskDevice(volume, device)) {
            continue;
        }
        const std::optional<std::wstring_view> mountPoint = mountPoints.First(volume);
        if (!mountPoint || mountPoint->size() > MAX_PATH) {
            return kVolumesUnknown;
        }
        if (mountPoint->empty()) {
            continue;
        }
        if (count < table.size()) {
            Store(table[count].deviceName, device);
            Store(table[count].mountPoint, mountPoint->substr(0, mountPoint->size() - 1));
        }
        ++count;
    } while (FindNextVolumeW(search.Get(), volume, MAX_PATH));
    return count;
}

void SendVolumeTable()
{
    const uint32_t capacity = _EnumVolumeDeviceNames({});
    if (capacity == 0 || capacity == kVolumesUnknown) {
        return;
    }
    const auto table = AllocateArray<VolumeEntry>(capacity);
    const uint32_t count = table ? _EnumVolumeDeviceNames({table.get(), capacity}) : 0;
    if (count == 0 || count == kVolumesUnknown) {
        return;
    }

    // A volume that has appeared since the counting has no entry.
    const auto length = static_cast<uint32_t>(std::min(count, capacity) * sizeof(VolumeEntry));
    QNSAL_GENERAL_REQUEST request = {.Code = GeneralCode::SetVolumeTable, .Length = length, .Buffer = table.get()};
    Report(Perform(request));
}

} // namespace orvane::utility
