// JNI library of the Java binding (package dev.orvexinterface): the native methods of
// NativeMethods, registered in JNI_OnLoad so that JNI_OnLoad is the only exported symbol.
//
// Java checks every null, range, length and value before a native method runs, and the natives
// check them again, as reflection reaches them past Java: each refuses what Java refuses, with
// the exception Java throws and a message that names the argument, before anything is fed or
// written, so that no call stops the VM, writes outside an array or reads bytes it was not given.
// A null array is refused before any JNI call touches it, which would stop the VM. The checks
// cost at most a JNI call for an array's length; the stream's call with the staging area checks
// only the numbers it is passed. Records travel as Java
// char arrays, whose elements are exactly the records' unsigned 16-bit fields in field order; each
// native copies them in, calls the library and copies back what changed. The stream is the
// exception: its records, and the bytes of an array, go through a staging area that Java sees as
// a direct buffer (see StreamStaging), so that its call makes no JNI call back into the VM, or
// only the two that find a direct buffer's bytes. Nothing here allocates
// beyond the one buffer object that Java asks for, and the file needs no C library, so it builds
// freestanding like the library itself.
#include <jni.h>

#include "orvexinterface.h"

namespace {

constexpr const char* kNativeMethodsClass = "dev/orvexinterface/NativeMethods";
constexpr jint kMonitorChanged = 1;  // OrvexInterface.MONITOR_CHANGED
constexpr jint kSbusChanged = 2;     // OrvexInterface.SBUS_CHANGED

constexpr jsize kSbusValues = 2 * orvex_sbus_channels;
constexpr jsize kGameValues = 11;
constexpr jint kChunk = orvex_max_chunk_size;
static_assert(sizeof(jchar) == sizeof(unsigned short), "jchar is the records' field type");
static_assert(sizeof(OrvexMonitorData) == orvex_monitor_values * sizeof(jchar),
              "15 fields of 16 bits");
static_assert(sizeof(HID_COMMUNICATION_STRUCTURE) == orvex_monitor_values * sizeof(jchar),
              "15 fields");
static_assert(sizeof(DoubleSBUSData) == kSbusValues * sizeof(jchar), "two sets of 16 values");
static_assert(sizeof(HID_GAME_CONTROLLER_STRUCTURE) == kGameValues * sizeof(jchar), "11 fields");

// The analyser takes a record that the VM fills for uninitialised, and one for a null array
// (never read) too.
// NOLINTBEGIN(clang-analyzer-optin.cplusplus.UninitializedObject)

// A record as the library declares it, copied from and to its Java char array: the record's
// fields are the array's elements, in the same order and of the same type. A null array stands
// for a null record, which the library skips.
template <typename Record>
class RecordCopy {
public:
    static constexpr jsize kCount = sizeof(Record) / sizeof(jchar);

    // Loads the record from the array. Not zeroed first: that would be a call to a
    // memory-clearing routine, which the freestanding build does not have.
    // cppcheck-suppress uninitMemberVar
    // Reads nothing when an exception is pending already.
    RecordCopy(JNIEnv* env, jcharArray array) : array_(array) {
        if (array_ != nullptr && env->ExceptionCheck() == JNI_FALSE) {
            env->GetCharArrayRegion(array_, 0, kCount, values());
        }
    }

    Record* record() { return array_ != nullptr ? &record_ : nullptr; }

    void store(JNIEnv* env) { env->SetCharArrayRegion(array_, 0, kCount, values()); }

    // Stores the record when it differs from the Java array, and says whether it did.
    bool store_if_changed(JNIEnv* env) {
        if (array_ == nullptr) {
            return false;
        }
        jchar before[kCount];
        env->GetCharArrayRegion(array_, 0, kCount, &before[0]);
        for (jsize k = 0; k < kCount; ++k) {
            if (before[k] != values()[k]) {
                store(env);
                return true;
            }
        }
        return false;
    }

private:
    jchar* values() { return reinterpret_cast<jchar*>(&record_); }

    Record record_;  // NOLINT(cppcoreguidelines-pro-type-member-init): loaded by the constructor
    jcharArray array_;
};

// The two records of one parse or decode call.
class StreamRecords {
public:
    StreamRecords(JNIEnv* env, jcharArray monitor, jcharArray sbus)
        : monitor_(env, monitor), sbus_(env, sbus) {}

    OrvexMonitorData* monitor() { return monitor_.record(); }
    DoubleSBUSData* sbus() { return sbus_.record(); }

    // Stores the records that changed; returns MONITOR_CHANGED | SBUS_CHANGED for them.
    jint store_changes(JNIEnv* env) {
        jint changed = 0;
        if (monitor_.store_if_changed(env)) {
            changed |= kMonitorChanged;
        }
        if (sbus_.store_if_changed(env)) {
            changed |= kSbusChanged;
        }
        return changed;
    }

private:
    RecordCopy<OrvexMonitorData> monitor_;
    RecordCopy<DoubleSBUSData> sbus_;
};

// NOLINTEND(clang-analyzer-optin.cplusplus.UninitializedObject)

unsigned char* as_bytes(jbyte* bytes) { return reinterpret_cast<unsigned char*>(bytes); }

// Whether the last JNI call left an exception pending; the native must then return at once.
bool failed(JNIEnv* env) { return env->ExceptionCheck() != JNI_FALSE; }

// The exceptions of the binding, one per kind of mistake, as OrvexInterface throws them.
constexpr const char* kNullArgument = "java/lang/NullPointerException";
constexpr const char* kOutsideArray = "java/lang/IndexOutOfBoundsException";
constexpr const char* kBadValue = "java/lang/IllegalArgumentException";
constexpr jint kByteMax = 0xFF;     // the largest type and ms of the start-upload frame
constexpr jint kValueMax = 0xFFFF;  // the largest channel value, an unsigned 16-bit value
constexpr unsigned kMessageSize = 96;

// Appends `text` to the message of `size` characters, cut to fit; returns the new size.
unsigned append(char* message, unsigned size, const char* text) {
    for (; *text != '\0' && size + 1 < kMessageSize; ++text) {
        message[size++] = *text;
    }
    return size;
}

// Throws `class_name` with the message "<name><what>": like the binding's own messages, it starts
// with the argument refused. Joined by hand, as there is no C library to format with.
void throw_about(JNIEnv* env, const char* class_name, const char* name, const char* what) {
    char message[kMessageSize];
    const unsigned size = append(&message[0], append(&message[0], 0, name), what);
    message[size] = '\0';
    jclass type = env->FindClass(class_name);
    if (type != nullptr) {
        env->ThrowNew(type, &message[0]);
    }
}

// Whether the argument `name` is null; a NullPointerException "<name> is null" is then pending.
// A null array would stop the VM at the first JNI call that touched it.
bool refused_null(JNIEnv* env, jobject argument, const char* name) {
    if (argument != nullptr) {
        return false;
    }
    throw_about(env, kNullArgument, name, " is null");
    return true;
}

// Whether array[offset..offset+length-1], the array being the argument `name`, is refused: the
// array is null, or the range is not all inside it. The exception is then pending.
bool refused_range(JNIEnv* env, jarray array, const char* name, jint offset, jint length) {
    if (refused_null(env, array, name)) {
        return true;
    }
    const jsize size = env->GetArrayLength(array);
    if (offset < 0 || length < 0 || offset > size - length) {
        throw_about(env, kOutsideArray, name, ": offset and length are not within the array");
        return true;
    }
    return false;
}

bool refused_byte(JNIEnv* env, jint value, const char* name) {
    if (value >= 0 && value <= kByteMax) {
        return false;
    }
    throw_about(env, kBadValue, name, " is not within 0 to 255");
    return true;
}

// Whether the channel array `name` is refused: it is null or holds fewer than 16 values. The
// exception is then pending; IllegalArgumentException for a short array, as in the binding.
bool refused_channels(JNIEnv* env, jintArray array, const char* name) {
    if (refused_null(env, array, name)) {
        return true;
    }
    if (env->GetArrayLength(array) < static_cast<jsize>(orvex_sbus_channels)) {
        throw_about(env, kBadValue, name, " holds fewer values than an SBUS frame has channels");
        return true;
    }
    return false;
}

// Loads the 16 channels of the argument `name`. False, with the binding's exception pending, when
// it is null, holds fewer than 16 values or holds one outside 0 to 65535: nothing is then written.
bool load_channels(JNIEnv* env, jintArray array, const char* name, unsigned short* channels) {
    if (refused_channels(env, array, name)) {
        return false;
    }
    jint values[orvex_sbus_channels];
    env->GetIntArrayRegion(array, 0, orvex_sbus_channels, &values[0]);
    for (unsigned k = 0; k < orvex_sbus_channels; ++k) {
        if (values[k] < 0 || values[k] > kValueMax) {
            throw_about(env, kBadValue, name, " holds a value that is not within 0 to 65535");
            return false;
        }
        channels[k] = static_cast<unsigned short>(values[k]);
    }
    return true;
}

// Feeds `length` bytes to the parser in pieces of at most 255, the most it takes per call.
void feed_pieces(unsigned char* bytes, jint length, OrvexMonitorData* monitor,
                 DoubleSBUSData* sbus) {
    for (jint done = 0; done < length;) {
        const jint size = length - done < kChunk ? length - done : kChunk;
        parse_port_data(bytes + done, static_cast<unsigned char>(size), monitor, sbus);
        done += size;
    }
}

// ---- Native methods -----------------------------------------------------------------------------

void construct(JNIEnv* /*env*/, jclass /*natives*/) {
    // The library's class is empty: constructing one calls its exported constructor, no more.
    const OrvexInterface instance;
    static_cast<void>(instance);
}

void request_upload(JNIEnv* env, jclass /*natives*/, jbyteArray destination, jint offset, jint type,
                    jint ms) {
    if (refused_byte(env, type, "type") || refused_byte(env, ms, "ms") ||
        refused_range(env, destination, "destination", offset, orvex_start_upload_frame_size)) {
        return;
    }
    jbyte frame[orvex_start_upload_frame_size];
    request_upload_port_data(as_bytes(&frame[0]), static_cast<unsigned char>(type),
                             static_cast<unsigned char>(ms));
    env->SetByteArrayRegion(destination, offset, orvex_start_upload_frame_size, &frame[0]);
}

void stop_upload(JNIEnv* env, jclass /*natives*/, jbyteArray destination, jint offset) {
    if (refused_range(env, destination, "destination", offset, orvex_stop_upload_frame_size)) {
        return;
    }
    jbyte frame[orvex_stop_upload_frame_size];
    stop_upload_port_data(as_bytes(&frame[0]));
    env->SetByteArrayRegion(destination, offset, orvex_stop_upload_frame_size, &frame[0]);
}

// The stream's staging area. Java (StreamStaging) writes the records' values and the bytes to
// feed into it through a direct buffer over this memory, which it asks for once (staging), and
// reads back the records that changed: a call then passes only numbers, and costs no JNI call
// back into the VM for each array, which is most of what a call of 64 bytes would otherwise cost.
// Java's stream lock guards it.
constexpr jint kStagedPieces = 16;
constexpr jint kStagedBytes = kStagedPieces * kChunk;
constexpr jint kStageMonitor = 1;  // StreamStaging.MONITOR: the monitor record is given
constexpr jint kStageSbus = 2;     // StreamStaging.SBUS: the SBUS record is given
constexpr jint kStageBegin = 4;    // StreamStaging.BEGIN: a call begins, with its records loaded

struct StagedRecords {
    OrvexMonitorData monitor;
    DoubleSBUSData sbus;
};

// The records of a call of OrvexInterface, those of the open TransmitterSession, which stay here
// from call to call, and the bytes to feed.
struct StreamStaging {
    StagedRecords records;
    StagedRecords session;
    unsigned char bytes[kStagedBytes];
};
// Java's offsets: StreamStaging.SESSION_OFFSET, BYTES_OFFSET and BYTES_CAPACITY.
static_assert(sizeof(StagedRecords) == (orvex_monitor_values + kSbusValues) * sizeof(jchar),
              "no padding");
static_assert(sizeof(StreamStaging) == 2 * sizeof(StagedRecords) + kStagedBytes, "no padding");

// The one staging area, zero at load like any static.
StreamStaging& staging_area() {
    // cppcheck-suppress unassignedVariable ; Java and the parser write it through its address
    static StreamStaging staging;
    return staging;
}

// Records are copied and compared in words of 8 bytes, the last word overlapping the one before
// it when a record's size is not a multiple of 8: a few loads where its 16-bit fields take dozens.
constexpr unsigned kWord = sizeof(unsigned long long);

template <typename Record>
constexpr unsigned word_at(unsigned at) {
    static_assert(sizeof(Record) >= kWord, "a record holds a word");
    return at + kWord <= sizeof(Record) ? at : sizeof(Record) - kWord;
}

unsigned long long load_word(const void* record, unsigned at) {
    unsigned long long word = 0;
    __builtin_memcpy(&word, static_cast<const unsigned char*>(record) + at, kWord);
    return word;
}

template <typename Record>
void copy_values(const Record& from, Record* to) {
    for (unsigned at = 0; at < sizeof(Record); at += kWord) {
        const unsigned long long word = load_word(&from, word_at<Record>(at));
        __builtin_memcpy(reinterpret_cast<unsigned char*>(to) + word_at<Record>(at), &word, kWord);
    }
}

template <typename Record>
bool values_differ(const Record& a, const Record& b) {
    unsigned long long difference = 0;
    for (unsigned at = 0; at < sizeof(Record); at += kWord) {
        difference |= load_word(&a, word_at<Record>(at)) ^ load_word(&b, word_at<Record>(at));
    }
    return difference != 0;
}

// The staged records as they were when the call of Java began.
StagedRecords& staged_before() {
    // cppcheck-suppress unassignedVariable ; written through the reference handed out
    static StagedRecords before;
    return before;
}

// Feeds `length` bytes, in pieces of at most 255, to the parser with the staged records that
// `given` names; returns MONITOR_CHANGED | SBUS_CHANGED for those that differ from what they were
// when the call of Java began (kStageBegin marks its first native call).
jint parse_with_staged_records(unsigned char* bytes, jint length, jint given) {
    StagedRecords& records = staging_area().records;
    StagedRecords& before = staged_before();
    if ((given & kStageBegin) != 0) {
        copy_values(records, &before);
    }
    OrvexMonitorData* monitor = (given & kStageMonitor) != 0 ? &records.monitor : nullptr;
    DoubleSBUSData* sbus = (given & kStageSbus) != 0 ? &records.sbus : nullptr;
    feed_pieces(bytes, length, monitor, sbus);
    jint changed = 0;
    if (monitor != nullptr && values_differ(*monitor, before.monitor)) {
        changed |= kMonitorChanged;
    }
    if (sbus != nullptr && values_differ(*sbus, before.sbus)) {
        changed |= kSbusChanged;
    }
    return changed;
}

// Whether `length` staged bytes are refused: more than the staging area holds, or fewer than 0.
bool refused_staged_length(JNIEnv* env, jint length) {
    if (length >= 0 && length <= kStagedBytes) {
        return false;
    }
    throw_about(env, kOutsideArray, "length", " is not within the staging area");
    return true;
}

// Feeds the first `length` staged bytes.
jint parse_staged(JNIEnv* env, jclass /*natives*/, jint length, jint given) {
    if (refused_staged_length(env, length)) {
        return 0;
    }
    return parse_with_staged_records(&staging_area().bytes[0], length, given);
}

// ---- The session's stream ----------------------------------------------------------------------

// The parser does not say that an upload frame came when the frame repeats the values, yet a
// session must know that the transmitter is still sending. So the session's bytes are also watched
// for upload frames, as the parser finds them: a header (start byte, upload command, a length the
// parser takes) is followed to where its end byte is due, and an end byte there is a frame. The
// watch does not rescan a frame whose end byte is wrong, as the parser does: it tells that the
// transmitter sends, not what the parser decoded, and passes a stream of whole frames in a few
// steps per frame.
class FrameWatch {
public:
    // Takes the next bytes of the stream; says whether an upload frame ended among them.
    bool take(const unsigned char* bytes, jint length) {
        bool ended = false;
        for (jint at = 0; at < length;) {
            if (due_ >= 0) {
                if (length - at <= due_) {
                    due_ -= length - at;
                    break;
                }
                at += due_;
                ended = ended || bytes[at] == orvex_end_byte;
                due_ = -1;
                ++at;
            } else if (held_ == 0 && bytes[at] == orvex_start_byte && length - at >= kHeader &&
                       bytes[at + 1] == orvex_command_upload && payload(&bytes[at]) <= kMost) {
                due_ = payload(&bytes[at]);  // the header of a frame as it most often comes
                at += kHeader;
            } else if (held_ > 0 || bytes[at] == orvex_start_byte) {
                header_[held_++] = bytes[at++];
                if (held_ == kHeader) {
                    judge_header();
                }
            } else {
                ++at;
            }
        }
        return ended;
    }

private:
    static constexpr jint kHeader = orvex_frame_header_size;
    static constexpr jint kMost = orvex_max_payload_size;

    static jint payload(const unsigned char* header) {
        return static_cast<jint>(header[2] | (static_cast<unsigned>(header[3]) << 8U));
    }

    // A whole header: an upload frame's sets where its end byte is due; any other leaves what
    // follows its start byte to be looked at again, for a start byte among it.
    void judge_header() {
        held_ = 0;
        if (header_[1] == orvex_command_upload && payload(&header_[0]) <= kMost) {
            due_ = payload(&header_[0]);
            return;
        }
        jint from = 1;
        while (from < kHeader && header_[from] != orvex_start_byte) {
            ++from;
        }
        for (; from < kHeader; ++from) {
            header_[held_++] = header_[from];
        }
    }

    unsigned char header_[kHeader] = {};  // the bytes of a header seen so far, start byte first
    jint held_ = 0;
    jint due_ = -1;  // bytes up to the end byte of the upload frame being passed; -1 outside one
};

constexpr jint kSessionFrame = 4;  // TransmitterSession.FRAME: an upload frame ended

FrameWatch& session_watch() {
    static FrameWatch watch;
    return watch;
}

// The session's records as the last call left them.
StagedRecords& session_reported() {
    // cppcheck-suppress unassignedVariable ; written through the reference handed out
    static StagedRecords reported;
    return reported;
}

// Feeds the first `length` staged bytes with the session's records; returns MONITOR_CHANGED |
// SBUS_CHANGED for those that differ from before the call, and kSessionFrame when an upload frame
// ended in the bytes. The records before the call are those the last call left, kept aside only
// when they changed.
jint parse_session(JNIEnv* env, jclass /*natives*/, jint length) {
    if (refused_staged_length(env, length)) {
        return 0;
    }
    StagedRecords& records = staging_area().session;
    feed_pieces(&staging_area().bytes[0], length, &records.monitor, &records.sbus);
    jint changed = session_watch().take(&staging_area().bytes[0], length) ? kSessionFrame : 0;
    StagedRecords& reported = session_reported();
    if (values_differ(records.monitor, reported.monitor)) {
        changed |= kMonitorChanged;
        copy_values(records.monitor, &reported.monitor);
    }
    if (values_differ(records.sbus, reported.sbus)) {
        changed |= kSbusChanged;
        copy_values(records.sbus, &reported.sbus);
    }
    return changed;
}

// A new session: its records all 0, the watch at the start of a stream.
void begin_session(JNIEnv* /*env*/, jclass /*natives*/) {
    copy_values(StagedRecords{}, &staging_area().session);
    copy_values(StagedRecords{}, &session_reported());
    session_watch() = FrameWatch();
}

// The staging area as a direct buffer, a new one for each call: StreamStaging asks once, when its
// class is initialised, and keeps what it gets in final fields, so that nothing can swap it.
jobject staging_buffer(JNIEnv* env, jclass /*natives*/) {
    return env->NewDirectByteBuffer(&staging_area(), sizeof(StreamStaging));
}

// Reads the direct buffer's bytes where they lie; the records are staged as for parse_staged.
jint parse_direct(JNIEnv* env, jclass /*natives*/, jobject buffer, jint position, jint length,
                  jint given) {
    if (refused_null(env, buffer, "data")) {
        return 0;
    }
    auto* address = static_cast<unsigned char*>(env->GetDirectBufferAddress(buffer));
    if (address == nullptr) {
        throw_about(env, kBadValue, "data", " is not a direct buffer");
        return 0;
    }
    const jlong capacity = env->GetDirectBufferCapacity(buffer);
    if (position < 0 || length < 0 || position > capacity - length) {
        throw_about(env, kOutsideArray, "data", ": position and length are not within the buffer");
        return 0;
    }
    return parse_with_staged_records(address + position, length, given);
}

// The bytes that a payload of this type needs, type byte included; 0 for a type the decoder does
// not know.
jint needed_size(jbyte type) {
    switch (static_cast<unsigned char>(type)) {
        case orvex_type_monitor: return orvex_monitor_payload_size;
        case orvex_type_sbus: return orvex_sbus_payload_size;
        case orvex_type_monitor_sbus: return orvex_monitor_sbus_payload_size;
        default: return 0;
    }
}

// The decoder has no length and reads as many bytes as the type byte says: a payload shorter
// than that, or of a type it does not know, is not decoded, as OrvexInterface.decodeE5 refuses
// it, so that the decoder never reads past the bytes copied. It reads at most 95 bytes, so no
// more are copied. Returns whether it decoded the payload.
jboolean decode(JNIEnv* env, jclass /*natives*/, jbyteArray data, jint offset, jint length,
                jcharArray monitor, jcharArray sbus) {
    constexpr jint kLargest = orvex_monitor_sbus_payload_size;
    if (refused_range(env, data, "data", offset, length) || length == 0) {
        return JNI_FALSE;
    }
    jbyte payload[kLargest];
    env->GetByteArrayRegion(data, offset, length < kLargest ? length : kLargest, &payload[0]);
    const jint needed = needed_size(payload[0]);
    if (needed == 0 || length < needed) {
        return JNI_FALSE;
    }
    StreamRecords records(env, monitor, sbus);
    if (failed(env)) {
        return JNI_FALSE;
    }
    decode_e5_func(as_bytes(&payload[0]), records.monitor(), records.sbus());
    records.store_changes(env);
    return JNI_TRUE;
}

// Java has checked the report's length (and the compatible report's first byte, which the parser
// checks too). The parser overwrites every field of a report it takes.
template <typename Record, unsigned Size, void (*Parse)(Record*, unsigned char*, unsigned char)>
void parse_report(JNIEnv* env, jclass /*natives*/, jcharArray record, jbyteArray data,
                  jint offset) {
    if (refused_null(env, record, "record") || refused_range(env, data, "data", offset, Size)) {
        return;
    }
    jbyte report[Size];
    env->GetByteArrayRegion(data, offset, Size, &report[0]);
    RecordCopy<Record> copy(env, record);
    if (failed(env)) {
        return;
    }
    Parse(copy.record(), as_bytes(&report[0]), static_cast<unsigned char>(Size));
    copy.store(env);
}

void convert(JNIEnv* env, jclass /*natives*/, jintArray destination, jintArray source) {
    unsigned short channels[orvex_sbus_channels];
    if (refused_channels(env, destination, "destination") ||
        !load_channels(env, source, "source", &channels[0])) {
        return;
    }
    convert_std_sbus_data(&channels[0], &channels[0]);
    jint values[orvex_sbus_channels];
    for (unsigned k = 0; k < orvex_sbus_channels; ++k) {
        values[k] = channels[k];
    }
    env->SetIntArrayRegion(destination, 0, orvex_sbus_channels, &values[0]);
}

// Byte 0 of the frame is the caller's header byte, which the encoders never write: only bytes
// 1 to 24 go back to the Java array. Everything is checked before the encoder runs, as the second
// one advances its frame counter.
template <void (*Encode)(unsigned char*, unsigned short*)>
void encode(JNIEnv* env, jclass /*natives*/, jbyteArray frame, jint offset, jintArray channels) {
    unsigned short values[orvex_sbus_channels];
    if (refused_range(env, frame, "frame", offset, orvex_sbus_frame_size) ||
        !load_channels(env, channels, "channels", &values[0])) {
        return;
    }
    jbyte bytes[orvex_sbus_frame_size];
    Encode(as_bytes(&bytes[0]), &values[0]);
    env->SetByteArrayRegion(frame, offset + 1, orvex_sbus_frame_size - 1, &bytes[1]);
}

template <typename Function>
JNINativeMethod method(const char* name, const char* signature, Function* function) {
    return {const_cast<char*>(name), const_cast<char*>(signature),
            reinterpret_cast<void*>(function)};
}

}  // namespace

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
        return JNI_ERR;
    }
    jclass natives = env->FindClass(kNativeMethodsClass);
    if (natives == nullptr) {
        return JNI_ERR;  // NoClassDefFoundError is pending
    }
    const JNINativeMethod methods[] = {
        method("construct", "()V", construct),
        method("requestUploadPortData", "([BIII)V", request_upload),
        method("stopUploadPortData", "([BI)V", stop_upload),
        method("staging", "()Ljava/nio/ByteBuffer;", staging_buffer),
        method("parsePortData", "(II)I", parse_staged),
        method("parsePortDataDirect", "(Ljava/nio/ByteBuffer;III)I", parse_direct),
        method("parseSession", "(I)I", parse_session),
        method("beginSession", "()V", begin_session),
        method("decodeE5", "([BII[C[C)Z", decode),
        method("parseHidGameControllerDevice", "([C[BI)V",
               parse_report<HID_GAME_CONTROLLER_STRUCTURE, orvex_hid_game_report_size,
                            parse_hid_game_controller_device>),
        method("parseHidCompatibleDevice", "([C[BI)V",
               parse_report<HID_COMMUNICATION_STRUCTURE, orvex_hid_compatible_report_size,
                            parse_hid_compatible_device>),
        method("convertStdSbusData", "([I[I)V", convert),
        method("encodeSbusDataV1", "([BI[I)V", encode<encode_sbus_data_v1>),
        method("encodeSbusDataV2", "([BI[I)V", encode<encode_sbus_data_v2>),
    };
    constexpr auto kCount = static_cast<jint>(sizeof methods / sizeof methods[0]);
    if (env->RegisterNatives(natives, &methods[0], kCount) != JNI_OK) {
        return JNI_ERR;
    }
    return JNI_VERSION_1_6;
}
