#include "tests/support/sandbox.h"

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    return orvane::test::RunTests();
}
