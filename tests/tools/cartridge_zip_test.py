#!/usr/bin/env python3
"""Checks the built test cartridge archive against the machine's ROM set table: every one of
the 13 files is present with its table size and CRC-32, and the archive says it is a test
cartridge, not the original game.

    cartridge_zip_test.py dravonek-test.zip
"""
import struct
import sys
import unittest
import zipfile
import zlib

ZIP_PATH = None

# name, CRC-32, size: the ROM set table.
TABLE = [
    ('136021-214.1f', 0x04F1876E, 16384),
    ('136021-102.1hj', 0xF725E344, 8192),
    ('136021-203.1jk', 0xF6DA0A00, 8192),
    ('136021-104.1kl', 0x7E406703, 8192),
    ('136021-206.1m', 0xC7E51237, 8192),
    ('136021-105.1l', 0x538E7D2F, 4096),
    ('136021-107.1jk', 0xDBF3AEA2, 8192),
    ('136021-208.1h', 0xE38070A8, 8192),
    ('136021-109.4b', 0x82FC3EB2, 256),
    ('136021-110.7h', 0x810E040E, 1024),
    ('136021-111.7j', 0xAE69881C, 1024),
    ('136021-112.7k', 0xECF22628, 1024),
    ('136021-113.7l', 0x83FEBFDE, 1024),
]


class ArchiveTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(ZIP_PATH) as z:
            cls.entries = {info.filename: z.read(info) for info in z.infolist()}

    def test_every_file_has_its_size_and_crc(self):
        for name, crc, size in TABLE:
            with self.subTest(name=name):
                self.assertIn(name, self.entries)
                data = self.entries[name]
                self.assertEqual(len(data), size)
                self.assertEqual(zlib.crc32(data) & 0xFFFFFFFF, crc)

    def test_nothing_else_but_the_readme(self):
        self.assertEqual(set(self.entries) - {n for n, _, _ in TABLE}, {'README.txt'})

    def test_says_it_is_not_the_original_game(self):
        self.assertIn(b'NOT the original arcade game', self.entries['README.txt'])
        for name in ('136021-102.1hj', '136021-107.1jk'):
            with self.subTest(name=name):
                self.assertTrue(b'NOT THE ORIGINAL GAME' in self.entries[name])

    def test_reset_vectors_point_into_program_rom(self):
        main_reset = struct.unpack('>H', self.entries['136021-206.1m'][0x1FFE:0x2000])[0]
        self.assertGreaterEqual(main_reset, 0x8000)
        # The sound processor's 0xFFFE is the last word of the file placed at 0xE000.
        sound_reset = struct.unpack('>H', self.entries['136021-208.1h'][0x1FFE:0x2000])[0]
        self.assertGreaterEqual(sound_reset, 0xC000)

    def test_banks_carry_their_signatures(self):
        banked = self.entries['136021-214.1f']
        self.assertEqual((banked[0], banked[0x2000]), (0xB1, 0xB2))


if __name__ == '__main__':
    ZIP_PATH = sys.argv.pop(1)
    unittest.main()
