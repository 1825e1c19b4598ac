// An independent decoder of the transmitter's upload frames, written from the link format for the
// tests: FA | command | length (16 bits, low byte first) | payload | 5F. Upload frames (command A5)
// carry a payload type, then 16-bit values, low byte first: type 0 the 15 monitor values, type 1
// sbus1 and sbus2 (16 each), type 2 both. It handles a clean stream from start to end, which is
// what the simulated transmitter sends; it is no model of the parser's recovery from bad bytes.
// Its bytes restate the link format on purpose, under the names that orvexinterface.h uses.
const START_BYTE = 0xfa;
const END_BYTE = 0x5f;
const COMMAND_UPLOAD = 0xa5;
const MONITOR_VALUES = 15;
const CHANNELS = 32;

export function decodeUploads(bytes) {
  const monitor = new Array(MONITOR_VALUES).fill(0);
  const sbus = new Array(CHANNELS).fill(0);
  let frames = 0;
  const word = (at) => bytes[at] | (bytes[at + 1] << 8);
  for (let at = 0; at + 4 < bytes.length;) {
    if (bytes[at] !== START_BYTE) {
      ++at;
      continue;
    }
    const length = word(at + 2);
    const end = at + 4 + length;
    if (end >= bytes.length) {
      break; // a frame cut by the end of the stream
    }
    if (bytes[at + 1] !== COMMAND_UPLOAD || bytes[end] !== END_BYTE) {
      throw new Error(`unexpected frame at byte ${at} in a simulated stream`);
    }
    const type = bytes[at + 4];
    let value = at + 5;
    if (type === 0 || type === 2) {
      for (let k = 0; k < MONITOR_VALUES; ++k, value += 2) monitor[k] = word(value);
    }
    if (type === 1 || type === 2) {
      for (let k = 0; k < CHANNELS; ++k, value += 2) sbus[k] = word(value);
    }
    ++frames;
    at = end + 1;
  }
  return { monitor, sbus, frames };
}

// An upload frame of payload type 0, 1 or 2 carrying `values` (15, 32 or 47 of them).
export function uploadFrame(type, values) {
  const length = 1 + 2 * values.length;
  const frame = [START_BYTE, COMMAND_UPLOAD, length & 0xff, length >> 8, type];
  for (const v of values) frame.push(v & 0xff, v >> 8);
  frame.push(END_BYTE);
  return frame;
}

// `count` frames of payload type `type`, each with values of its own, within 0 to 1200.
export function changingFrames(count, type = 2) {
  const values = [MONITOR_VALUES, CHANNELS, MONITOR_VALUES + CHANNELS][type];
  const out = [];
  for (let n = 0; n < count; ++n) {
    out.push(
      ...uploadFrame(
        type,
        Array.from({ length: values }, (_, k) => (n * 7 + k) % 1201),
      ),
    );
  }
  return Uint8Array.from(out);
}
