// Owner types for system resources and heap blocks. Giving a resource back never changes the thread's last error.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <utility>

namespace orvane {

// Puts the thread's last error back when the scope ends.
class LastErrorKeeper {
public:
    LastErrorKeeper() = default;
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;
    ~LastErrorKeeper() { SetLastError(m_error); }

private:
    const DWORD m_error = GetLastError();
};

// Owns a handle or pointer that Close gives back. Both of the system's ways to say "none", null and all bits set, are
// held as null.
template <typename T, auto Close>
class Unique {
public:
    constexpr Unique() = default;
    explicit Unique(T value) { Reset(value); }
    Unique(Unique&& other) noexcept : m_value(other.Release()) {}
    Unique& operator=(Unique&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }
    ~Unique() { Reset(); }

    explicit operator bool() const { return m_value != nullptr; }
    [[nodiscard]] T Get() const { return m_value; }
    T operator->() const { return m_value; }
    [[nodiscard]] T Release() { return std::exchange(m_value, nullptr); }

    // For a function that hands the resource out through a pointer.
    [[nodiscard]] T* Put()
    {
        Reset();
        return &m_value;
    }

    void Reset(T value = nullptr)
    {
        if (const T old = std::exchange(m_value, value == INVALID_HANDLE_VALUE ? nullptr : value)) {
            const LastErrorKeeper keeper;
            Close(old);
        }
    }

private:
    T m_value = nullptr;
};

// Imported functions have no constant address, hence the lambdas.
namespace closers {
inline constexpr auto kHandle = [](HANDLE handle) { CloseHandle(handle); };
inline constexpr auto kKey = [](HKEY key) { RegCloseKey(key); };
inline constexpr auto kModule = [](HMODULE module) { FreeLibrary(module); };
inline constexpr auto kView = [](void* view) { UnmapViewOfFile(view); };
inline constexpr auto kLocal = [](void* block) { LocalFree(block); };
inline constexpr auto kFile = [](FILE* file) { std::fclose(file); };
} // namespace closers

using UniqueHandle = Unique<HANDLE, closers::kHandle>;
using UniqueKey = Unique<HKEY, closers::kKey>;
using UniqueModule = Unique<HMODULE, closers::kModule>;
using UniqueView = Unique<void*, closers::kView>;
using UniqueLocal = Unique<void*, closers::kLocal>;
using UniqueFile = Unique<FILE*, closers::kFile>;

struct HeapDeleter {
    void operator()(void* block) const
    {
        const LastErrorKeeper keeper;
        std::free(block);
    }
};

// Owns a block that came from malloc.
template <typename T>
using HeapPtr = std::unique_ptr<T, HeapDeleter>;

// A zeroed array, or null: for the places where running out of memory has an answer of its own.
template <typename T>
[[nodiscard]] HeapPtr<T[]> AllocateArray(size_t count)
{
    static_assert(std::is_trivially_destructible_v<T>);
    return HeapPtr<T[]>(static_cast<T*>(std::calloc(count != 0 ? count : 1, sizeof(T))));
}

// Runs a function when the scope ends, unless dismissed.
template <typename Function>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(Function function) : m_function(std::move(function)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit()
    {
        if (m_armed) {
            const LastErrorKeeper keeper;
            m_function();
        }
    }

    void Dismiss() { m_armed = false; }

private:
    Function m_function;
    bool m_armed = true;
};

// Looks an export up and gives it the type of the pointer that receives it.
template <typename Function>
bool BindFunction(HMODULE module, const char* name, Function*& function)
{
    function = module ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
    return function != nullptr;
}

} // namespace orvane
