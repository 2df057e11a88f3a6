#!/usr/bin/env python3
"""Encoding tests of the cartridge's 6809 assembler.

Expected bytes are worked out from the 6809 data sheet: the opcode map (page-2 prefix 0x10,
page-3 prefix 0x11; direct +0x10, indexed +0x20, extended +0x30 from the immediate opcode of
an arithmetic row; 0x00/0x60/0x70 for the read-modify-write row), the indexed post-byte table
(bit 7 clear: 5-bit offset in bits 4-0; bit 7 set: bits 3-0 select the form, bit 4 indirect,
bits 6-5 the register X=00 Y=01 U=10 S=11), relative offsets counted from the next
instruction, the PSHS/PULS bit order PC U/S Y X DP B A CC and the EXG/TFR register codes
D=0 X=1 Y=2 U=3 S=4 PC=5 A=8 B=9 CC=A DP=B.
"""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
import asm6809  # noqa: E402


def assemble(source, org=0x1000, length=None):
    """Assembles source (lines indented by the caller) and returns the bytes from org on."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, 't.asm')
        with open(path, 'w') as f:
            f.write(source)
        asm = asm6809.Assembler()
        image = asm.assemble(path, 0, 0x10000)
        if length is None:
            end = org
            while end < 0x10000 and asm.written_at(end):
                end += 1
            length = end - org
        return bytes(image[org:org + length]), asm


def encode(line, org=0x1000, prelude=''):
    data, _ = assemble('%s    ORG $%04X\n    %s\n' % (prelude, org, line), org)
    return data


class EncodingCase(unittest.TestCase):
    def check_table(self, table, org=0x1000, prelude=''):
        for line, expected in table:
            with self.subTest(line=line):
                self.assertEqual(encode(line, org, prelude).hex(' '), expected)


class ImmediateTest(EncodingCase):
    def test_eight_bit(self):
        self.check_table([
            ('LDA #$12', '86 12'),
            ('LDB #$12', 'c6 12'),
            ('CMPB #-1', 'c1 ff'),
            ('ADDA #%00000101', '8b 05'),
            ("ORA #'A'", '8a 41'),
            ('ANDCC #$AF', '1c af'),
            ('ORCC #$50', '1a 50'),
            ('CWAI #$EF', '3c ef'),
        ])

    def test_sixteen_bit_and_prefixes(self):
        self.check_table([
            ('LDX #$1234', '8e 12 34'),
            ('LDD #-2', 'cc ff fe'),
            ('LDU #$2800', 'ce 28 00'),
            ('ADDD #1', 'c3 00 01'),
            ('SUBD #$0100', '83 01 00'),
            ('LDY #$1234', '10 8e 12 34'),     # page 2
            ('LDS #$2F00', '10 ce 2f 00'),     # page 2
            ('CMPD #$0102', '10 83 01 02'),    # page 2
            ('CMPY #7', '10 8c 00 07'),        # page 2
            ('CMPU #$8000', '11 83 80 00'),    # page 3
            ('CMPS #$2000', '11 8c 20 00'),    # page 3
        ])

    def test_out_of_range_and_missing_immediate(self):
        for line in ('LDA #256', 'LDA #-129', 'STA #1', 'STD #1', 'JSR #1', 'CLR #0'):
            with self.subTest(line=line):
                with self.assertRaises(asm6809.AsmError):
                    encode(line)


class DirectExtendedTest(EncodingCase):
    def test_direct_page_zero(self):
        self.check_table([
            ('LDA $10', '96 10'),
            ('STD <$20', 'dd 20'),
            ('LDX $00FE', '9e fe'),
            ('INC $30', '0c 30'),
            ('CLR $FF', '0f ff'),
            ('JMP <$40', '0e 40'),
            ('JSR $80', '9d 80'),
            ('CMPD $12', '10 93 12'),
            ('STS <$12', '10 df 12'),
            ('CMPU $34', '11 93 34'),
        ])

    def test_direct_page_set(self):
        self.check_table([
            ('LDB $4512', 'd6 12'),
            ('LDB $0012', 'f6 00 12'),   # another page: extended
            ('DEC <$4501', '0a 01'),
        ], prelude='    SETDP $45\n')

    def test_extended(self):
        self.check_table([
            ('LDA $1234', 'b6 12 34'),
            ('STA >$0010', 'b7 00 10'),
            ('JSR $E000', 'bd e0 00'),
            ('JMP $E000', '7e e0 00'),
            ('CLR $4503', '7f 45 03'),
            ('TST $4320', '7d 43 20'),
            ('LDY $2000', '10 be 20 00'),
            ('STS $2FF0', '10 ff 2f f0'),
            ('CMPS $1000', '11 bc 10 00'),
            ('ADDD $4700', 'f3 47 00'),
        ])

    def test_direct_operand_outside_page_is_rejected(self):
        with self.assertRaises(asm6809.AsmError):
            encode('LDA <$1234')

    def test_forward_reference_stays_extended(self):
        # The first pass cannot know a forward label's page, so both passes use extended.
        data, asm = assemble('    ORG $0010\n    LDA LATER\nLATER FCB 1\n', 0x10)
        self.assertEqual(data.hex(' '), 'b6 00 13 01')
        self.assertEqual(asm.symbols['LATER'], 0x13)


class IndexedTest(EncodingCase):
    def test_zero_offset_and_registers(self):
        self.check_table([
            ('LDA ,X', 'a6 84'),
            ('LDA ,Y', 'a6 a4'),
            ('LDA ,U', 'a6 c4'),
            ('LDA ,S', 'a6 e4'),
            ('LDA 0,X', 'a6 84'),
            ('NEG ,X', '60 84'),
            ('JMP ,Y', '6e a4'),
        ])

    def test_five_bit_offsets(self):
        self.check_table([
            ('LDA 5,X', 'a6 05'),
            ('LDA 1,X', 'a6 01'),
            ('LDA -16,Y', 'a6 30'),
            ('LDA 15,S', 'a6 6f'),
            ('STB -1,U', 'e7 5f'),
            ('TST 2,Y', '6d 22'),
            ('LEAS -2,S', '32 7e'),
        ])

    def test_eight_bit_offsets(self):
        self.check_table([
            ('LDA 16,X', 'a6 88 10'),
            ('LDA -17,Y', 'a6 a8 ef'),
            ('LDA -128,X', 'a6 88 80'),
            ('LDA 127,S', 'a6 e8 7f'),
            ('LDA <1,X', 'a6 88 01'),     # forced 8-bit
            ('STD 100,U', 'ed c8 64'),
        ])

    def test_sixteen_bit_offsets(self):
        self.check_table([
            ('LDA 128,X', 'a6 89 00 80'),
            ('LDD -129,U', 'ec c9 ff 7f'),
            ('LDA >0,X', 'a6 89 00 00'),  # forced 16-bit
            ('LEAY $1000,Y', '31 a9 10 00'),
        ])

    def test_accumulator_offsets(self):
        self.check_table([
            ('LDA A,X', 'a6 86'),
            ('LDA B,Y', 'a6 a5'),
            ('LEAX D,U', '30 cb'),
            ('STA B,S', 'a7 e5'),
        ])

    def test_auto_increment_and_decrement(self):
        self.check_table([
            ('LDA ,X+', 'a6 80'),
            ('LDD ,Y++', 'ec a1'),
            ('STA ,-U', 'a7 c2'),
            ('LDX ,--S', 'ae e3'),
            ('CLR ,X+', '6f 80'),
        ])

    def test_indirect(self):
        self.check_table([
            ('LDA [,X]', 'a6 94'),
            ('LDA [,Y++]', 'a6 b1'),
            ('LDA [,--X]', 'a6 93'),
            ('LDA [4,X]', 'a6 98 04'),      # indirect has no 5-bit form
            ('LDA [300,U]', 'a6 d9 01 2c'),
            ('LDA [B,X]', 'a6 95'),
            ('LDA [D,Y]', 'a6 bb'),
            ('LDA [$1234]', 'a6 9f 12 34'),  # extended indirect
            ('JSR [$FFF0]', 'ad 9f ff f0'),
            ('JMP [,X]', '6e 94'),
        ])

    def test_invalid_forms(self):
        for line in ('LDA [,X+]', 'LDA [,-X]', 'LDA 1,X+', 'LDA ,Q', 'LDA 3,A', 'LDA ,X+++'):
            with self.subTest(line=line):
                with self.assertRaises(asm6809.AsmError):
                    encode(line)

    def test_pc_relative(self):
        # Offsets count from the address after the last offset byte.
        self.check_table([
            ('LEAX $1010,PCR', '30 8c 0d'),         # $1010 - $1003
            ('LDA $0F80,PCR', 'a6 8d ff 7c'),       # -131 does not fit: $0F80 - $1004
            ('LDA [$1010,PCR]', 'a6 9c 0d'),
            ('LDA [$2000,PCR]', 'a6 9d 0f fc'),     # $2000 - $1004
            ('LDB $1082,PCR', 'e6 8c 7f'),          # largest forward 8-bit offset
            ('LDA 5,PC', 'a6 8c 05'),               # a literal offset
        ])

    def test_pc_relative_forward_reference_is_sixteen_bit(self):
        data, _ = assemble('    ORG $1000\n    LEAX FWD,PCR\nFWD FCB $AA\n')
        self.assertEqual(data.hex(' '), '30 8d 00 00 aa')


class BranchTest(EncodingCase):
    def test_short(self):
        self.check_table([
            ('BRA $1000', '20 fe'),
            ('BRN $1002', '21 00'),
            ('BHI $1004', '22 02'),
            ('BNE $1012', '26 10'),
            ('BEQ $0F82', '27 80'),   # -128
            ('BLE $1081', '2f 7f'),   # +127
            ('BHS $1000', '24 fe'),
            ('BLO $1000', '25 fe'),
            ('BMI $1000', '2b fe'),
            ('BGE $1000', '2c fe'),
            ('BSR $1005', '8d 03'),
        ])

    def test_long(self):
        self.check_table([
            ('LBRA $2000', '16 0f fd'),        # $2000 - $1003
            ('LBSR $0FFF', '17 ff fc'),
            ('LBEQ $1000', '10 27 ff fc'),     # $1000 - $1004
            ('LBNE $1104', '10 26 01 00'),
            ('LBCS $1004', '10 25 00 00'),
            ('LBRN $1000', '10 21 ff fc'),
        ])

    def test_short_out_of_range(self):
        for line in ('BRA $1082', 'BNE $0F81'):
            with self.subTest(line=line):
                with self.assertRaises(asm6809.AsmError):
                    encode(line)


class RegisterTest(EncodingCase):
    def test_stack_masks(self):
        self.check_table([
            ('PSHS A,B,X', '34 16'),
            ('PULS CC,A,B,DP,X,Y,U,PC', '35 ff'),
            ('PSHU S,Y', '36 60'),
            ('PULU PC,S,CC', '37 c1'),
            ('PULS D,PC', '35 86'),
            ('PSHS U', '34 40'),
            ('PSHS CC', '34 01'),
            ('PSHS DP', '34 08'),
        ])

    def test_stack_mask_errors(self):
        for line in ('PSHS S', 'PULU U', 'PSHS A,A', 'PSHS D,B', 'PSHS Q'):
            with self.subTest(line=line):
                with self.assertRaises(asm6809.AsmError):
                    encode(line)

    def test_transfer_codes(self):
        self.check_table([
            ('TFR X,Y', '1f 12'),
            ('TFR A,B', '1f 89'),
            ('EXG D,X', '1e 01'),
            ('TFR CC,A', '1f a8'),
            ('TFR A,DP', '1f 8b'),
            ('TFR S,U', '1f 43'),
            ('EXG X,PC', '1e 15'),
            ('EXG B,CC', '1e 9a'),
        ])

    def test_transfer_size_mismatch(self):
        for line in ('TFR A,X', 'EXG D,B', 'TFR X', 'TFR Q,A'):
            with self.subTest(line=line):
                with self.assertRaises(asm6809.AsmError):
                    encode(line)

    def test_inherent(self):
        self.check_table([
            ('MUL', '3d'), ('CLRA', '4f'), ('ASLB', '58'), ('LSLA', '48'), ('NEGB', '50'),
            ('SEX', '1d'), ('ABX', '3a'), ('RTI', '3b'), ('RTS', '39'), ('SYNC', '13'),
            ('DAA', '19'), ('SWI', '3f'), ('SWI2', '10 3f'), ('SWI3', '11 3f'), ('TSTA', '4d'),
        ])


class DirectiveTest(unittest.TestCase):
    def test_data_and_expressions(self):
        src = ('    ORG $2000\n'
               'VAL EQU $1234\n'
               '    FCB 1,-1,VAL>>8,VAL&$FF,~0&$FF,(3+4)*2,\'Z\'\n'
               '    FDB VAL,*,-2\n'
               '    FCC "HI, ;X"\n'
               '    RMB 2\n'
               '    FCB %101|$10\n')
        data, _ = assemble(src, 0x2000, 24)
        self.assertEqual(data.hex(' '), '01 ff 12 34 ff 0e 5a 12 34 20 09 ff fe 48 49 2c 20 3b 58'
                                        ' ff ff 15 ff ff')

    def test_operator_precedence_is_c_like(self):
        # C: 5 & (3 == 3) = 1; 1 | (2 ^ (3 & 6)) = 1; (2 + 3) * 4 would need parentheses.
        data, _ = assemble('    ORG $10\n    FCB 5&3==3,1|2^3&6,2+3*4,(2+3)*4,-7/2,-7%2,1<<4>>2\n',
                           0x10)
        self.assertEqual(data.hex(' '), '01 01 0e 14 fd ff 04')

    def test_local_labels_scope(self):
        # ".x" belongs to the last plain label; "_" labels (made by macros) leave the scope.
        src = ('    ORG $20\n'
               'ONE BRA .x\n'
               '_m  FCB 0\n'
               '.x  FCB 1\n'
               'TWO BRA .x\n'
               '.x  FCB 2\n')
        data, asm = assemble(src, 0x20)
        self.assertEqual(data.hex(' '), '20 01 00 01 20 00 02')
        self.assertEqual((asm.symbols['ONE.x'], asm.symbols['TWO.x']), (0x23, 0x26))

    def test_set_include_fill_align_and_assert(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, 'inc.asm'), 'w') as f:
                f.write('    FCB N\n')
            with open(os.path.join(d, 't.asm'), 'w') as f:
                f.write('N SET 1\n    ORG $40\n    INCLUDE "inc.asm"\nN SET N+1\n'
                        '    INCLUDE "inc.asm"\n    ALIGN 4\n    FILL $AA,3\n'
                        '    ASSERT *==$47\n')
            asm = asm6809.Assembler()
            image = asm.assemble(os.path.join(d, 't.asm'), 0, 0x100)
            self.assertEqual(bytes(image[0x40:0x48]).hex(' '), '01 02 ff ff aa aa aa ff')
            with open(os.path.join(d, 'bad.asm'), 'w') as f:
                f.write('    ORG $40\n    FCB 1\n    ASSERT *==$40,"too long"\n')
            with self.assertRaisesRegex(asm6809.AsmError, 'too long'):
                asm6809.Assembler().assemble(os.path.join(d, 'bad.asm'), 0, 0x100)

    def test_macro_local_labels_and_conditionals(self):
        src = ('SKIP MACRO\n'
               '    BRA .n\\@\n'
               '    FCB \\1\n'
               '.n\\@\n'
               '    IF \\0>1\n'
               '    FCB \\2\n'
               '    ENDIF\n'
               '    ENDM\n'
               '    ORG $3000\n'
               'TOP SKIP $11\n'
               '    SKIP $22,$33\n')
        data, _ = assemble(src, 0x3000)
        self.assertEqual(data.hex(' '), '20 01 11 20 01 22 33')

    def test_second_bank_image_address(self):
        src = ('    ORG $6000\n    FCB 1\n    ORG $6000,$10000\n    FCB 2\n')
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 't.asm')
            with open(path, 'w') as f:
                f.write(src)
            image = asm6809.Assembler().assemble(path, 0x6000, 0xC000)
        self.assertEqual((image[0], image[0xA000]), (1, 2))

    def test_overlap_and_undefined_symbol(self):
        for src in ('    ORG $10\n    FCB 1\n    ORG $10\n    FCB 2\n',
                    '    ORG $10\n    LDA MISSING\n',
                    'A EQU 1\nA EQU 2\n'):
            with self.subTest(src=src):
                with self.assertRaises(asm6809.AsmError):
                    assemble(src, 0x10)


if __name__ == '__main__':
    unittest.main()
