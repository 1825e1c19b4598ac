// A freestanding shared library that calls the installed library's entry points, the C ones and
// decode_e5_func's C++ symbol, as an app's JNI library would. It exports one function; everything
// it leaves undefined must be one of libOrvexInterface_<abi>.so's exports.
#include "orvexinterface.h"

extern "C" __attribute__((visibility("default"))) void orvex_consumer_step(
    unsigned char* cmd, unsigned char* chunk, unsigned char chunk_size, OrvexMonitorData* monitor,
    DoubleSBUSData* dsbus, unsigned short* channels, unsigned char* sbus_frame) {
    request_upload_port_data(cmd, 2, 20);
    parse_port_data(chunk, chunk_size, monitor, dsbus);
    decode_e5_func(chunk, monitor, dsbus);
    convert_std_sbus_data(channels, dsbus->sbus1);
    encode_sbus_data_v2(sbus_frame, channels);
    stop_upload_port_data(cmd);
}
