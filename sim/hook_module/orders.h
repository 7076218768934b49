// How a host drives the hook-module program: over its standard input and output, one answer for each order.
#pragma once

#include "sim/bytes.h"

#include <windows.h>

#include <optional>

namespace sim {

struct Order {
    enum class Kind : uint32_t {
        Post, // a frame with the report follows; answered by the seconds as a double, then a frame of Answers
        ReadSignals,
        ReadConfig,
        ReadConfig2,
        ReadDocument,
        ReadVerifiedDocument, // the same, but nothing unless it verifies as an Event2Config
        AddPipeInstance,      // answered by the error of making an instance of the library's pipe, kept until the end
    };

    Kind kind;
    uint32_t count;
};

// Which of the instance's two events are set.
struct HookSignals {
    bool start;
    bool stop;

    bool operator==(const HookSignals&) const = default;
};

// A frame is a 32-bit length and so many bytes.
inline void WriteFrame(HANDLE stream, const void* data, size_t size)
{
    Bytes frame = CopyOf(data, size);
    frame.insert(frame.begin(), sizeof(uint32_t), 0);
    Poke(frame, 0, static_cast<uint32_t>(size));
    DWORD written = 0;
    WriteFile(stream, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr);
}

// Nothing when the other side has gone.
inline std::optional<Bytes> ReadFrame(HANDLE stream)
{
    const auto read = [stream](DWORD size) -> std::optional<Bytes> {
        Bytes bytes(size);
        for (DWORD done = 0, step = 0; done < size; done += step) {
            if (!ReadFile(stream, &bytes[done], size - done, &step, nullptr)) {
                return std::nullopt;
            }
        }
        return bytes;
    };
    const std::optional<Bytes> length = read(sizeof(uint32_t));
    return length ? read(Peek<uint32_t>(*length, 0)) : std::nullopt;
}

} // namespace sim
