/* The status codes that the ORVANE_ functions return. */
#ifndef ORVANE_STATUS_H
#define ORVANE_STATUS_H

#include <orvane/base.h>

/*
 * Laid out like an NT status with the customer bit set. Success is not zero, so test with ORVANE_FAILED. Where a
 * function says so, a failure status of the driver is returned as the driver gave it.
 */
typedef uint32_t ORVANE_STATUS;

#define ORVANE_FAILED(status) (((status) & 0xC0000000u) == 0xC0000000u)
#define ORVANE_SUCCEEDED(status) (!ORVANE_FAILED(status))

#define QNCE_SUCCESS 0x20000000u                  /* Done. */
#define QNCE_INFO_NOTHING_CHANGED 0x60000001u     /* Some items of a batch failed; a path has no 8.3 name to expand. */
#define QNCE_INFO_ALREADY_INITIALIZED 0x60000002u /* Nothing was done. */
#define QNCE_INFO_BLOCK_IGNORED 0x60090001u       /* The event is not blockable; allow was sent. */

#define QNCE_ERROR_FAILED 0xE0000001u                          /* No more precise code applies. */
#define QNCE_ERROR_NOT_INITIALIZED 0xE0000002u                 /* The library, or the part that the call needs. */
#define QNCE_ERROR_INVALID_PARAMETER 0xE0000009u               /* A null pointer, a wrong size, a bad value. */
#define QNCE_ERROR_INVALID_STATE 0xE000000Au                   /* Execution and buffering exclude each other. */
#define QNCE_ERROR_NO_MEMORY 0xE000000Du                       /* In the library or in the driver. */
#define QNCE_ERROR_BUFFER_TOO_SMALL 0xE000000Eu                /* A size argument receives the size needed. */
#define QNCE_ERROR_NOT_FOUND 0xE000000Fu                       /* No item has that identifier. */
#define QNCE_ERROR_OPEN_DEVICE 0xE0000010u                     /* The control device cannot be opened. */
#define QNCE_ERROR_DEVICE_IO 0xE0000011u                       /* A request to the control device failed. */
#define QNCE_ERROR_NOT_SUPPORTED 0xE0000014u                   /* Not available in this configuration. */
#define QNCE_ERROR_EXCEPTION 0xE0000018u                       /* A fault was caught. */
#define QNCE_ERROR_FILE 0xE0000022u                            /* A file cannot be opened or created. */
#define QNCE_ERROR_KM2UM_COMMUNICATION 0xE0000024u             /* The driver's transports did not start. */
#define QNCE_ERROR_DRIVER_VERSION 0xE0000025u                  /* The driver refused our interface version. */
#define QNCE_ERROR_UM_INIT 0xE0000026u                         /* The pipe transport did not start. */
#define QNCE_ERROR_INVALID_DRIVER_SERVICE_REGISTRY 0xE0000027u /* The driver's service entry is wrong. */
#define QNCE_ERROR_OPEN_PROCESS 0xE0000028u                    /* A process cannot be opened. */
#define QNCE_ERROR_UNSUPPORTED_VERSION 0xE0000029u             /* A record's version is not 1. */
#define QNCE_ERROR_CHECKSUM 0xE000002Au                        /* A file does not decrypt, or is damaged. */
#define QNCE_ERROR_CONFIG_UPDATE 0xE000002Bu                   /* An event source could not be switched. */
#define QNCE_ERROR_INTEGRITY_CHECK 0xE0000031u                 /* The driver failed with a sound service entry. */
#define QNCE_ERROR_TDT_INIT 0xE0000042u                        /* The TDT part cannot be prepared. */
#define QNCE_ERROR_OUT_OF_RANGE 0xE0000043u                    /* A safety-net value is out of range. */

/* The step at which setting up the hook modules' shared configuration failed. */
#define QNCE_ERROR_UMH_CFG_NAMES 0xE000002Cu
#define QNCE_ERROR_UMH_CFG_SA 0xE000002Du
#define QNCE_ERROR_UMH_CFG_EVENT 0xE000002Eu
#define QNCE_ERROR_UMH_CFG_CREATE_MAPPING 0xE000002Fu
#define QNCE_ERROR_UMH_CFG_MAP_VIEW 0xE0000030u

/* The step at which starting the WMI monitor failed. */
#define QNCE_ERROR_WMI_COM_INIT 0xE0000032u
#define QNCE_ERROR_WMI_SECURITY 0xE0000033u
#define QNCE_ERROR_WMI_LOCATOR 0xE0000034u
#define QNCE_ERROR_WMI_CONNECT 0xE0000035u
#define QNCE_ERROR_WMI_PROXY_BLANKET 0xE0000036u
#define QNCE_ERROR_WMI_QUERY 0xE0000037u
#define QNCE_ERROR_WMI_THREAD 0xE0000038u
#define QNCE_ERROR_WMI_CONTEXT 0xE000003Au
#define QNCE_ERROR_WMI_TEXT_SOURCE 0xE000003Bu

/* Dynamic configuration. */
#define QNCE_ERROR_DC_PARSE 0xE000003Cu             /* The document is malformed. */
#define QNCE_ERROR_DC_PERMISSION 0xE000003Du        /* This client or module may not set it. */
#define QNCE_ERROR_DC_NORMAL_EVENT 0xE000003Eu      /* The event or filter takes no parameters. */
#define QNCE_ERROR_DC_NOT_REGISTERED 0xE000003Fu    /* The event or filter is not switched on. */
#define QNCE_ERROR_DC_TYPE_MISMATCH 0xE0000040u     /* The parameters are of the wrong kind. */
#define QNCE_ERROR_DC_INVALID_PARAMETER 0xE0000041u /* A parameter is not valid. */

#endif
