#!/usr/bin/env python3
"""Microcode of the Dravonek test cartridge's mathbox programs (not the original game's).

Writes the 4096 bytes of the four 4-bit microcode PROMs, one after the other: PROM n holds
bits 15-12, 11-8, 7-4, 3-0 of each 16-bit microinstruction word in its low nibble. A word is
control byte << 8 | address mode << 7 | 7-bit address; address mode 1 addresses words 0-127
directly, 0 addresses word (block counter << 2) | (address & 3).

    mathbox.py OUTPUT.bin

Programs (start value = word address / 4, written to $4700):
    $00 MXV1  vertex in the current block := M1 x vertex  (M1 at words 0-8, row-major)
    $08 MXV2  vertex in the current block := M2 x vertex  (M2 at words 16-24)
    $10 PROJ  x, y of the current block := Q * x, Q * y  (Q at word 40); next block
Matrix entries and Q are fractions with 1.0 = $4000: the multiply step adds 4 * A * C to the
accumulator, whose upper half (>> 16) is then A * C / 16384. Word 41 must hold 0 (B).
"""
import sys

LOAD, STORE, HALT, BICINC, CLEAR, MULT, LDB, LDA = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80

M1, M2, V, Q, ZERO = 0, 16, 32, 40, 41


def direct(flags, word):
    return flags << 8 | 0x80 | word


def block(flags, word):
    return flags << 8 | (word & 3)


def matrix_times_vertex(m):
    prog = [direct(LDB, ZERO)]
    # Copy x, y, z to scratch words first: the results overwrite the block.
    for j in range(3):
        prog += [block(LOAD, j), direct(STORE, V + j)]
    for i in range(3):
        prog += [direct(CLEAR | LDA, m + 3 * i), direct(MULT, V + 0),
                 direct(LDA, m + 3 * i + 1), direct(MULT, V + 1),
                 direct(LDA, m + 3 * i + 2), direct(MULT, V + 2),
                 block(STORE | (HALT if i == 2 else 0), i)]
    return prog


def project():
    return [direct(LDB, ZERO),
            direct(CLEAR | LDA, Q), block(MULT, 0), block(STORE, 0),
            direct(CLEAR | LDA, Q), block(MULT, 1), block(STORE | BICINC | HALT, 1)]


PROGRAMS = {0x000: matrix_times_vertex(M1), 0x020: matrix_times_vertex(M2), 0x040: project()}


def main():
    words = [HALT << 8] * 1024  # anything started outside a program stops at once
    for start, prog in PROGRAMS.items():
        assert start % 4 == 0 and len(prog) <= 32
        words[start:start + len(prog)] = prog
    out = bytearray(4096)
    for i, w in enumerate(words):
        for n in range(4):
            out[0x400 * n + i] = (w >> (12 - 4 * n)) & 0xF
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
