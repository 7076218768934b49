// Starts, stops and queries a service through the service control manager.
#pragma once

#include "foundation/service.h"

namespace orvane {

enum class ServiceOperation {
    Start,
    Stop,
    Query,
};

constexpr int kServiceManagerUnavailable = -1;
constexpr int kServiceOperationFailed = -2;
constexpr int kServiceOperationUnknown = -4;

// Starting and stopping wait for the new state and give 0; a service that does not exist counts as stopped. A query
// gives the state, or 0 when it cannot be read.
int _UpdateService(const wchar_t* name, ServiceOperation operation);

// Both log a failure under the caller's name.
UniqueServiceHandle OpenServiceManager(const wchar_t* function);
UniqueServiceHandle OpenServiceToRead(const wchar_t* function, SC_HANDLE manager, const wchar_t* name);

} // namespace orvane
