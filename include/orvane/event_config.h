/*
 * Choosing which events are reported, and how.
 *
 * Threads: call these functions and the two dynamic-configuration commands of ORVANE_ExecuteCommand from one thread at
 * a time, not together with a lifecycle or execution function, and never from a callback: they start and stop event
 * sources. Records stay the caller's and are not kept beyond the call.
 */
#ifndef ORVANE_EVENT_CONFIG_H
#define ORVANE_EVENT_CONFIG_H

#include <orvane/status.h>

/* ---- Send modes ---- */

/* The event numbers, and what the modes mean, are those of the driver and the hook modules. */
typedef struct EventSendConfigRecord {
    uint32_t EventNumber;
    uint32_t SendMode; /* 0 or 1; also 2 for the events 3 and 316 */
    uint32_t Flag;     /* never read; written when the answer comes from the hook modules' table */
} EventSendConfigRecord;
ORVANE_ASSERT_SIZE(EventSendConfigRecord, 12);

/*
 * Sets an event's send mode in the driver and for the hook modules, as far as their parts are selected.
 *
 * QNCE_ERROR_NOT_INITIALIZED
 * QNCE_ERROR_INVALID_PARAMETER  a null record, a mode that the event does not take, or one of the events 5, 6, 7, 14,
 *                               17, 19, 21, 23, 25, 29, 30, 31, 34, 36, 38, 43, 45, 55, 146 and the even ones from 58
 *                               to 68 and from 74 to 94; nothing was changed
 * QNCE_ERROR_FAILED             the driver or the hook modules' table refused; the other one was still told
 */
ORVANE_API ORVANE_STATUS ORVANE_SetEventSendConfig(const EventSendConfigRecord* record);

/*
 * Reads the send mode of the record's event from the driver or, failing that, from the hook modules' table. Returns
 * QNCE_ERROR_INVALID_PARAMETER, QNCE_ERROR_NOT_INITIALIZED, or QNCE_ERROR_FAILED when neither answers.
 */
ORVANE_API ORVANE_STATUS ORVANE_GetEventSendConfig(EventSendConfigRecord* record);

/* ---- Filters ---- */

/* Event IDs run from 0 to EVENT_ID_COUNT - 1. Those without a name here concern only the hook modules. */
#define EVENT_ID_WMI_SUBSCRIPTION 0u     /* the WMI namespace root\subscription */
#define EVENT_ID_WMI_DEFAULT 1u          /* the WMI namespace root\default */
#define EVENT_ID_OPEN_DEVICE 32u         /* special filter 1 takes a list of strings */
#define EVENT_ID_READ_VIRTUAL_MEMORY 33u /* special filter 1 takes a list of memory ranges */
#define EVENT_ID_TDT_REPORT 34u          /* special filter 1 loads and starts the TDT module */
#define EVENT_ID_COUNT 36u

/* The special filter of the TDT event. Its reports carry a TDTDetection (integration_event.fbs). */
#define TDT_FILTER_DETECTIONS 0x1u

/* The special filters of the two WMI events. Their reports carry a WmiDetection (integration_event.fbs). */
#define WMI_FILTER_ALL_INSTANCES 0x1u  /* every instance that is created */
#define WMI_FILTER_SUBSCRIPTIONS 0x2u  /* only new event filters, script and command-line consumers, and bindings */
#define WMI_FILTER_CLASS_CREATED 0x4u  /* EVENT_ID_WMI_DEFAULT only */
#define WMI_FILTER_CLASS_MODIFIED 0x8u /* EVENT_ID_WMI_DEFAULT only */

#define EVENT_SETUP_CONFIG_VERSION 1u

typedef struct EventSetupConfig {
    uint32_t EventID;
    uint32_t Version; /* EVENT_SETUP_CONFIG_VERSION; reads as 0 for an event that was never set */
    uint32_t Param;   /* stored and published as it is */
    uint32_t Reserved;
    uint64_t GeneralFilter;
    uint64_t SpecialFilter;
} EventSetupConfig;
ORVANE_ASSERT_SIZE(EventSetupConfig, 32);
ORVANE_ASSERT_OFFSET(EventSetupConfig, GeneralFilter, 16);

/*
 * Replaces an event's filters, switches the WMI monitor or the TDT module accordingly, and publishes the result to the
 * hook modules. The filters last until the library is de-initialised. Without the user-mode part it does nothing and
 * succeeds.
 *
 * A filter that takes parameters is published as off until it has them: switch it on here, then give them in a DcSet
 * (dynamic_config.fbs) with the commands CMD_SETUP_DYNAMIC_CONFIG and CMD_COMPLETE_DYNAMIC_CONFIG. Switching it off
 * discards them.
 *
 * QNCE_ERROR_NOT_INITIALIZED, QNCE_ERROR_UNSUPPORTED_VERSION
 * QNCE_ERROR_INVALID_PARAMETER  a null record, or a size other than the record's
 * QNCE_ERROR_NO_MEMORY          also the answer to an unknown event ID
 * QNCE_ERROR_CONFIG_UPDATE      an event source did not start, and the record was not stored; the call can be repeated
 * QNCE_ERROR_FAILED             the record was stored, but the hook modules still see the previous configuration
 */
ORVANE_API ORVANE_STATUS ORVANE_SetEventSendConfig2(const EventSetupConfig* record, uint32_t size);

/*
 * Fills in the record with what was last stored for its EventID. Returns QNCE_ERROR_NOT_INITIALIZED without the
 * user-mode part, QNCE_ERROR_INVALID_PARAMETER as above, and QNCE_ERROR_NOT_FOUND for an unknown event ID.
 */
ORVANE_API ORVANE_STATUS ORVANE_GetEventSendConfig2(EventSetupConfig* record, uint32_t size);

#endif
