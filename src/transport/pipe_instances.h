// The instances of the pipe on which hook modules announce their events, and the completion port that serves them. An
// instance takes one request for each connection, and is then offered again.
//
// How an instance is recycled. All of it happens on the server's thread, except Close.
// - Open, at the start, makes every instance and offers each: connecting. The first refuses a name that is taken, and
//   another process's instance that leaves the pipe full short of its limit refuses the start.
// - The connection's packet starts the read of the request: reading, timed from then on. The request's packet hands it
//   to the handler; after that, or for a request that is not taken, the instance is disconnected and offered again on
//   the same handle: connecting. A request that the handler cannot take starts the drop reply: writing, and its packet
//   offers the instance again.
// - A read or write that fails, as any client's leaving makes it, also offers the instance again on the same handle.
// - The recycle pass, after 3 s without a packet and every 3 s on a busy server, cancels a read or write that has run
//   for more than 3 s; the cancelled transfer's packet offers the instance again.
// - An instance that cannot be offered again, or whose connection fails, is closed: broken. Only then is it made anew,
//   with the same limit and never as a first instance: at once when its read failed, else by the next recycle pass
//   once its last packet has come. While it is closed, the pipe has room for one instance of another process's making.
// - Once the server stops serving, Drain takes what is queued without offering any instance again, and Close, on the
//   stopping thread, closes every instance and waits for the packets still due.
#pragma once

#include "foundation/lock.h"
#include "foundation/object_names.h"
#include "foundation/shared_object.h"
#include "transport/hook_messages.h"

#include <ctime>

namespace orvane {

// The log name of the server's thread, part of whose work is done here.
inline constexpr wchar_t kPipeServerThreadName[] = L"_UmCommSharedMemServerThread()";

// ERROR_ERRORS_ENCOUNTERED, which the toolchain's headers lack.
constexpr DWORD kErrorsEncountered = 774;

// An instance has at most one operation under way, and starts the next only when that one's packet has been taken from
// the port. So no packet can be mistaken for a later connection's, and no OVERLAPPED is reused while the system has it.
//
// PostShutdown and Close are for the thread that stops the server; all else is for the server's thread.
class PipeInstances {
public:
    // False asks for the drop reply.
    using RequestHandler = bool (*)(const PipeEventRequest& request);

    struct Packet {
        DWORD error;
        DWORD bytesTransferred;
        ULONG_PTR key;
        OVERLAPPED* overlapped;

        // False when the wait itself failed or ran out.
        [[nodiscard]] bool Arrived() const { return error == ERROR_SUCCESS || overlapped; }
    };

    explicit PipeInstances(RequestHandler handler) : m_handler(handler) {}

    // Creates as many instances as the system allows, and offers them. Returns 0 or an error.
    DWORD Open();
    [[nodiscard]] const wchar_t* Name() const { return m_name; }
    [[nodiscard]] uint32_t Count() const { return m_count; }

    Packet TakePacket(DWORD timeoutMs);
    [[nodiscard]] bool IsShutdown(const Packet& packet) const { return packet.key == m_count; }
    // Advances the instance that the packet belongs to.
    void Dispatch(const Packet& packet);

    // Frees the instances whose clients have stalled, and makes the broken ones anew. False when none is in service.
    bool _PipeInstanceRecycle();

    // Serves what is queued without offering any instance again, so it ends however many senders keep coming.
    void Drain();

    void PostShutdown();
    // False when the system may still write into this object, which must then never be freed.
    [[nodiscard]] bool Close();

private:
    enum class State : uint32_t {
        Connecting,
        Reading,
        Broken,
        Writing,
    };

    struct Slot {
        CLockEvent lock;
        __time64_t since = 0; // when its client connected
        State state = State::Connecting;
        UniqueHandle pipe;
        uint32_t key = 0;
        bool awaitsPacket = false;
        OVERLAPPED overlapped = {};
        PipeEventRequest request = {};
        PipeDropReply dropReply = {};
    };

    std::span<Slot> Slots() { return {m_slots, m_count}; }
    UniqueHandle CreateInstance(DWORD flags = 0);
    UniqueHandle CreateFirstInstance();
    DWORD CreateInstances();

    DWORD StartConnect(Slot& slot, const wchar_t* function);
    void StartRead(Slot& slot);
    void StartDropReply(Slot& slot);
    void NoteTransferStarted(Slot& slot, BOOL result);

    void _ProcessPipe(Slot& slot, DWORD bytesTransferred);
    void _ProcessGetIOCPStatusError(Slot& slot, DWORD error);
    void FinishRecycling(Slot& slot);
    DWORD _PipeDisConnectAndOpenNewConnection(Slot& slot);
    bool OfferAgain(Slot& slot);
    bool Restore(Slot& slot);
    static void Break(Slot& slot);

    const RequestHandler m_handler;
    wchar_t m_name[kObjectNameChars] = {};
    SharedObjSecurityAttributes m_attributes;
    UniqueHandle m_port;
    Slot m_slots[256];
    uint32_t m_count = 0;
    bool m_draining = false;
};

} // namespace orvane
