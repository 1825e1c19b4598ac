#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into the directories beside this script.

Run it again after changing it; the files it writes are kept in the repository. Stream seeds
(for parse_port_data_fuzzer and parse_chunking_fuzzer) use the targets' input format: one byte
selecting the records (bit 0 monitor, bit 1 SBUS), then chunks, each a length byte and its bytes.
"""
import pathlib
import shutil

HERE = pathlib.Path(__file__).resolve().parent
START, END = 0xFA, 0x5F
UPLOAD, START_UPLOAD, STOP_UPLOAD, OTHER = 0xA5, 0xE5, 0xE4, 0x10
MONITOR_VALUES, SBUS_VALUES = 15, 32


def values(seed, count):
    out = bytearray()
    for k in range(count):
        v = (seed * 0x3D09 + k * 0x9E37 + 0x1234) & 0xFFFF
        out += bytes([v & 0xFF, v >> 8])
    return bytes(out)


def payload(kind, seed):
    count = {0: MONITOR_VALUES, 1: SBUS_VALUES, 2: MONITOR_VALUES + SBUS_VALUES}[kind]
    return bytes([kind]) + values(seed, count)


def frame(command, body, end=END):
    return bytes([START, command, len(body) & 0xFF, len(body) >> 8]) + body + bytes([end])


def stream_seed(chunks, mask=3):
    out = bytearray([mask])
    for chunk in chunks:
        assert len(chunk) <= 255
        out += bytes([len(chunk)]) + chunk
    return bytes(out)


def split(data, *points):
    """Cuts `data` at the given offsets, then into pieces of at most 255 bytes."""
    pieces, last = [], 0
    for point in list(points) + [len(data)]:
        pieces.append(data[last:point])
        last = point
    out = []
    for piece in pieces:
        out += [piece[k:k + 255] for k in range(0, len(piece), 255)] or [b""]
    return out


def stream_seeds():
    m, s, b = (frame(UPLOAD, payload(k, 1 + k)) for k in range(3))
    start = bytes([START, START_UPLOAD, 2, 0, 1, 20, END])
    stop = bytes([START, STOP_UPLOAD, 0, 0, END])
    largest = frame(UPLOAD, (payload(2, 9) + bytes(495))[:495])
    seeds = {
        "monitor_frame": stream_seed([m]),
        "sbus_frame": stream_seed([s]),
        "both_frame": stream_seed([b]),
        "both_frame_monitor_only": stream_seed([b], mask=1),
        "both_frame_sbus_only": stream_seed([b], mask=2),
        "both_frame_no_records": stream_seed([b], mask=0),
        "split_after_start_byte": stream_seed(split(m, 1)),
        "split_after_command": stream_seed(split(s, 2)),
        "split_in_length": stream_seed(split(b, 3)),
        "split_before_end_byte": stream_seed(split(m, len(m) - 1)),
        "split_three_frames": stream_seed(split(m + s + b, 20, 70, 150)),
        "start_and_stop_frames": stream_seed([start + stop + m]),
        "start_frame_with_fa_5f": stream_seed([bytes([START, START_UPLOAD, 2, 0, START, END, END]) + s]),
        "other_command_hiding_frame": stream_seed([frame(OTHER, m)]),
        "bad_end_byte_then_good": stream_seed([frame(UPLOAD, payload(0, 7), end=0x00) + m]),
        "short_upload_frames": stream_seed([frame(UPLOAD, payload(2, 3)[:40]) + frame(UPLOAD, b"") + m]),
        "unknown_payload_type": stream_seed([frame(UPLOAD, bytes([7, 1, 2])) + s]),
        "length_above_495": stream_seed([bytes([START, UPLOAD, 0xF0, 0x01]) + m]),
        "stray_start_short_length": stream_seed([bytes([START, OTHER, 3, 0]) + m + s]),
        "frame_of_500_bytes": stream_seed(split(largest, 255)),
        "held_245_then_255": stream_seed([bytes([0x00]) * 10 + largest[:245]] + split(largest[245:] + m * 7, 255)[:1]),
        "held_246_then_255": stream_seed([bytes(9) + largest[:246]] + split(largest[246:] + m * 7, 255)[:1]),
        "garbage": stream_seed([bytes(range(256))[k:k + 200] for k in (0, 50)]),
        "empty_chunks": stream_seed([b"", m[:10], b"", m[10:]]),
        "byte_per_call": stream_seed([bytes([x]) for x in m]),
    }
    return seeds


def decode_seeds():
    seeds = {}
    for kind in (0, 1, 2):
        for mask in (0, 1, 2, 3):
            seeds[f"type{kind}_mask{mask}"] = bytes([mask]) + payload(kind, 20 + kind)
    seeds["type3"] = bytes([3, 3])
    seeds["type255"] = bytes([3, 255])
    return seeds


def hid_game_seeds():
    example = bytes.fromhex("34127856BC9A21436587A9CBED5F01807FAA55")
    return {
        "example_report": example,
        "packed_all_ones": example[:6] + b"\xff" * 11 + example[17:],
        "length_18": example[:18],
        "length_20": example + b"\x00",
        "compatible_length": bytes([START]) + bytes(34),
    }


def hid_compatible_seeds():
    report = bytes([START, 1, 2, 3]) + values(40, MONITOR_VALUES) + b"\x99"
    return {
        "report": report,
        "wrong_first_byte": b"\xf9" + report[1:],
        "length_34": report[:34],
        "length_36": report + b"\x00",
        "game_length": report[:19],
    }


def sbus_seeds():
    def channels(vals):
        return b"".join(v.to_bytes(2, "little") for v in vals)
    return {
        "zeros": channels([0] * 16),
        "max": channels([2047] * 16),
        "alternating": channels([0, 2047] * 8),
        "index": channels(range(16)),
        "scaling_edges": channels([0, 1, 2, 100, 500, 600, 1000, 1199, 1200, 1201, 2047, 2048,
                                   4095, 30000, 65534, 65535]),
        "above_11_bits": channels([2048, 0, 0, 0, 0, 0, 0, 2048] * 2),
    }


def command_seeds():
    return {"zero": bytes([0, 0]), "max": bytes([255, 255]), "frame_bytes": bytes([START, END])}


def main():
    sets = {
        "stream": stream_seeds(),
        "decode_e5": decode_seeds(),
        "hid_game_controller": hid_game_seeds(),
        "hid_compatible": hid_compatible_seeds(),
        "sbus": sbus_seeds(),
        "command_frames": command_seeds(),
    }
    for name, seeds in sets.items():
        directory = HERE / name
        shutil.rmtree(directory, ignore_errors=True)
        directory.mkdir()
        for seed_name, data in seeds.items():
            (directory / seed_name).write_bytes(data)
        print(f"{name}: {len(seeds)} seeds")


if __name__ == "__main__":
    main()
