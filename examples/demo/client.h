/* An example client that protects itself. It uses nothing but the public headers. */
#ifndef CLIENT_H
#define CLIENT_H

#include <orvane/status.h>

#define CLIENT_FOLDER L"C:\\Program Files\\Example"
#define CLIENT_KEY L"HKLM\\SOFTWARE\\Example"

/* From a successful start until the stop, the client decides on every event and prints a line for it. */
ORVANE_LINKAGE ORVANE_STATUS StartClient(void);
ORVANE_LINKAGE void StopClient(void);

#endif
