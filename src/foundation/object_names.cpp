#include "foundation/object_names.h"

#include "foundation/checksum.h"
#include "foundation/log.h"
#include "foundation/name_seeds.h"
#include "foundation/registry_key.h"
#include "foundation/text.h"

#include <algorithm>
#include <atomic>
#include <cwchar>

namespace orvane {
namespace {

constexpr size_t kDerivedChars = 20;
constexpr size_t kMinDerivedChars = 10;
constexpr size_t kCrcChars = 8;
constexpr wchar_t kPipePrefix[] = L"\\\\.\\pipe\\";
constexpr wchar_t kGlobalPrefix[] = L"Global\\";

// Each keeps its first seed, so that a process's names never change.
using SeedCache = std::atomic<uint32_t>;
SeedCache g_firstSeed;
SeedCache g_secondSeed;

struct NameRecipe {
    const wchar_t* prefix;
    SeedCache& seed;
    ObjectKind kind;
    int index;
    std::span<const wchar_t* const> fallbacks; // by index, or one for all
    uint32_t extras[3];
};

uint32_t SeedFor(SeedCache& cache, size_t kind)
{
    if (cache == 0) {
        cache = InstallDate().value_or(name_seeds::kFallbackSeeds[kind]);
    }
    return cache;
}

bool MakeName(std::span<wchar_t> out, const NameRecipe& recipe, const wchar_t* function, const wchar_t* logFormat)
{
    const auto kind = static_cast<size_t>(recipe.kind);
    const auto index = static_cast<size_t>(recipe.index);
    if (out.size() < std::wcslen(recipe.prefix) + kDerivedChars || index >= std::size(name_seeds::kIndexStrings)) {
        return false;
    }

    wchar_t derived[kDerivedChars] = {};
    const bool isDerived = _GenerateObjectNameEx(SeedFor(recipe.seed, kind), name_seeds::kKindStrings[kind],
                                                 name_seeds::kIndexStrings[index], derived, recipe.extras[0],
                                                 recipe.extras[1], recipe.extras[2]);
    FormatWide(out, L"%s%s", recipe.prefix, isDerived ? derived : recipe.fallbacks[index % recipe.fallbacks.size()]);
    Log(kLogDebug, function, logFormat, out.data());
    return true;
}

std::optional<DWORD> WindowsVolumeSerial()
{
    wchar_t path[MAX_PATH] = {};
    if (GetWindowsDirectoryW(path, MAX_PATH) == 0 || path[1] != L':') {
        return std::nullopt;
    }
    const wchar_t root[] = {path[0], L':', L'\\', L'\0'};
    DWORD serial = 0;
    return GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) ? std::optional(serial)
                                                                                          : std::nullopt;
}

} // namespace

std::optional<uint32_t> InstallDate()
{
    return RegistryKey::Open(HKEY_LOCAL_MACHINE, kWindowsVersionKey, KEY_READ | KEY_WOW64_64KEY)
        .ReadDword(L"InstallDate");
}

bool _CalculateObjectBaseName(uint32_t seed, std::string_view kindString, std::string_view indexString,
                              std::span<wchar_t> out)
{
    constexpr size_t kMaxInputBytes = 256;
    if (out.size() < kMinDerivedChars || kindString.size() + sizeof(seed) + indexString.size() > kMaxInputBytes) {
        return false;
    }

    // The input is the kind string, the seed and the index string; the name's tail leaves the index string out.
    const uint32_t tail = Crc32Update(&seed, Crc32Update(kindString.data(), seed, kindString.size()), sizeof(seed));
    const uint32_t head = Crc32Update(indexString.data(), tail, indexString.size());
    return _HexEncode(true, &head, sizeof(head), out) && _HexEncode(true, &tail, tail & 3, out.subspan(kCrcChars));
}

bool _GenerateObjectNameEx(uint32_t seed, std::string_view kindString, std::string_view indexString,
                           std::span<wchar_t> out, uint32_t extra1, uint32_t extra2, uint32_t extra3)
{
    if (!_CalculateObjectBaseName(seed, kindString, indexString, out)) {
        Log(kLogError, L"_GenerateObjectNameEx", L"Calc share memory name fail\n");
        return false;
    }
    if (extra1 == 0) {
        return true;
    }

    wchar_t numbered[64];
    const int length = FormatWide(numbered, L"%s_%d_%d_%d", out.data(), extra1, extra2, extra3);
    const uint32_t crc = Crc32Update(numbered, seed, length * sizeof(wchar_t));
    return _HexEncode(true, &crc, sizeof(crc), out);
}

bool CalculatePipeNameEx(std::span<wchar_t> out, int index)
{
    return MakeName(out, {kPipePrefix, g_firstSeed, ObjectKind::Pipe, index, name_seeds::kFallbackPipeNames},
                    L"CalculatePipeNameEx", L"name: %s");
}

bool CalculateUMHCFGSharedMemNameEx(std::span<wchar_t> out, int index)
{
    return MakeName(
        out, {kGlobalPrefix, g_firstSeed, ObjectKind::ConfigSection, index, {&name_seeds::kFallbackSectionName, 1}},
        L"CalculateUMHCFGSharedMemNameEx", L"name: %s");
}

bool CalculateUMHCFGSharedMemNameEx2(std::span<wchar_t> out, ObjectKind kind, int index, uint32_t extra1,
                                     uint32_t extra2, uint32_t extra3)
{
    return MakeName(
        out,
        {kGlobalPrefix, g_secondSeed, kind, index, {&name_seeds::kFallbackSection2Name, 1}, {extra1, extra2, extra3}},
        L"CalculateUMHCFGSharedMemNameEx2", L"name: %s");
}

bool CalculateUMHEventNamesEx(std::span<wchar_t> startOut, std::span<wchar_t> stopOut, int index)
{
    constexpr auto kName = L"CalculateUMHEventNamesEx";
    return MakeName(startOut,
                    {kGlobalPrefix, g_firstSeed, ObjectKind::StartEvent, index, name_seeds::kFallbackStartEventNames},
                    kName, L"start event name: %s") &&
           MakeName(stopOut,
                    {kGlobalPrefix, g_firstSeed, ObjectKind::StopEvent, index, name_seeds::kFallbackStopEventNames},
                    kName, L"stop event name: %s");
}

bool _BuildMachineNameSuffix(std::span<wchar_t> out)
{
    static constexpr wchar_t kFixedName[] = L"\\QnUserCommnunicationPort";

    std::ranges::fill(out, L'\0');
    if (out.size() < kMinDerivedChars) {
        return false;
    }

    const std::optional<DWORD> serial = WindowsVolumeSerial();
    if (!serial) {
        return out.size() >= std::size(kFixedName) && FormatWide(out, L"%s", kFixedName) >= 0;
    }

    // Each GUID goes in with its NUL.
    uint32_t crc = Crc32Update(name_seeds::kMachineGuid1, *serial, sizeof(name_seeds::kMachineGuid1));
    crc = Crc32Update(&*serial, crc, sizeof(*serial));
    crc = Crc32Update(name_seeds::kMachineGuid2, crc, sizeof(name_seeds::kMachineGuid2));

    out[0] = L'\\';
    return _HexEncode(true, &crc, sizeof(crc), out.subspan(1));
}

} // namespace orvane
