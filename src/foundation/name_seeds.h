// The constants that the names of the shared objects are derived from. The driver and the hook modules must be built
// with the very same values, or they will look for the objects under other names. They are not secrets.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane::name_seeds {

// By ObjectKind.
inline constexpr std::string_view kKindStrings[] = {
    "ECEA0359E71157A919BC40DA7C10CF50", "71134B3DFB1968F761BC2F6ABE883F26", "B479BF938D5DC0A969F659677D386ABF",
    "DF947F3DEC28AB395B66E6AE16AABA34", "5CADB48B00355180BCC2A269D54D1C03",
};

// By index. The last five are the kind strings.
inline constexpr std::string_view kIndexStrings[] = {
    "2AD5AEFFC046549F162A1FC13D9EECC8",
    "314076FFE0B63BB27965590C95DCBE09",
    "213E05CB11A43A94DF44FD22228E9DA0",
    "F1F5889C94E97FC155235ACB985F9FD0",
    "F5C8961257EA2DA76D849FEAF9654AEE",
    kKindStrings[0],
    kKindStrings[1],
    kKindStrings[2],
    kKindStrings[3],
    kKindStrings[4],
};

// By ObjectKind: the seed when the installation date of Windows cannot be read.
inline constexpr uint32_t kFallbackSeeds[] = {0xCACCD9A9, 0xD5A7B649, 0xF93B6511, 0xC5DF81F9, 0x6F224C9D};

// The names when the derivation fails; the lists go by instance index.
inline constexpr const wchar_t* kFallbackPipeNames[] = {L"2df3834341fed72fda", L"c794b2955c71f98cd9",
                                                        L"350dd2169f979311f0"};
inline constexpr const wchar_t* kFallbackStartEventNames[] = {L"9351b3ee4cce2dc97a", L"10db98c7d58ccb083a",
                                                              L"ca91b22a2c8c3365eb"};
inline constexpr const wchar_t* kFallbackStopEventNames[] = {L"4021184cb31cac51b3", L"c9fbf913207dad6cba",
                                                             L"ad03ddd0369d0acf56"};
inline constexpr const wchar_t* kFallbackSectionName = L"17481537a23786e3cc";
inline constexpr const wchar_t* kFallbackSection2Name = L"66c04f3756edc2a66e";

// These stand before and behind the volume's serial number in the machine identifier.
inline constexpr char kMachineGuid1[] = "6FCE489E-4C52-433B-98DE-9F21822813CB";
inline constexpr char kMachineGuid2[] = "07B0CED4-FDF8-4172-806E-CF26478D835C";

} // namespace orvane::name_seeds
