#include "foundation/guard.h"

#include "tests/support/sandbox.h"

namespace orvane::test {
namespace {

using GuardTest = SandboxTest;

TEST_F(GuardTest, TellsWhatEndedTheBody)
{
    const FencedBuffer buffer(0);

    EXPECT_FALSE(Guarded([] {}));
    EXPECT_EQ(Guarded([&] { *static_cast<volatile char*>(buffer.Fence()) = 1; }).code, EXCEPTION_ACCESS_VIOLATION);
    EXPECT_EQ(Guarded([] { RaiseException(0xE0001234, 0, 0, nullptr); }).code, 0xE0001234);
}

TEST_F(GuardTest, AThrowRunsTheDestructorsOnItsWay)
{
    bool cleanedUp = false;
    const Fault fault = Guarded([&] {
        const ScopeExit cleanUp([&] { cleanedUp = true; });
        throw std::runtime_error("from the body");
    });

    EXPECT_EQ(fault.code, kCppExceptionCode);
    EXPECT_TRUE(cleanedUp);
}

TEST_F(GuardTest, ACopyStopsAtMemoryThatIsNotThere)
{
    FencedBuffer buffer(4);
    const void* source = buffer.Place("abc", 4);
    char copy[5];

    EXPECT_FALSE(GuardedCopy(copy, source, 4));
    EXPECT_STREQ(copy, "abc");
    EXPECT_TRUE(GuardedCopy(copy, source, 5));
    EXPECT_TRUE(GuardedCopy(copy, nullptr, 1));
}

} // namespace
} // namespace orvane::test
