// The order in which the global objects are built, all before DllMain. They are destroyed in reverse after it.
// A global with a constructor or destructor names its place with [[gnu::init_priority(load_order::k...)]].
#pragma once

namespace orvane::load_order {

enum : int {
    kRuntime = 200,
    kFoundation, // the log and the other state that every later object may use
    kFilterOplockList,
    kCommPortTracker,
    kLpcTracker,
    kTransportLock,
    kProtectedProcessList,
    kProtectedRegistryList,
    kProtectedFileList,
    kProtectedImageList,
    kDriverStatusReport,
    kDynamicConfig,
    kSharedMemTracker,
    kTdtWrapper,
    kConnections, // holders of handles and threads, which stay empty until a client starts something
};

} // namespace orvane::load_order
