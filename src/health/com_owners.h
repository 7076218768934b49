// Owner types for what COM hands out.
#pragma once

#include "foundation/owners.h"

#include <objbase.h>
#include <oleauto.h>

namespace orvane {

namespace closers {
inline constexpr auto kInterface = [](IUnknown* object) { object->Release(); };
inline constexpr auto kBstr = [](BSTR text) { SysFreeString(text); };
} // namespace closers

template <typename Interface>
using ComPtr = Unique<Interface*, closers::kInterface>;

using UniqueBstr = Unique<BSTR, closers::kBstr>;

struct Variant : VARIANT {
    Variant() { VariantInit(this); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(this); }
};

} // namespace orvane
