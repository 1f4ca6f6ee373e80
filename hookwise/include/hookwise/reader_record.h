/* The records the input reader writes to its standard output: 16 bytes each, in the machine's
 * own byte order (reader and reader of the pipe run on the same machine). Shared by the reader
 * (C) and hookwise (C++). */
#ifndef HOOKWISE_READER_RECORD_H
#define HOOKWISE_READER_RECORD_H

#include <stdint.h>

enum {
    /* Kinds below 0x80 are the kernel's own event types (EV_SYN, EV_KEY, EV_REL, EV_ABS), passed
     * on with their code and value. */
    TOVI_RECORD_READY = 0x80,   /* once, after start: value = keyboards open */
    TOVI_RECORD_ADDED = 0x81,   /* flags = roles; value, extra = ABS_X range; then an AXIS for Y */
    TOVI_RECORD_AXIS = 0x82,    /* code = ABS_Y: value, extra = its range */
    TOVI_RECORD_REMOVED = 0x83, /* the device is gone: what it held is up */
    TOVI_RECORD_DOWN = 0x84,    /* after SYN_DROPPED, before its SYN_REPORT: code is down now */
    TOVI_RECORD_SESSION = 0x85, /* value 1: the user's session is in front and unlocked, 0: not */
};

enum {
    TOVI_ROLE_KEYBOARD = 1,
    TOVI_ROLE_POINTER = 2,
};

struct tovi_input_record {
    uint32_t device; /* numbered from 1 in the order opened, never reused; 0 for the reader's own */
    uint8_t kind;
    uint8_t flags;
    uint16_t code;
    int32_t value;
    int32_t extra;
};

#ifdef __cplusplus
static_assert(sizeof(tovi_input_record) == 16, "a record is 16 bytes");
#else
_Static_assert(sizeof(struct tovi_input_record) == 16, "a record is 16 bytes");
#endif

#endif
