#include "foundation/list.h"

#include "foundation/module_config.h"
#include "sim/redirect.h"
#include "tests/support/sandbox.h"

namespace orvane::test {
namespace {

using namespace std::literals;
using testing::ElementsAre;

using ListTest = SandboxTest;

void* NewElement(CList& list, uint64_t value)
{
    void* element = list.AllocNode();
    sim::Poke(element, 0, value);
    return element;
}

std::vector<uint64_t> ValuesOf(CList& list)
{
    std::vector<uint64_t> values;
    for (void* element = list.GetHead(); element; element = list.GetNext(element)) {
        values.push_back(sim::Peek<uint64_t>(element, 0));
    }
    return values;
}

std::wstring MultiStringOf(const CStrList& list)
{
    uint32_t size = 0;
    list.ToMultiString(nullptr, &size);
    std::wstring text(size, L'#');
    EXPECT_TRUE(list.ToMultiString(text.data(), &size));
    return text;
}

TEST_F(ListTest, EveryWayInAndOutKeepsTheOrderAndTheCount)
{
    CLockList list(8);
    list.AddItem(4, false);
    void* four = list.GetHead();
    list.AddItem(2, true);
    list.InsertBefore(four, NewElement(list, 3));
    list.InsertAfter(four, NewElement(list, 5));
    list.InsertBefore(nullptr, NewElement(list, 1));
    list.InsertAfter(nullptr, NewElement(list, 6));
    list.InsertNode(NewElement(list, 7), false);
    list.InsertAfter(four, nullptr);
    EXPECT_THAT(ValuesOf(list), ElementsAre(1, 2, 3, 4, 5, 6, 7));
    EXPECT_EQ(list.GetCount(), 7u);

    EXPECT_TRUE(list.Contains(four));
    EXPECT_TRUE(list.Unlink(four));
    EXPECT_FALSE(list.Contains(four));
    EXPECT_FALSE(list.Unlink(nullptr));
    for (void* element : {four, list.RemoveHead(), list.RemoveTail()}) {
        list.FreeNode(element);
    }
    EXPECT_THAT(ValuesOf(list), ElementsAre(2, 3, 5, 6));
    EXPECT_EQ(list.GetCount(), 4u);

    list.RemoveAll();
    EXPECT_EQ(list.RemoveHead(), nullptr);
    EXPECT_EQ(list.RemoveTail(), nullptr);
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(ListTest, AFullListFreesWhatIsInserted)
{
    struct CountingList : CLockList {
        CountingList() : CLockList(8, 1) {}
        void FreeNode(void* element) override
        {
            ++freed;
            CLockList::FreeNode(element);
        }
        int freed = 0;
    } list;

    EXPECT_TRUE(list.AddItem(1, false));
    EXPECT_FALSE(list.AddItem(2, false));
    list.InsertNode(NewElement(list, 3), true);
    list.InsertAfter(list.GetHead(), NewElement(list, 4));
    list.InsertBefore(list.GetHead(), NewElement(list, 5));

    EXPECT_THAT(ValuesOf(list), ElementsAre(1));
    EXPECT_EQ(list.freed, 3);
}

TEST_F(ListTest, NoOtherThreadCanSeeAnElementCountedButNotYetLinked)
{
    CLockList list(8);
    list.AddItem(0, false);
    void* anchor = list.GetHead();

    // Whenever the lock is given up, this looks at the list as the next thread to take it would.
    const HMODULE module = GetModuleHandleW(nullptr);
    int depth = 0;
    std::vector<bool> consistent;
    const SIM_REDIRECT(EnterCriticalSection) enter(module, [&](CRITICAL_SECTION* section) {
        enter.Next(section);
        ++depth;
    });
    const SIM_REDIRECT(LeaveCriticalSection) leave(module, [&](CRITICAL_SECTION* section) {
        if (depth == 1) {
            consistent.push_back(ValuesOf(list).size() == list.GetCount());
        }
        --depth;
        leave.Next(section);
    });

    consistent.clear();
    list.InsertAfter(anchor, NewElement(list, 1));
    list.InsertBefore(anchor, NewElement(list, 2));
    list.InsertNode(NewElement(list, 3), true);
    list.FreeNode(list.RemoveTail());
    const std::vector<bool> seen = consistent;
    EXPECT_THAT(seen, ElementsAre(true, true, true, true));
}

TEST_F(ListTest, StringsAreKeptOnceWhateverTheirCase)
{
    CStrList list;
    for (const wchar_t* text : {L"\u00c4BC", L"\u00e4bc", L"\u00e4b"}) {
        EXPECT_TRUE(list.AddString(text));
    }
    EXPECT_FALSE(list.AddString(std::wstring(32767, L'x')));
    EXPECT_EQ(MultiStringOf(list), L"\u00c4BC\0\u00e4b\0\0"s);

    const std::wstring longest(32766, L'x');
    EXPECT_TRUE(list.AddString(longest));
    EXPECT_EQ(list.FindString(longest)->capacityBytes, 65534);
}

TEST_F(ListTest, AMultiStringIsWrittenOnlyWhereItFits)
{
    CStrList list;
    EXPECT_EQ(MultiStringOf(list), L"\0\0"s);

    list.AddString(L"ab");
    const FencedBuffer buffer(8);
    for (const uint32_t capacity : {0, 1, 3, 4}) {
        uint32_t size = capacity;
        EXPECT_EQ(list.ToMultiString(static_cast<wchar_t*>(buffer.Fence()) - capacity, &size), capacity == 4);
        EXPECT_EQ(size, 4u);
    }
}

TEST_F(ListTest, ExtensionsMatchByTheirWildcards)
{
    const struct {
        const wchar_t* pattern;
        const wchar_t* text;
        bool withWildcards;
        bool without;
    } cases[] = {
        {L"DOCX", L"docx", true, true},  {L"do*", L"docx", true, false},  {L"do*", L"do", true, false},
        {L"d*zz", L"docx", true, false}, {L"d?cx", L"docx", true, false}, {L"doc?", L"doc", false, false},
        {L"doc", L"docx", false, false}, {L"docx", L"doc", false, false}, {L"x*", L"docx", false, false},
        {L"", L"docx", false, false},
    };
    for (const auto& [pattern, text, withWildcards, without] : cases) {
        for (const bool wildcards : {true, false}) {
            CFileExtension list(false, wildcards);
            list.AddExtension(pattern);
            EXPECT_EQ(list.Match(text) != nullptr, wildcards ? withWildcards : without) << pattern << " " << text;
        }
    }
}

TEST_F(ListTest, ReplacingExtensionsClearsOneMarkerAndKeepsTheOther)
{
    CModuleFileExtConfig item(1);
    EXPECT_TRUE(_SetModuleConfigFileExtList(item, L"*.x\0\"\"\0do*\0docx\0exe\0", 0xFFFFFFFF));
    EXPECT_EQ(MultiStringOf(item.extensions), L"exe\0do*\0\0"s);
    EXPECT_TRUE(item.extensions.HasAllExtensions());

    EXPECT_TRUE(_SetModuleConfigFileExtList(item, L"", 0xFFFFFFFF));
    EXPECT_TRUE(item.extensions.IsEmpty());
    EXPECT_FALSE(item.extensions.HasAllExtensions());
    EXPECT_TRUE(item.extensions.HasNoExtension());
}

TEST_F(ListTest, AMultiStringIsReadNoFurtherThanItsLength)
{
    FencedBuffer buffer(16);
    const auto* text = static_cast<const wchar_t*>(buffer.Place(L"ab\0cd", 10));
    CModuleMultiStringConfig strings(1);
    CModuleFileExtConfig extensions(2);

    EXPECT_TRUE(_SetModuleConfigMultiString(strings, text, 5));
    EXPECT_TRUE(_SetModuleConfigFileExtList(extensions, text, 5));
    EXPECT_EQ(MultiStringOf(strings.strings), L"ab\0\0"s);
    EXPECT_EQ(MultiStringOf(extensions.extensions), L"ab\0\0"s);
}

TEST_F(ListTest, AnAccessorLeavesAnItemOfAnotherKindAlone)
{
    CModuleFlagConfig flag(1, 7);
    CModuleMultiStringConfig strings(2);
    CModuleBufferConfig buffer(3);
    wchar_t text[8] = L"same";
    uint32_t size = 8;

    for (CModuleConfig* other : std::initializer_list<CModuleConfig*>{&flag, &strings}) {
        EXPECT_FALSE(_SetModuleConfigData(*other, "ab", 2));
        EXPECT_FALSE(_SetModuleConfigString(*other, L"ab"));
        EXPECT_FALSE(_GetModuleConfigData(*other, text, &size));
        EXPECT_FALSE(_GetModuleConfigString(*other, text, &size));
    }
    EXPECT_FALSE(_SetModuleConfigMultiString(buffer, L"ab\0", 4));
    EXPECT_FALSE(_SetModuleConfigFileExtList(strings, L"ab\0", 4));
    EXPECT_FALSE(_GetModuleConfigStringList(buffer, text, &size));

    EXPECT_EQ(flag.value, 7u);
    EXPECT_TRUE(strings.strings.IsEmpty());
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_STREQ(text, L"same");
    EXPECT_EQ(size, 8u);
}

TEST_F(ListTest, AConfigurationListFindsTheFirstItemAndDeletesEachOnce)
{
    struct Item : CModuleConfig {
        Item(uint32_t configId, int& counter) : CModuleConfig(configId), deleted(counter) {}
        ~Item() override { ++deleted; }
        int& deleted;
    };
    int deleted[3] = {};
    {
        CModuleConfigList list;
        for (const uint32_t index : {0, 1, 2}) {
            EXPECT_TRUE(_AddModuleConfigItem(list, std::make_unique<Item>(index % 2, deleted[index])));
        }
        EXPECT_EQ(&static_cast<Item*>(_FindModuleConfigItem(list, 0))->deleted, &deleted[0]);
        EXPECT_EQ(_FindModuleConfigItem(list, 2), nullptr);
    }
    EXPECT_THAT(deleted, ElementsAre(1, 1, 1));
}

} // namespace
} // namespace orvane::test
