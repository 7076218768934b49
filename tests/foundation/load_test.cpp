#include "tests/support/library.h"

namespace orvane::test {
namespace {

using LoadTest = LibraryTest;

// In all heaps of the process: the C runtime has one of its own.
size_t CountHeapBlocks()
{
    HANDLE heaps[64];
    size_t blocks = 0;
    for (const HANDLE heap : std::span(heaps, GetProcessHeaps(64, heaps))) {
        HeapLock(heap);
        for (PROCESS_HEAP_ENTRY entry = {}; HeapWalk(heap, &entry);) {
            blocks += (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0;
        }
        HeapUnlock(heap);
    }
    return blocks;
}

// This sees what the watch of the fixture cannot: what is allocated while the library is being loaded.
TEST_F(LoadTest, RepeatedLoadingLeavesTheHeapsAndTheHandlesWhereTheyWere)
{
    const auto loadAndUnload = [dll = ShippingDll()](int times) {
        for (int count = 0; count < times; ++count) {
            ASSERT_TRUE(UniqueModule(LoadLibraryW(dll.c_str())));
            ASSERT_EQ(GetModuleHandleW(L"orvane.dll"), nullptr);
        }
    };

    // The system's libraries stay loaded, as in any real client; what they leave behind is not ours.
    std::vector<UniqueModule> system;
    for (const wchar_t* name : {L"crypt32.dll", L"ole32.dll", L"oleaut32.dll", L"shell32.dll", L"version.dll"}) {
        system.emplace_back(LoadLibraryW(name));
    }
    loadAndUnload(2);

    const size_t handles = CountHandles();
    const size_t blocks = CountHeapBlocks();
    loadAndUnload(20);
    EXPECT_EQ(CountHeapBlocks(), blocks);
    EXPECT_EQ(CountHandles(), handles);
}

} // namespace
} // namespace orvane::test
