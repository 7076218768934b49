#include "tdt/command_interface.h"

#include "foundation/log.h"
#include "tdt/wrapper_impl.h"

namespace orvane {
namespace {

// The module declares its entry point with types of its own.
[[clang::no_sanitize("function")]] TDTResult CallModule(TDTEntryPoint entry, TDTCommand command, TDTInput input,
                                                        uint8_t* output, size_t* outputSize)
{
    return entry(static_cast<uint32_t>(command), input.data(), input.size(), output, outputSize);
}

TDTResult _InvokeTDTCommand(TDTEntryPoint entry, TDTCommand command, TDTInput input, uint8_t* output,
                            size_t* outputSize)
{
    TDTResult result = TDT_RESULT_SUCCESS;
    const Fault fault = Guarded([&] { result = CallModule(entry, command, input, output, outputSize); });
    return fault ? TDT_RESULT_EXCEPTION : result;
}

TDTResult InvokeWithReply(const wchar_t* function, TDTEntryPoint entry, TDTCommand command, TDTInput input,
                          TDTReply& reply)
{
    size_t size = kTdtBufferSize;
    reply.assign(size, 0);
    const TDTResult result = _InvokeTDTCommand(entry, command, input, reply.data(), &size);
    if (result != TDT_RESULT_BUFFER_TOO_SMALL || size >= FLATBUFFERS_MAX_BUFFER_SIZE) {
        return result;
    }

    reply.resize(size);
    Log(kLogDebug, function, L"Out size not enougth: resize to %d", static_cast<int>(size));
    return _InvokeTDTCommand(entry, command, input, reply.data(), &size);
}

} // namespace

TDTResult CTDTWrapperImpl::Send(const wchar_t* function, TDTCommand command, TDTInput input, TDTReply* reply)
{
    Log(kLogDebug, function, L">>> QnTDTCommandInterface(0x%x)", command);

    TDTResult result = TDT_RESULT_NOT_AVAILABLE;
    if (const CommandReference reference(*this); !reference) {
        // Of the four routines, the plain query alone leaves without its closing line.
        if (reply && input.empty()) {
            return result;
        }
    } else if (const TDTEntryPoint entry = m_pfnCommand; !entry) {
        result = TDT_RESULT_NO_ENTRY;
    } else if (reply) {
        CatchAll([&] { result = InvokeWithReply(function, entry, command, input, *reply); });
    } else {
        result = _InvokeTDTCommand(entry, command, input, nullptr, nullptr);
    }

    Log(kLogDebug, function, L"<<< return 0x%x", result);
    return result;
}

TDTResult CTDTWrapperImpl::__QueryQNTDTWithAutoOutBuffer(TDTCommand command, TDTReply& reply)
{
    return Send(L"CTDTWrapperImpl::__QueryQNTDTWithAutoOutBuffer", command, {}, &reply);
}

TDTResult CTDTWrapperImpl::__SetQNTDT(TDTCommand command, TDTInput input, TDTReply& reply)
{
    return Send(L"CTDTWrapperImpl::__SetQNTDT", command, input, &reply);
}

TDTResult CTDTWrapperImpl::__SetQNTDTWithoutInOut(TDTCommand command)
{
    return Send(L"CTDTWrapperImpl::__SetQNTDTWithoutInOut", command, {}, nullptr);
}

TDTResult CTDTWrapperImpl::__SetQNTDTWithoutOutput(TDTCommand command, TDTInput input)
{
    return Send(L"CTDTWrapperImpl::__SetQNTDTWithoutOutput", command, input, nullptr);
}

} // namespace orvane
