/* What every public header of Orvane starts from. All of them compile as C11 and as C++. */
#ifndef ORVANE_BASE_H
#define ORVANE_BASE_H

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#ifndef _WIN64
#error "Orvane is a 64-bit Windows library."
#endif

#ifdef __cplusplus
#define ORVANE_LINKAGE extern "C"
#define ORVANE_STATIC_ASSERT(condition) static_assert(condition, #condition)
#else
#define ORVANE_LINKAGE extern
#define ORVANE_STATIC_ASSERT(condition) _Static_assert(condition, #condition)
#endif

#ifdef ORVANE_IMPLEMENTATION
#define ORVANE_API ORVANE_LINKAGE
#else
#define ORVANE_API ORVANE_LINKAGE __declspec(dllimport)
#endif

/* Records that cross a boundary have a fixed layout, and the compiler is held to it. */
#define ORVANE_ASSERT_SIZE(type, size) ORVANE_STATIC_ASSERT(sizeof(type) == (size))
#define ORVANE_ASSERT_OFFSET(type, field, offset) ORVANE_STATIC_ASSERT(offsetof(type, field) == (offset))

#endif
