// A C program's use of the library, through its header compiled as C: the checks that
// c_consumer.c runs, for the host and the Arm builds to call.
#ifndef ORVEX_C_CONSUMER_H
#define ORVEX_C_CONSUMER_H

// Calls every entry point the way a C host would and checks the results: the command frames,
// an upload frame through the stream parser, a payload through decode_e5_func, both HID
// reports, the SBUS scaling and both encoders. Calls report once per mismatch, naming what was
// checked, and returns the number of mismatches. Run it once per process: it expects the stream
// parser and the frame counter of encode_sbus_data_v2 as the library starts them.
__attribute__((visibility("default"))) int orvex_c_consumer_run(void (*report)(const char* what));

#endif  // ORVEX_C_CONSUMER_H
