#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into tests/fuzz/corpus/<target>/.

Each seed is laid out the way its target reads its input, so that the fuzzer starts from inputs
that reach the interesting paths (a complete forged ROM set, a display list with calls, a speech
FIFO being filled, joined POKEY channels, a mathbox program with multiply steps). Deterministic:
running it again gives the same files.
"""
import io
import os
import random
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(11)


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def pattern(n):
    return bytes((i * 37 + 11) & 0xFF for i in range(n))


def u16(v):
    return struct.pack(">H", v & 0xFFFF)


# ---- roms_zip: archives as files on disk.
def archive(entries, zip64=False):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            with z.open(info, "w", force_zip64=zip64) as f:
                f.write(data)
    return buf.getvalue()


S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
inner = archive([("inner.bin", pattern(256), S)])
put("roms_zip", "empty", b"")
put("roms_zip", "no_entries", archive([]))
put("roms_zip", "stored_and_deflated",
    archive([("a.4b", pattern(256), S), ("b.7h", pattern(1024), D), ("odd", b"xyz", S)]))
put("roms_zip", "folder_and_nested",
    archive([("sub/", b"", S), ("sub/c.bin", pattern(256), D), ("nested.zip", inner, S)]))
put("roms_zip", "zip64", archive([("big.1l", pattern(4096), D)], zip64=True))

# ---- roms_folder: count, then per entry kind, selector and its bytes.
def entry_plain(size_class):  # kind 0
    return bytes([0x00, size_class, 8]) + pattern(8)


def entry_raw(data):  # kind 0 with raw bytes
    return bytes([0x00, 0x80, len(data)]) + data


def entry_zip(data, upper=False):  # kinds 1, 2
    return bytes([0x02 if upper else 0x01, 0]) + u16(len(data)) + data


def forge_bytes():  # pattern length, pattern, offset of the forced CRC
    return bytes([4]) + pattern(4) + u16(rng.randrange(65536))


def entry_forged(row, how=0):  # kind 6/7
    return bytes([0x06 | how << 3, row]) + forge_bytes()


def entry_set(how=0):
    return bytes([0x07 | how << 3, 0xF0]) + forge_bytes() * 13


put("roms_folder", "whole_set", bytes([1]) + entry_set())
put("roms_folder", "set_by_aliases_and_nibbles",
    bytes([3]) + entry_set(how=1) + entry_forged(9, how=4) + entry_forged(0, how=2))
put("roms_folder", "mixed",
    bytes([9]) + entry_plain(1) + entry_plain(6) + entry_plain(7) + entry_raw(b"abc")
    + entry_zip(archive([("x", pattern(256), S)])) + entry_zip(b"PK\x05\x06" + bytes(18), True)
    + bytes([0x03, 4]) + forge_bytes() + bytes([8]) + pattern(8)  # sub-folder
    + bytes([0x04, 1])  # link to the last file
    + bytes([0x05, 1]))  # FIFO named like an archive

# ---- m6809: events, registers, options, then the memory image (tiled over 64 KB).
def m6809_seed(events, regs, options, block):
    out = bytes([len(events)])
    for delay, action in events:
        out += bytes([delay, action])
    a, b, dp, cc, x, y, u, s, pc = regs
    out += bytes([a, b, dp, cc]) + u16(x) + u16(y) + u16(u) + u16(s) + u16(pc)
    return out + bytes([options]) + block


block = bytearray(256)
code = bytes([
    0x1C, 0xAF,        # ANDCC #$AF: unmask IRQ and FIRQ
    0x86, 0x05,        # LDA #5
    0x4A,              # DECA
    0x26, 0xFD,        # BNE back to DECA
    0x3F,              # SWI
    0x13,              # SYNC
    0x3C, 0xEF,        # CWAI #$EF
    0x10, 0x3F,        # SWI2
    0x11, 0x3F,        # SWI3
    0x34, 0xFF,        # PSHS everything
    0x35, 0x7F,        # PULS everything but PC
    0xA6, 0x9F, 0x00, 0x40,  # LDA [$0040]
    0x10, 0xAE, 0xB1,  # LDY [,Y++]
    0x3D,              # MUL
    0x19,              # DAA
    0x01,              # undefined
    0x7E, 0x00, 0x00,  # JMP $0000
])
block[0:len(code)] = code
for at in (0x80, 0x90, 0xA0, 0xB0):
    block[at] = 0x3B  # RTI
for vector, handler in ((0xF2, 0xB0), (0xF4, 0xB0), (0xF6, 0x90), (0xF8, 0x80), (0xFA, 0xB0),
                        (0xFC, 0xA0), (0xFE, 0x00)):
    block[vector:vector + 2] = u16(handler)
events = [(10, 0x00), (20, 0x01), (30, 0x02), (10, 0x03), (40, 0x04), (5, 0x05), (60, 0x07 | 0x30),
          (80, 0x06), (40, 0x04)]
put("m6809", "program_with_interrupts",
    m6809_seed(events, (1, 2, 0, 0x50, 0x1000, 0x2000, 0x3000, 0x8000, 0x0000), 3, bytes(block)))
put("m6809", "random_memory",
    m6809_seed([(0, 0x04), (100, 0x00)], (0, 0, 0, 0, 0, 0, 0, 0, 0), 1,
               bytes(rng.randrange(256) for _ in range(1024))))

# ---- avg: options, PROM changes, display list, start time, operations.
def long_vector(dx, dy, index):
    x, y = dx & 0x1FFF, dy & 0x1FFF
    return bytes([y >> 8, y & 0xFF, ((index & 0x0E) << 4) | (x >> 8), x & 0xFF])


def short_vector(dx, dy, index):
    return bytes([0x40 | (dy & 0x1F), ((index & 0x0E) << 4) | (dx & 0x1F)])


def with_address(op_bits, byte_address):
    word = (byte_address >> 1) & 0x1FFF
    return bytes([op_bits | (word >> 8), word & 0xFF])


display = bytearray()
display += bytes([0x60 | 7, 255])  # colour white, intensity 255
display += bytes([0x70 | 1, 40])   # scale: one halving, linear 40
display += bytes([0x80, 0x00])     # centre
for k in range(12):
    display += long_vector(rng.randrange(-600, 600), rng.randrange(-600, 600), 2 + (k % 14))
display += with_address(0xA0, 0x100)  # call the subroutine
display += bytes([0x20, 0x00])        # halt
display += bytes(0x100 - len(display))
display += short_vector(5, -3, 14) + short_vector(-7, 9, 8) + bytes([0xC0, 0x00])  # return
display = bytes(display)


def avg_seed(options, prom_part, ops):
    return bytes([options]) + prom_part + u16(len(display)) + display + u16(100) + ops


def op(kind, dt=0, extra=b""):
    return bytes([kind]) + (u16(dt) if kind & 0x80 else bytes([dt])) + extra


avg_ops = (op(0x00, 0) + op(0x85, 3000) + op(0x02, 10) + op(0x80, 100) + op(0xC5, 4000, b"\x80")
           + op(0x82, 2000) + op(0x04, 5, u16(0x0004) + b"\x22") + op(0x00, 1) + op(0x85, 20000)
           + op(0x03, 0) + op(0x02, 0) + op(0x01, 7) + op(0x85, 30000))
put("avg", "test_prom_list", avg_seed(0x00, b"", avg_ops))
put("avg", "changed_prom_list", avg_seed(0x02, bytes([2, 0x95, 0x0C, 0xE1, 0x0F]), avg_ops))
prom = bytes(rng.randrange(256) for _ in range(256))
put("avg", "random_prom", avg_seed(0x01, prom, avg_ops))

# ---- tms5220: timing choice, then operations (whole write cycles fill the FIFO).
def write_cycles(data):
    out = b""
    for v in data:
        out += bytes([0x06, 2, 0x80, v])
    return out


frames = bytes(rng.randrange(256) for _ in range(40))
put("tms5220", "speak_external",
    bytes([0]) + write_cycles([0x60]) + write_cycles(frames[:20])
    + (bytes([0x85]) + u16(0xFFFF) + b"\x40") * 2 + write_cycles(frames[20:])
    + (bytes([0x85]) + u16(0xFFFF) + b"\x40") * 3 + bytes([0x07, 4, 0x10]))
put("tms5220", "commands_and_strobes",
    bytes([2]) + write_cycles([0x10, 0x50, 0x70, 0x30, 0x60]) + bytes(
        [0x02, 1, 0, 0x55, 0x00, 1, 0, 0x01, 5, 0, 0x04, 1, 0, 0x09, 40, 0, 0x03, 0, 0]))

# ---- pokey: writes, steps, runs and syncs.
def w(reg, v):
    return bytes([reg & 15, v])


def run(n16, shift=0):
    return bytes([0x80 | 0x20 | shift]) + u16(n16)


tones = (w(15, 3) + w(8, 0x00) + b"".join(w(2 * c, 10 + 20 * c) + w(2 * c + 1, 0xA8 + c)
                                            for c in range(4)) + w(9, 0))
put("pokey", "pure_tones", tones + run(20000) + bytes([0x40] * 8) + bytes([0xC0]) + run(30000, 2))
put("pokey", "joined_filtered_noise",
    w(15, 3) + w(8, 0xFF) + w(0, 3) + w(2, 1) + w(4, 7) + w(6, 2) + w(1, 0x08) + w(3, 0x4F)
    + w(5, 0x0C) + w(7, 0x2F) + w(9, 0) + run(50000, 1) + bytes([0xC0]) + w(8, 0x1E) + run(9000))
put("pokey", "held_then_released",
    tones + w(15, 0) + run(60000, 4) + bytes([0xC0]) + w(1, 0x1F) + w(15, 2) + run(40000)
    + bytes([0x41, 0xC0]))

# ---- mathbox: PROM (length, bytes), then operations.
def microcode(program, size=4096):
    p = bytearray(size)
    for i, (control, direct, address) in enumerate(program):
        word = control << 8 | direct << 7 | address
        p[i] = word >> 12 & 15
        p[0x400 + i] = word >> 8 & 15
        p[0x800 + i] = word >> 4 & 15
        p[0xC00 + i] = word & 15
    return bytes(p)


program = [(0x80, 1, 0), (0x40, 1, 1), (0x30, 1, 2), (0x0A, 0, 0), (0x20, 1, 4), (0x02, 0, 1),
           (0x07, 1, 3)]
ram = b"".join(bytes([0xC7]) + u16(a) + bytes([v]) for a, v in
               ((0, 0x12), (1, 0x34), (2, 0x01), (3, 0x00), (4, 0x7F), (5, 0xFF), (8, 0x80)))
mb_ops = (ram + bytes([0xC0, 0x00, 0x45]) + u16(100) + bytes([0xCB, 0x20, 0xDB, 0x00, 0xCA, 0x40,
          0x00, 0x84]) + u16(3) + bytes([0x64]) + u16(7) + bytes([0x44]) + u16(9) + bytes([0x24, 0x90, 0xCD, 0xC6, 0xC0, 0x01]))
put("mathbox", "multiply_program", u16(4096) + microcode(program) + mb_ops)
put("mathbox", "short_prom_no_halt", u16(16) + pattern(16) + bytes([0xC0, 0x05, 0x44]) + u16(500)
    + bytes([0x84]) + u16(65535) + bytes([0xE4, 0x10]))

# ---- input_script: text.
put("input_script", "typical",
    b"# coin up and start\n0 coin1 1\n6 coin1 0\n120 fire1 1\n121 fire1 0\n"
    b"200 yokex 255\n200 yokey 0\n300 yokex 128\n")
put("input_script", "blanks_and_order",
    b"\t10  test 1   # comment\r\n\n5 diagstep 1\n5 service 0\n18446744073709551615 tilt 1\n")
put("input_script", "bad_line", b"0 coin1 1\n1 yokex 256\n")

# ---- settings: file contents.
put("settings", "saved_file",
    b'{\n  "brightness": 100,\n  "glow": 100,\n  "trails": 100,\n  "dwell": 100,\n  "width": 100,\n'
    b'  "volume": 100,\n  "speech": 100,\n  "effects": 100,\n  "mouse_speed": 100,\n'
    b'  "invert_y": false,\n  "fullscreen": false,\n  "dsw0": 3,\n  "dsw1": 128\n}')
put("settings", "odd_values",
    b'{"brightness": 5, "mouse_speed": 1000, "width": 0, "speech": 50, "glow": 1e3,'
    b' "trails": -99999999999999999999, "dwell": 18446744073709551615, "invert_y": 1,'
    b' "fullscreen": true, "dsw0": null, "dsw1": "7", "extra": [1, {"a": 2}]}')
put("settings", "duplicates_and_volume", b'{"volume": 20, "volume": 300, "effects": 7}')
put("settings", "not_an_object", b'[1, 2, 3]')
put("settings", "broken", b'{"brightness": 150, ')
put("settings", "negative_markers", b'{"volume": -5, "speech": 50, "effects": 0, "mouse_speed": -1}')
put("settings", "controls",
    b'{"stick_dead_zone": 25, "stick_response": "curved", "yoke_stick": "either",'
    b' "bind_fire_1": {"keys": ["Left Ctrl", "Mouse Left", "Scancode 100"], "pad": ["a", "lefttrigger"]},'
    b' "bind_fire_2": {"keys": ["Z"], "pad": []}, "bind_menu": {"keys": ["Mouse Left"], "pad": []},'
    b' "bind_coin_1": {"keys": ["5", 6], "pad": ["back"]}, "bind_test": "F1"}')
