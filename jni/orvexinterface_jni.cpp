// JNI library of the Java binding (package dev.orvexinterface): the native methods of
// NativeMethods, registered in JNI_OnLoad so that JNI_OnLoad is the only exported symbol.
//
// Java checks every null, range, length and value before a native method runs; these functions
// trust their arguments. Records travel as Java char arrays, whose elements are exactly the
// records' unsigned 16-bit fields in field order; each native copies them in, calls the library
// and copies back what changed. Nothing here allocates, and the file needs no C library, so it
// builds freestanding like the library itself.
#include <jni.h>

#include "orvexinterface.h"

namespace {

constexpr const char* kNativeMethodsClass = "dev/orvexinterface/NativeMethods";
constexpr jint kMonitorChanged = 1;  // OrvexInterface.MONITOR_CHANGED
constexpr jint kSbusChanged = 2;     // OrvexInterface.SBUS_CHANGED

constexpr jsize kMonitorValues = 15;
constexpr jsize kSbusValues = 2 * orvex_sbus_channels;
constexpr jsize kGameValues = 11;
static_assert(sizeof(OrvexMonitorData) == kMonitorValues * sizeof(jchar), "15 fields of 16 bits");
static_assert(sizeof(HID_COMMUNICATION_STRUCTURE) == sizeof(OrvexMonitorData), "the same fields");
static_assert(sizeof(DoubleSBUSData) == kSbusValues * sizeof(jchar), "two sets of 16 values");
static_assert(sizeof(HID_GAME_CONTROLLER_STRUCTURE) == kGameValues * sizeof(jchar), "11 fields");
static_assert(sizeof(jchar) == sizeof(unsigned short), "jchar is the records' field type");

// A record held as the library declares it, loaded from and stored to its Java char array.
// Unions of the record and its values: the JVM copies into the values, the library writes the
// record, and both are the same unsigned 16-bit fields in the same order.
template <typename Record, jsize Count>
struct RecordCopy {
    union {
        Record record;
        jchar values[Count];
    };
    jcharArray array;
};

template <typename Record, jsize Count>
void load(JNIEnv* env, RecordCopy<Record, Count>& copy, jcharArray array) {
    copy.array = array;
    env->GetCharArrayRegion(array, 0, Count, copy.values);
}

template <typename Record, jsize Count>
void store(JNIEnv* env, const RecordCopy<Record, Count>& copy) {
    env->SetCharArrayRegion(copy.array, 0, Count, copy.values);
}

// Stores the copy back when its values differ from the Java array's, and says whether they did.
template <typename Record, jsize Count>
bool store_if_changed(JNIEnv* env, const RecordCopy<Record, Count>& copy) {
    RecordCopy<Record, Count> before;
    load(env, before, copy.array);
    for (jsize k = 0; k < Count; ++k) {
        if (before.values[k] != copy.values[k]) {
            store(env, copy);
            return true;
        }
    }
    return false;
}

using MonitorCopy = RecordCopy<OrvexMonitorData, kMonitorValues>;
using SbusCopy = RecordCopy<DoubleSBUSData, kSbusValues>;

// The records of one parse or decode call; a null array skips its record, as the library does.
struct StreamRecords {
    MonitorCopy monitor;
    SbusCopy sbus;
    OrvexMonitorData* monitor_data;
    DoubleSBUSData* dsbus_data;

    StreamRecords(JNIEnv* env, jcharArray monitor_array, jcharArray sbus_array)
        : monitor_data(monitor_array != nullptr ? &monitor.record : nullptr),
          dsbus_data(sbus_array != nullptr ? &sbus.record : nullptr) {
        if (monitor_array != nullptr) load(env, monitor, monitor_array);
        if (sbus_array != nullptr) load(env, sbus, sbus_array);
    }

    jint store_changes(JNIEnv* env) const {
        jint changed = 0;
        if (monitor_data != nullptr && store_if_changed(env, monitor)) changed |= kMonitorChanged;
        if (dsbus_data != nullptr && store_if_changed(env, sbus)) changed |= kSbusChanged;
        return changed;
    }
};

// Signed JNI types to the library's unsigned ones: Java has checked every value's range.
unsigned char* as_bytes(jbyte* bytes) { return reinterpret_cast<unsigned char*>(bytes); }

void load_channels(JNIEnv* env, jintArray array, unsigned short* channels) {
    jint values[orvex_sbus_channels];
    env->GetIntArrayRegion(array, 0, orvex_sbus_channels, values);
    for (unsigned k = 0; k < orvex_sbus_channels; ++k) {
        channels[k] = static_cast<unsigned short>(values[k]);
    }
}

// ---- Native methods ------------------------------------------------------------------------------

void construct(JNIEnv*, jclass) {
    // The library's class is empty: constructing one calls its exported constructor and nothing
    // else.
    OrvexInterface instance;
    static_cast<void>(instance);
}

void request_upload(JNIEnv* env, jclass, jbyteArray destination, jint offset, jint type, jint ms) {
    jbyte frame[orvex_start_upload_frame_size];
    request_upload_port_data(as_bytes(frame), static_cast<unsigned char>(type),
                             static_cast<unsigned char>(ms));
    env->SetByteArrayRegion(destination, offset, orvex_start_upload_frame_size, frame);
}

void stop_upload(JNIEnv* env, jclass, jbyteArray destination, jint offset) {
    jbyte frame[orvex_stop_upload_frame_size];
    stop_upload_port_data(as_bytes(frame));
    env->SetByteArrayRegion(destination, offset, orvex_stop_upload_frame_size, frame);
}

// The library takes at most 255 bytes per call: longer input goes in pieces, copied out of the
// Java array one piece at a time.
jint parse_array(JNIEnv* env, jclass, jbyteArray data, jint offset, jint length,
                 jcharArray monitor, jcharArray sbus) {
    StreamRecords records(env, monitor, sbus);
    jbyte piece[orvex_max_chunk_size];
    for (jint done = 0; done < length;) {
        const jint size = length - done < jint{orvex_max_chunk_size} ? length - done
                                                                      : jint{orvex_max_chunk_size};
        env->GetByteArrayRegion(data, offset + done, size, piece);
        parse_port_data(as_bytes(piece), static_cast<unsigned char>(size), records.monitor_data,
                        records.dsbus_data);
        done += size;
    }
    return records.store_changes(env);
}

jint parse_direct(JNIEnv* env, jclass, jobject buffer, jint position, jint length,
                  jcharArray monitor, jcharArray sbus) {
    auto* bytes = static_cast<unsigned char*>(env->GetDirectBufferAddress(buffer));
    StreamRecords records(env, monitor, sbus);
    for (jint done = 0; done < length;) {
        const jint size = length - done < jint{orvex_max_chunk_size} ? length - done
                                                                      : jint{orvex_max_chunk_size};
        parse_port_data(bytes + position + done, static_cast<unsigned char>(size),
                        records.monitor_data, records.dsbus_data);
        done += size;
    }
    return records.store_changes(env);
}

// Java has checked that the payload holds what its type needs; the decoder reads at most 95
// bytes, so no more are copied.
void decode(JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jcharArray monitor,
            jcharArray sbus) {
    const jint size = length < jint{orvex_monitor_sbus_payload_size}
                          ? length
                          : jint{orvex_monitor_sbus_payload_size};
    jbyte payload[orvex_monitor_sbus_payload_size];
    env->GetByteArrayRegion(data, offset, size, payload);
    StreamRecords records(env, monitor, sbus);
    decode_e5_func(as_bytes(payload), records.monitor_data, records.dsbus_data);
    records.store_changes(env);
}

void parse_game(JNIEnv* env, jclass, jcharArray record, jbyteArray data, jint offset) {
    jbyte report[orvex_hid_game_report_size];
    env->GetByteArrayRegion(data, offset, orvex_hid_game_report_size, report);
    RecordCopy<HID_GAME_CONTROLLER_STRUCTURE, kGameValues> copy;
    copy.array = record;
    parse_hid_game_controller_device(&copy.record, as_bytes(report),
                                     static_cast<unsigned char>(orvex_hid_game_report_size));
    store(env, copy);
}

void parse_compatible(JNIEnv* env, jclass, jcharArray record, jbyteArray data, jint offset) {
    jbyte report[orvex_hid_compatible_report_size];
    env->GetByteArrayRegion(data, offset, orvex_hid_compatible_report_size, report);
    RecordCopy<HID_COMMUNICATION_STRUCTURE, kMonitorValues> copy;
    copy.array = record;
    parse_hid_compatible_device(&copy.record, as_bytes(report),
                                static_cast<unsigned char>(orvex_hid_compatible_report_size));
    store(env, copy);
}

void convert(JNIEnv* env, jclass, jintArray destination, jintArray source) {
    unsigned short channels[orvex_sbus_channels];
    load_channels(env, source, channels);
    convert_std_sbus_data(channels, channels);
    jint values[orvex_sbus_channels];
    for (unsigned k = 0; k < orvex_sbus_channels; ++k) {
        values[k] = channels[k];
    }
    env->SetIntArrayRegion(destination, 0, orvex_sbus_channels, values);
}

// Byte 0 of the frame is the caller's header byte, which the encoders never write: only bytes
// 1-24 go back to the Java array.
template <void (*Encode)(unsigned char*, unsigned short*)>
void encode(JNIEnv* env, jclass, jbyteArray frame, jint offset, jintArray channels) {
    unsigned short values[orvex_sbus_channels];
    load_channels(env, channels, values);
    jbyte bytes[orvex_sbus_frame_size];
    Encode(as_bytes(bytes), values);
    env->SetByteArrayRegion(frame, offset + 1, orvex_sbus_frame_size - 1, bytes + 1);
}

// Casts a typed native function to the pointer type that JNINativeMethod holds.
template <typename Function>
void* native(Function* function) {
    return reinterpret_cast<void*>(function);
}

}  // namespace

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    jclass natives = env->FindClass(kNativeMethodsClass);
    if (natives == nullptr) return JNI_ERR;  // NoClassDefFoundError is pending
    static const JNINativeMethod methods[] = {
        {const_cast<char*>("construct"), const_cast<char*>("()V"), native(construct)},
        {const_cast<char*>("requestUploadPortData"), const_cast<char*>("([BIII)V"),
         native(request_upload)},
        {const_cast<char*>("stopUploadPortData"), const_cast<char*>("([BI)V"), native(stop_upload)},
        {const_cast<char*>("parsePortData"), const_cast<char*>("([BII[C[C)I"), native(parse_array)},
        {const_cast<char*>("parsePortDataDirect"),
         const_cast<char*>("(Ljava/nio/ByteBuffer;II[C[C)I"), native(parse_direct)},
        {const_cast<char*>("decodeE5"), const_cast<char*>("([BII[C[C)V"), native(decode)},
        {const_cast<char*>("parseHidGameControllerDevice"), const_cast<char*>("([C[BI)V"),
         native(parse_game)},
        {const_cast<char*>("parseHidCompatibleDevice"), const_cast<char*>("([C[BI)V"),
         native(parse_compatible)},
        {const_cast<char*>("convertStdSbusData"), const_cast<char*>("([I[I)V"), native(convert)},
        {const_cast<char*>("encodeSbusDataV1"), const_cast<char*>("([BI[I)V"),
         native(encode<encode_sbus_data_v1>)},
        {const_cast<char*>("encodeSbusDataV2"), const_cast<char*>("([BI[I)V"),
         native(encode<encode_sbus_data_v2>)},
    };
    constexpr auto kCount = static_cast<jint>(sizeof methods / sizeof methods[0]);
    if (env->RegisterNatives(natives, methods, kCount) != JNI_OK) {
        return JNI_ERR;
    }
    return JNI_VERSION_1_6;
}
