/*
 * The argument area of an API report, EventReport.Api.Arguments, as a client finds it. ApiCode says which member
 * holds. Whatever the comments here do not name for a code is as the producer wrote it, and is no pointer to follow.
 *
 * Codes 1 and 37 have no arguments, and those of 0, 41, 43, 88, 91, 94, 95, 96 and above 100 are not interpreted.
 */
#ifndef ORVANE_API_ARGUMENTS_H
#define ORVANE_API_ARGUMENTS_H

#include <orvane/base.h>

#pragma pack(push, 4)

/* A text of the parameter list. Go by its size: nothing makes a producer end it with a zero. */
typedef struct ApiText {
    const wchar_t* pwszText;
    uint32_t ulSize; /* bytes, without the terminating zero */
} ApiText;
ORVANE_ASSERT_SIZE(ApiText, 12);

/* Both pointers are null for an absent array, whatever its count says. */
typedef struct ApiOffsetArray {
    uint32_t ulCount;
    uint32_t Reserved4;
    const void* const* ppEntries; /* each a reference, or null */
    const void* pData;            /* reference */
} ApiOffsetArray;
ORVANE_ASSERT_SIZE(ApiOffsetArray, 24);

/* ApiArguments.Code36.ulKind */
#define API_CODE36_KIND_DATA 1u
#define API_CODE36_KIND_ARRAY 6u

/*
 * A member is named after the lowest code that uses it. Its numbers, texts and bytes are decoded from the first entries
 * of the parameter list, in the order of the fields, unless a comment says otherwise.
 */
typedef union ApiArguments {
    uint8_t Bytes[88];

    /*
     * The elements that are references, or null:
     *
     *   ApiCode                               indexes
     *   8                                     4
     *   23                                    3, 8, 10
     *   24                                    4, 6, 8
     *   34, 56, 92                            0
     *   35, 42, 69 to 72, 75, 78 to 83, 97    1
     *   39, 66, 67, 87                        2
     *   40, 68                                3
     *   44 to 47, 49, 52, 61, 85, 90          0, 2
     *   48, 50, 51                            0, 2, 4
     *   53 to 55, 57 to 60                    0, 1, 2
     *   62, 63                                1, 3, 6, 8
     *   64, 65                                1, 3, 5, 7
     *   73, 74, 76, 77, 84, 86, 89            1, 3
     *   93                                    2, 3
     *   98                                    3, 6
     *   99                                    2, 4
     */
    const void* References[11];

    /* 2, 11, 12, 27 */
    struct {
        uint32_t ulNumber;
        uint32_t Reserved228;
        ApiText Text;
    } Code2;

    struct {
        uint64_t ullFirst;
        uint32_t ulSecond;
    } Code3;

    /*
     *              ullFirst        ullSecond       ulThird
     *   4          entry 1         entry 2         the low half of ullArgument0
     *   5, 6       ullArgument0    entry 2
     *   7, 8       entry 2         ullArgument0    entry 1
     *   14, 20     entry 1         entry 2
     *   29 to 32   entry 1         entry 2         entry 3
     */
    struct {
        uint64_t ullFirst;
        uint64_t ullSecond;
        uint32_t ulThird;
    } Code4;

    /* 9, 10, 15, 16, 17, 21, 25, 26, 28, 33 */
    struct {
        ApiText Text;
    } Code9;

    struct {
        uint32_t ulFirst;
        uint32_t ulSecond;
        ApiText Text;
    } Code13;

    struct {
        uint32_t ulNumber;
        uint32_t ulSize;
        const void* pBytes;
    } Code18;

    struct {
        uint32_t ulNumbers[4];
    } Code19;

    struct {
        ApiText First;
        uint32_t Reserved236;
        ApiText Second;
        uint32_t ulNumber;
    } Code22;

    /* Either text may be absent: null, with size 0. */
    struct {
        uint8_t Reserved224[8];
        ApiText First;
        uint8_t Reserved244[28];
        ApiText Second;
    } Code23;

    /* The next four take nothing from the parameter list. */
    struct {
        uint8_t Reserved224[16];
        uint32_t ulKind;
        uint32_t Reserved244;
        union {
            const void* pData;    /* API_CODE36_KIND_DATA: reference, or null */
            ApiOffsetArray Array; /* API_CODE36_KIND_ARRAY */
        };
    } Code36;

    struct {
        uint8_t Reserved224[16];
        ApiOffsetArray Array;
    } Code38;

    struct {
        uint32_t ulCount;
        uint32_t Reserved228;
        const void* const* ppEntries; /* each a reference, or null */
    } Code93;

    struct {
        uint8_t Reserved224[36];
        uint32_t ulCount;
        const void* const* ppEntries; /* each a reference, or null */
    } Code98;

    struct {
        uint8_t Reserved224[64];
        const void* pBytes;
        uint32_t ulSize;
    } Code100;
} ApiArguments;

#pragma pack(pop)

/* The area starts at byte 224 of the report. */
ORVANE_ASSERT_SIZE(ApiArguments, 88);
ORVANE_ASSERT_OFFSET(ApiArguments, Code2.Text, 232 - 224);
ORVANE_ASSERT_OFFSET(ApiArguments, Code3.ulSecond, 232 - 224);
ORVANE_ASSERT_OFFSET(ApiArguments, Code4.ulThird, 240 - 224);
ORVANE_ASSERT_OFFSET(ApiArguments, Code13.Text, 232 - 224);
ORVANE_ASSERT_OFFSET(ApiArguments, Code18.pBytes, 232 - 224);
ORVANE_ASSERT_OFFSET(ApiArguments, Code22.Second, 240 - 224);
ORVANE_ASSERT_OFFSET(ApiArguments, Code22.ulNumber, 252 - 224);
ORVANE_ASSERT_OFFSET(ApiArguments, Code23.First, 232 - 224);
ORVANE_ASSERT_OFFSET(ApiArguments, Code23.Second, 272 - 224);
ORVANE_ASSERT_OFFSET(ApiArguments, Code36.ulKind, 240 - 224);
ORVANE_ASSERT_OFFSET(ApiArguments, Code36.Array, 248 - 224);
ORVANE_ASSERT_OFFSET(ApiArguments, Code38.Array, 240 - 224);
ORVANE_ASSERT_OFFSET(ApiArguments, Code93.ppEntries, 232 - 224);
ORVANE_ASSERT_OFFSET(ApiArguments, Code98.ppEntries, 264 - 224);
ORVANE_ASSERT_OFFSET(ApiArguments, Code100.pBytes, 288 - 224);

#endif
