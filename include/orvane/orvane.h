/* Everything that orvane.dll exports by name. */
#ifndef ORVANE_ORVANE_H
#define ORVANE_ORVANE_H

#include <orvane/commands.h>
#include <orvane/control.h>
#include <orvane/event_config.h>
#include <orvane/events.h>
#include <orvane/health.h>
#include <orvane/protection.h>
#include <orvane/status.h>
#include <orvane/tdt.h>

#endif
