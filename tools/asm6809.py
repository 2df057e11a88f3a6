#!/usr/bin/env python3
"""A small two-pass 6809 assembler for the Dravonek test cartridge.

Covers what the cartridge sources use: the whole 6809 instruction set with the data sheet's
addressing modes (inherent, immediate 8/16-bit, direct, extended, every indexed post-byte form,
extended indirect, relative and long relative), labels (".name" labels are local to the last
plain label), expressions, macros, conditionals and the usual data directives.

    asm6809.py SOURCE -o IMAGE --base ADDR --size N [-I DIR] [--list FILE] [--symbols FILE]

The output is a flat image of N bytes covering image addresses BASE..BASE+N-1, unused bytes
0xFF. "ORG addr" places the following bytes at processor address addr; "ORG addr,image"
places them at another image address (a second ROM bank seen at the same processor
addresses). Writing a byte twice, or outside the image, is an error.

Labels starting with '_' (as macros make them with \\@) do not open a new scope for local
labels.

Source syntax (case-insensitive mnemonics and registers, case-sensitive symbols):
    label   OPCODE  operand     ; comment        (a '*' in column 1 starts a comment line)
    NAME    EQU     expr        (also SET or '=' for a redefinable symbol)
    ORG expr[,image]  FCB/DB  FDB/DW  FCC "text"  RMB/DS n  FILL value,count  ALIGN n
    SETDP page  INCLUDE "file"  ASSERT expr[,"message"]  IF expr / ELSE / ENDIF  END
    NAME MACRO ... ENDM   (body: \\1..\\9 arguments, \\0 their number, \\@ a unique number)
Numbers: 123, $7F, 0x7F, %1010, 0b1010, 'c'. '*' is the current address. Operators as in C
(comparisons give 1 or 0): == != < > <= >= | ^ & << >> + - * / % and unary - + ~. Operand prefixes: '#' immediate, '<' direct or 8-bit
offset, '>' extended or 16-bit offset.
"""

import argparse
import os
import re
import sys


class AsmError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Instruction tables (opcodes from the 6809 data sheet's opcode map)

INHERENT = {
    'NOP': 0x12, 'SYNC': 0x13, 'DAA': 0x19, 'SEX': 0x1D, 'RTS': 0x39, 'ABX': 0x3A,
    'RTI': 0x3B, 'MUL': 0x3D, 'SWI': 0x3F, 'SWI2': 0x103F, 'SWI3': 0x113F,
}
# Accumulator forms of the read-modify-write row: row 0x40 for A, 0x50 for B.
RMW = {
    'NEG': 0x0, 'COM': 0x3, 'LSR': 0x4, 'ROR': 0x6, 'ASR': 0x7, 'ASL': 0x8, 'LSL': 0x8,
    'ROL': 0x9, 'DEC': 0xA, 'INC': 0xC, 'TST': 0xD, 'CLR': 0xF,
}
for _name, _low in RMW.items():
    INHERENT[_name + 'A'] = 0x40 | _low
    INHERENT[_name + 'B'] = 0x50 | _low

# Memory forms: direct opcode (row 0x00); indexed is +0x60, extended +0x70.
MEMORY = dict(RMW)
MEMORY['JMP'] = 0xE

# Arithmetic rows: name -> (immediate-mode opcode with prefix, operand bits, immediate allowed).
# Direct is +0x10, indexed +0x20, extended +0x30 on the last byte.
ALU = {}
for _side, _reg in ((0x80, 'A'), (0xC0, 'B')):
    for _low, _op in ((0x0, 'SUB'), (0x1, 'CMP'), (0x2, 'SBC'), (0x4, 'AND'), (0x5, 'BIT'),
                      (0x6, 'LD'), (0x8, 'EOR'), (0x9, 'ADC'), (0xA, 'OR'), (0xB, 'ADD')):
        ALU[_op + _reg] = (_side | _low, 8, True)
    ALU['ST' + _reg] = (_side | 0x7, 8, False)
ALU.update({
    'SUBD': (0x83, 16, True), 'ADDD': (0xC3, 16, True), 'CMPD': (0x1083, 16, True),
    'CMPU': (0x1183, 16, True), 'CMPX': (0x8C, 16, True), 'CMPY': (0x108C, 16, True),
    'CMPS': (0x118C, 16, True), 'LDD': (0xCC, 16, True), 'STD': (0xCD, 16, False),
    'LDX': (0x8E, 16, True), 'LDY': (0x108E, 16, True), 'STX': (0x8F, 16, False),
    'STY': (0x108F, 16, False), 'LDU': (0xCE, 16, True), 'LDS': (0x10CE, 16, True),
    'STU': (0xCF, 16, False), 'STS': (0x10CF, 16, False), 'JSR': (0x8D, 16, False),
})

IMMEDIATE_ONLY = {'ORCC': 0x1A, 'ANDCC': 0x1C, 'CWAI': 0x3C}
LEA = {'LEAX': 0x30, 'LEAY': 0x31, 'LEAS': 0x32, 'LEAU': 0x33}
STACK = {'PSHS': 0x34, 'PULS': 0x35, 'PSHU': 0x36, 'PULU': 0x37}
TRANSFER = {'EXG': 0x1E, 'TFR': 0x1F}

BRANCH_CONDITIONS = ['RA', 'RN', 'HI', 'LS', 'CC', 'CS', 'NE', 'EQ', 'VC', 'VS', 'PL', 'MI',
                     'GE', 'LT', 'GT', 'LE']
SHORT_BRANCH = {'B' + c: 0x20 + i for i, c in enumerate(BRANCH_CONDITIONS)}
SHORT_BRANCH.update({'BHS': 0x24, 'BLO': 0x25, 'BSR': 0x8D})
LONG_BRANCH = {'LB' + c: 0x1020 + i for i, c in enumerate(BRANCH_CONDITIONS)}
LONG_BRANCH.update({'LBHS': 0x1024, 'LBLO': 0x1025, 'LBRA': 0x16, 'LBSR': 0x17})

INDEX_REGISTER = {'X': 0x00, 'Y': 0x20, 'U': 0x40, 'S': 0x60}
# EXG/TFR register codes; the second value is the register's width.
TRANSFER_REGISTER = {
    'D': (0x0, 16), 'X': (0x1, 16), 'Y': (0x2, 16), 'U': (0x3, 16), 'S': (0x4, 16),
    'PC': (0x5, 16), 'A': (0x8, 8), 'B': (0x9, 8), 'CC': (0xA, 8), 'DP': (0xB, 8),
}
STACK_BITS = {'PC': 0x80, 'Y': 0x20, 'X': 0x10, 'DP': 0x08, 'B': 0x04, 'A': 0x02, 'CC': 0x01,
              'D': 0x06}

DIRECTIVES = {'ORG', 'EQU', 'SET', '=', 'FCB', 'DB', 'FDB', 'DW', 'FCC', 'RMB', 'DS', 'FILL',
              'ALIGN', 'SETDP', 'INCLUDE', 'ASSERT', 'END', 'MACRO', 'ENDM', 'IF', 'ELSE',
              'ENDIF'}


def opcode_bytes(op):
    """A prefixed opcode 0x10xx/0x11xx is two bytes, the prefix first."""
    return [op >> 8, op & 0xFF] if op > 0xFF else [op]


# ---------------------------------------------------------------------------------------------
# Expressions

TOKEN = re.compile(r"\s*(?:(0x[0-9a-fA-F]+|\$[0-9a-fA-F]+|0b[01]+|%[01]+|[0-9]+)|"
                   r"('(?:[^'\\]|\\.)')|([A-Za-z_.@][A-Za-z0-9_.@]*)|(<<|>>|==|!=|<=|>=|[-+*/%&|^~()<>]))")


class Expression:
    """Recursive-descent evaluator. Unknown symbols give None in the first pass."""

    def __init__(self, text, lookup, here):
        self.text = text
        self.lookup = lookup
        self.here = here
        self.tokens = []
        pos = 0
        text = text.rstrip()
        while pos < len(text):
            m = TOKEN.match(text, pos)
            if not m or m.end() == pos:
                raise AsmError('bad expression: %r' % self.text)
            pos = m.end()
            self.tokens.append(m)
        self.pos = 0

    def evaluate(self):
        if not self.tokens:
            raise AsmError('missing expression')
        value = self.binary(0)
        if self.pos != len(self.tokens):
            raise AsmError('bad expression: %r' % self.text)
        return value

    # C's precedence, lowest first.
    LEVELS = [('|',), ('^',), ('&',), ('==', '!='), ('<', '>', '<=', '>='), ('<<', '>>'),
              ('+', '-'), ('*', '/', '%')]
    COMPARISONS = ('==', '!=', '<', '>', '<=', '>=')

    def peek_operator(self):
        if self.pos < len(self.tokens):
            return self.tokens[self.pos].group(4)
        return None

    def binary(self, level):
        if level == len(self.LEVELS):
            return self.unary()
        left = self.binary(level + 1)
        while self.peek_operator() in self.LEVELS[level]:
            op = self.peek_operator()
            self.pos += 1
            right = self.binary(level + 1)
            if left is None or right is None:
                left = None
                continue
            if op in self.COMPARISONS:
                left = int({'==': left == right, '!=': left != right, '<': left < right,
                            '>': left > right, '<=': left <= right, '>=': left >= right}[op])
            elif op == '|': left |= right
            elif op == '^': left ^= right
            elif op == '&': left &= right
            elif op == '<<': left <<= right
            elif op == '>>': left >>= right
            elif op == '+': left += right
            elif op == '-': left -= right
            elif op == '*': left *= right
            else:
                if right == 0:
                    raise AsmError('division by zero')
                # Truncating division, as assemblers of the period did.
                q = abs(left) // abs(right)
                q = q if (left >= 0) == (right >= 0) else -q
                left = q if op == '/' else left - q * right
        return left

    def unary(self):
        if self.pos >= len(self.tokens):
            raise AsmError('bad expression: %r' % self.text)
        tok = self.tokens[self.pos]
        op = tok.group(4)
        if op in ('-', '+', '~'):
            self.pos += 1
            # '*' after a unary operator is still the location counter.
            v = self.unary()
            if v is None:
                return None
            return -v if op == '-' else (~v if op == '~' else v)
        if op == '(':
            self.pos += 1
            v = self.binary(0)
            if self.peek_operator() != ')':
                raise AsmError('missing ) in %r' % self.text)
            self.pos += 1
            return v
        if op == '*':
            self.pos += 1
            return self.here
        self.pos += 1
        if tok.group(1):
            s = tok.group(1).lower()
            if s.startswith('0x'): return int(s[2:], 16)
            if s.startswith('$'): return int(s[1:], 16)
            if s.startswith('0b'): return int(s[2:], 2)
            if s.startswith('%'): return int(s[1:], 2)
            return int(s, 10)
        if tok.group(2):
            c = tok.group(2)[1:-1]
            return ord(c[1]) if c.startswith('\\') else ord(c)
        if tok.group(3):
            return self.lookup(tok.group(3))
        raise AsmError('bad expression: %r' % self.text)


# ---------------------------------------------------------------------------------------------
# Source handling

def split_operands(text):
    """Splits at top-level commas (not inside quotes, parentheses or brackets)."""
    parts, depth, quote, cur = [], 0, None, ''
    for ch in text:
        if quote:
            cur += ch
            if ch == quote:
                quote = None
            continue
        if ch in '"\'':
            # A quote inside a word (as in A's) is not a string; only at a value's start.
            if ch == '"' or cur.strip() == '' or cur.rstrip()[-1:] in '(,+-*/|&^~#':
                quote = ch
            cur += ch
        elif ch in '([':
            depth += 1
            cur += ch
        elif ch in ')]':
            depth -= 1
            cur += ch
        elif ch == ',' and depth == 0:
            parts.append(cur.strip())
            cur = ''
        else:
            cur += ch
    parts.append(cur.strip())
    return parts


def strip_comment(line):
    quote = None
    for i, ch in enumerate(line):
        if quote:
            if ch == quote:
                quote = None
        elif ch == '"':
            quote = ch
        elif ch == "'" and i + 2 < len(line) and line[i + 2] == "'":
            quote = ch
        elif ch == ';':
            return line[:i]
    return line


class Line:
    def __init__(self, filename, number, text):
        self.filename = filename
        self.number = number
        self.text = text

    def where(self):
        return '%s:%d' % (self.filename, self.number)


class Assembler:
    def __init__(self, include_dirs=()):
        self.include_dirs = list(include_dirs)
        self.symbols = {}
        self.redefinable = set()
        self.macros = {}
        self.decisions = {}
        self.first_pass_labels = {}

    # -- symbols --------------------------------------------------------------------------
    def qualify(self, name):
        if name.startswith('.'):
            if self.scope is None:
                raise AsmError('local label %s before any label' % name)
            return self.scope + name
        return name

    def lookup(self, name):
        name = self.qualify(name)
        if name in self.symbols:
            return self.symbols[name]
        if self.pass_number == 1:
            return None
        raise AsmError('undefined symbol %s' % name)

    def value(self, text):
        return Expression(text, self.lookup, self.pc).evaluate()

    def known(self, text):
        """Value that must be known already in the first pass (sizes and conditions)."""
        v = self.value(text)
        if v is None:
            raise AsmError('%s must be defined before this line' % text)
        return v

    def define(self, name, value, redefinable=False):
        name = self.qualify(name)
        if not re.fullmatch(r'[A-Za-z_.@][A-Za-z0-9_.@]*', name):
            raise AsmError('bad symbol name %s' % name)
        if name in self.symbols and name not in self.redefinable and self.pass_number == 1:
            raise AsmError('symbol %s defined twice' % name)
        if self.pass_number == 2 and not redefinable and value is not None:
            before = self.first_pass_labels.get(name)
            if before is not None and before != value:
                raise AsmError('symbol %s moved between passes ($%X -> $%X)' % (name, before,
                                                                                  value))
        if redefinable:
            self.redefinable.add(name)
        if value is None:
            self.symbols.pop(name, None)
        else:
            self.symbols[name] = value

    # -- output ---------------------------------------------------------------------------
    def emit(self, data):
        for b in data:
            if b is None:
                b = 0
            if self.pass_number == 2:
                at = self.image_pc - self.base
                if not 0 <= at < self.size:
                    raise AsmError('byte at $%04X (image $%05X) is outside the image' %
                                   (self.pc & 0xFFFF, self.image_pc))
                if self.written[at]:
                    raise AsmError('byte at $%04X (image $%05X) written twice' %
                                   (self.pc & 0xFFFF, self.image_pc))
                self.written[at] = True
                self.image[at] = b & 0xFF
                self.line_bytes.append(b & 0xFF)
            self.pc = (self.pc + 1) & 0xFFFF
            self.image_pc += 1

    def written_at(self, image_address):
        at = image_address - self.base
        return 0 <= at < self.size and self.written[at]

    def skip(self, n):
        self.pc = (self.pc + n) & 0xFFFF
        self.image_pc += n

    # -- driver ---------------------------------------------------------------------------
    def read_file(self, path, from_line=None):
        candidates = [path]
        if from_line is not None:
            candidates.insert(0, os.path.join(os.path.dirname(from_line.filename), path))
        candidates += [os.path.join(d, path) for d in self.include_dirs]
        for c in candidates:
            if os.path.isfile(c):
                with open(c, encoding='utf-8') as f:
                    return [Line(c, i + 1, t.rstrip('\n')) for i, t in enumerate(f)]
        raise AsmError('cannot open %s' % path)

    def assemble(self, source, base, size):
        self.base, self.size = base, size
        lines = self.read_file(source)
        for self.pass_number in (1, 2):
            self.pc = 0
            self.image_pc = 0
            self.dp = 0
            self.scope = None
            self.statement = 0
            self.unique = 0
            self.macros = {}
            self.redefinable = set()
            if self.pass_number == 2:
                # Symbols keep their first-pass values until redefined, so forward
                # references resolve; a label that lands elsewhere is an error.
                self.first_pass_labels = dict(self.symbols)
                self.image = bytearray([0xFF] * size)
                self.written = [False] * size
                self.listing = []
            self.run(lines, None, 0)
        return self.image

    def run(self, lines, args, uid):
        """Assembles a list of lines; args are the macro arguments when expanding a macro
        (None outside macros) and uid the expansion's unique number."""
        conditions = []  # stack of [active, seen_true]
        i = 0
        while i < len(lines):
            line = lines[i]
            i += 1
            try:
                text = line.text
                if args is not None:
                    text = self.substitute(text, args, uid)
                label, op, operand = self.parse(text)
                active = all(c[0] for c in conditions)
                if op in ('IF', 'ELSE', 'ENDIF'):
                    if op == 'IF':
                        cond = self.known(operand) != 0 if active else False
                        conditions.append([cond, cond or not active])
                    elif not conditions:
                        raise AsmError('%s without IF' % op)
                    elif op == 'ELSE':
                        conditions[-1][0] = not conditions[-1][1]
                        conditions[-1][1] = True
                    else:
                        conditions.pop()
                    continue
                if not active:
                    if op == 'MACRO':
                        i = self.skip_macro(lines, i, line)
                    continue
                if op == 'MACRO':
                    if not label:
                        raise AsmError('MACRO needs a name')
                    end = self.skip_macro(lines, i, line)
                    self.macros[label.upper()] = lines[i:end - 1]
                    i = end
                    continue
                if op == 'ENDM':
                    raise AsmError('ENDM without MACRO')
                if op == 'END':
                    return
                self.line_bytes = []
                start = self.pc
                self.statement_line(line, label, op, operand)
                if self.pass_number == 2 and self.line_bytes:
                    self.listing.append((start, bytes(self.line_bytes), line))
            except AsmError as e:
                raise AsmError('%s: %s' % (line.where(), e)) from None
        if conditions:
            raise AsmError('%s: IF without ENDIF' % lines[-1].where())

    def skip_macro(self, lines, i, line):
        depth = 1
        while i < len(lines):
            _, op, _ = self.parse(lines[i].text)
            i += 1
            if op == 'MACRO':
                depth += 1
            elif op == 'ENDM':
                depth -= 1
                if depth == 0:
                    return i
        raise AsmError('%s: MACRO without ENDM' % line.where())

    @staticmethod
    def substitute(text, args, uid):
        def repl(m):
            c = m.group(1)
            if c == '@':
                return str(uid)
            n = int(c)
            if n == 0:
                return str(len(args))
            return args[n - 1] if n <= len(args) else ''
        return re.sub(r'\\([0-9@])', repl, text)

    @staticmethod
    def parse(text):
        if text[:1] == '*':
            return None, None, ''
        text = strip_comment(text)
        if not text.strip():
            return None, None, ''
        label = None
        rest = text
        if not text[0].isspace():
            m = re.match(r'([A-Za-z_.@][A-Za-z0-9_.@]*):?', text)
            if not m:
                raise AsmError('bad label in %r' % text)
            label = m.group(1)
            rest = text[m.end():]
        elif re.match(r'\s+[A-Za-z_.@][A-Za-z0-9_.@]*:', text):
            m = re.match(r'\s+([A-Za-z_.@][A-Za-z0-9_.@]*):', text)
            label = m.group(1)
            rest = text[m.end():]
        parts = rest.strip().split(None, 1)
        if not parts:
            return label, None, ''
        op = parts[0].upper()
        operand = parts[1].strip() if len(parts) > 1 else ''
        return label, op, operand

    # -- statements -----------------------------------------------------------------------
    def statement_line(self, line, label, op, operand):
        if op in ('EQU', 'SET', '='):
            if not label:
                raise AsmError('%s needs a label' % op)
            self.define(label, self.value(operand), redefinable=(op != 'EQU'))
            return
        if label:
            if not label.startswith(('.', '_')):
                self.scope = label
            self.define(label, self.pc)
        if op is None:
            return
        if op in self.macros:
            self.unique += 1
            body = self.macros[op]
            self.run(body, split_operands(operand) if operand else [], self.unique)
            return
        if op in DIRECTIVES:
            self.directive(line, op, operand)
            return
        self.statement += 1
        self.instruction(op, operand)

    def directive(self, line, op, operand):
        ops = split_operands(operand) if operand else []
        if op == 'ORG':
            self.pc = self.known(ops[0]) & 0xFFFF
            self.image_pc = self.known(ops[1]) if len(ops) > 1 else self.pc
        elif op in ('FCB', 'DB'):
            for o in ops:
                if o[:1] == '"':
                    self.emit(self.string(o))
                    continue
                v = self.value(o)
                self.check_range(v, -128, 255, o)
                self.emit([v])
        elif op in ('FDB', 'DW'):
            for o in ops:
                v = self.value(o)
                self.check_range(v, -32768, 65535, o)
                self.emit([None, None] if v is None else [(v >> 8) & 0xFF, v & 0xFF])
        elif op == 'FCC':
            for o in ops:
                self.emit(self.string(o))
        elif op in ('RMB', 'DS'):
            self.skip(self.known(operand))
        elif op == 'FILL':
            v, n = self.value(ops[0]), self.known(ops[1])
            self.emit([v] * n)
        elif op == 'ALIGN':
            n = self.known(operand)
            while self.pc % n:
                self.skip(1)
        elif op == 'SETDP':
            self.dp = self.known(operand) & 0xFF
        elif op == 'INCLUDE':
            name = operand.strip().strip('"')
            self.run(self.read_file(name, line), None, 0)
        elif op == 'ASSERT':
            if self.pass_number == 2 and self.value(ops[0]) == 0:
                raise AsmError('assertion failed: %s' % (ops[1].strip('"') if len(ops) > 1
                                                         else ops[0]))
        else:
            raise AsmError('unexpected %s' % op)

    @staticmethod
    def string(o):
        if len(o) < 2 or o[0] != o[-1] or o[0] not in '"/':
            raise AsmError('bad string %s' % o)
        return [ord(c) for c in o[1:-1]]

    @staticmethod
    def check_range(v, lo, hi, text):
        if v is not None and not lo <= v <= hi:
            raise AsmError('value %d of %s out of range' % (v, text))

    # -- instructions ---------------------------------------------------------------------
    def decide(self, choose):
        """A size decision made in the first pass and repeated in the second."""
        if self.pass_number == 1:
            self.decisions[self.statement] = choose()
        return self.decisions[self.statement]

    def instruction(self, op, operand):
        if op in INHERENT:
            if operand:
                raise AsmError('%s takes no operand' % op)
            self.emit(opcode_bytes(INHERENT[op]))
        elif op in SHORT_BRANCH or op in LONG_BRANCH:
            self.branch(op, operand)
        elif op in IMMEDIATE_ONLY:
            if not operand.startswith('#'):
                raise AsmError('%s needs an immediate operand' % op)
            v = self.value(operand[1:])
            self.check_range(v, -128, 255, operand)
            self.emit([IMMEDIATE_ONLY[op], v])
        elif op in LEA:
            self.emit([LEA[op]])
            self.indexed(operand)
        elif op in STACK:
            self.emit([STACK[op], self.stack_mask(op, operand)])
        elif op in TRANSFER:
            self.emit([TRANSFER[op], self.transfer_post_byte(operand)])
        elif op in MEMORY:
            self.memory(op, operand)
        elif op in ALU:
            self.alu(op, operand)
        else:
            raise AsmError('unknown instruction %s' % op)

    def branch(self, op, operand):
        long = op in LONG_BRANCH
        code = opcode_bytes(LONG_BRANCH[op] if long else SHORT_BRANCH[op])
        length = len(code) + (2 if long else 1)
        target = self.value(operand)
        offset = None if target is None else target - ((self.pc + length) & 0xFFFF)
        if offset is not None:
            # Offsets wrap at 16 bits like the processor's addition.
            if offset > 0x7FFF: offset -= 0x10000
            if offset < -0x8000: offset += 0x10000
        self.emit(code)
        if long:
            self.emit([None, None] if offset is None else [(offset >> 8) & 0xFF, offset & 0xFF])
        else:
            if offset is not None and not -128 <= offset <= 127:
                raise AsmError('branch to %s out of range (%d)' % (operand, offset))
            self.emit([offset])

    def stack_mask(self, op, operand):
        other = 'U' if op in ('PSHS', 'PULS') else 'S'
        mask = 0
        for r in split_operands(operand):
            r = r.upper()
            if r == other:
                bit = 0x40
            elif r in STACK_BITS:
                bit = STACK_BITS[r]
            else:
                raise AsmError('%s cannot stack %s' % (op, r))
            if mask & bit:
                raise AsmError('%s named twice' % r)
            mask |= bit
        return mask

    def transfer_post_byte(self, operand):
        regs = split_operands(operand)
        if len(regs) != 2:
            raise AsmError('needs two registers')
        try:
            (a, wa), (b, wb) = (TRANSFER_REGISTER[r.upper()] for r in regs)
        except KeyError:
            raise AsmError('bad register in %s' % operand) from None
        if wa != wb:
            raise AsmError('registers of different sizes: %s' % operand)
        return a << 4 | b

    def memory(self, op, operand):
        low = MEMORY[op]
        mode = self.address_mode(operand)
        if mode == 'immediate':
            raise AsmError('%s has no immediate mode' % op)
        if mode == 'indexed':
            self.emit([0x60 | low])
            self.indexed(operand)
        elif mode == 'direct':
            self.emit([low, self.direct_byte(operand)])
        else:
            self.emit([0x70 | low] + self.word(self.strip_force(operand)))

    def alu(self, op, operand):
        code, bits, immediate_ok = ALU[op]
        mode = self.address_mode(operand)
        prefix, last = opcode_bytes(code)[:-1], code & 0xFF
        if mode == 'immediate':
            if not immediate_ok:
                raise AsmError('%s has no immediate mode' % op)
            v = self.value(operand[1:])
            if bits == 8:
                self.check_range(v, -128, 255, operand)
                self.emit(prefix + [last, v])
            else:
                self.check_range(v, -32768, 65535, operand)
                self.emit(prefix + [last] + ([None, None] if v is None
                                             else [(v >> 8) & 0xFF, v & 0xFF]))
        elif mode == 'direct':
            self.emit(prefix + [last + 0x10, self.direct_byte(operand)])
        elif mode == 'indexed':
            self.emit(prefix + [last + 0x20])
            self.indexed(operand)
        else:
            self.emit(prefix + [last + 0x30] + self.word(self.strip_force(operand)))

    def address_mode(self, operand):
        if not operand:
            raise AsmError('missing operand')
        if operand.startswith('#'):
            return 'immediate'
        if operand.startswith('[') or len(split_operands(operand)) > 1:
            return 'indexed'
        if operand.startswith('<'):
            return 'direct'
        if operand.startswith('>'):
            return 'extended'

        def choose():
            v = self.value(operand)
            return 'direct' if v is not None and (v >> 8) & 0xFF == self.dp else 'extended'
        return self.decide(choose)

    @staticmethod
    def strip_force(operand):
        return operand[1:] if operand[:1] in '<>' else operand

    def direct_byte(self, operand):
        v = self.value(self.strip_force(operand))
        if v is not None and (v >> 8) & 0xFF != self.dp:
            raise AsmError('%s is not in the direct page $%02X' % (operand, self.dp))
        return None if v is None else v & 0xFF

    def word(self, text):
        v = self.value(text)
        self.check_range(v, -32768, 65535, text)
        return [None, None] if v is None else [(v >> 8) & 0xFF, v & 0xFF]

    def indexed(self, operand):
        """Emits the post-byte and offset bytes of an indexed operand (the post-byte is the
        instruction's last opcode-side byte, so PC-relative offsets count from its end)."""
        indirect = operand.startswith('[')
        if indirect:
            if not operand.endswith(']'):
                raise AsmError('missing ] in %s' % operand)
            operand = operand[1:-1].strip()
        ind = 0x10 if indirect else 0
        parts = split_operands(operand)
        if len(parts) == 1:
            if not indirect:
                raise AsmError('bad indexed operand %s' % operand)
            self.emit([0x9F] + self.word(self.strip_force(parts[0])))  # extended indirect
            return
        if len(parts) != 2:
            raise AsmError('bad indexed operand %s' % operand)
        offset, reg = parts[0], parts[1].upper().replace(' ', '')
        if reg in ('PCR', 'PC'):
            self.pc_relative(offset, reg, ind)
            return
        base = reg.strip('+-')
        if base not in INDEX_REGISTER:
            raise AsmError('bad index register %s' % parts[1])
        rr = INDEX_REGISTER[base]
        if reg != base:
            if offset:
                raise AsmError('no offset with auto increment or decrement')
            forms = {base + '+': 0x0, base + '++': 0x1, '-' + base: 0x2, '--' + base: 0x3}
            if reg not in forms:
                raise AsmError('bad index form %s' % parts[1])
            code = forms[reg]
            if indirect and code in (0x0, 0x2):
                raise AsmError('indirect needs a double increment or decrement')
            self.emit([0x80 | rr | ind | code])
            return
        up = offset.upper()
        if up == '':
            self.emit([0x84 | rr | ind])
            return
        if up in ('A', 'B', 'D'):
            self.emit([0x80 | rr | ind | {'A': 0x6, 'B': 0x5, 'D': 0xB}[up]])
            return
        force = offset[0] if offset[0] in '<>' else None
        text = self.strip_force(offset)

        def choose():
            if force == '<':
                return 8
            if force == '>':
                return 16
            v = self.value(text)
            if v is None:
                return 16
            if v == 0:
                return 0
            if -16 <= v <= 15 and not indirect:
                return 5
            if -128 <= v <= 127:
                return 8
            return 16
        size = self.decide(choose)
        v = self.value(text)
        if size == 0:
            if v is not None and v != 0:
                raise AsmError('offset changed between passes')
            self.emit([0x84 | rr | ind])
        elif size == 5:
            self.check_range(v, -16, 15, text)
            self.emit([rr | (v & 0x1F if v is not None else 0)])
        elif size == 8:
            self.check_range(v, -128, 127, text)
            self.emit([0x88 | rr | ind, v])
        else:
            self.check_range(v, -32768, 65535, text)
            self.emit([0x89 | rr | ind] + ([None, None] if v is None
                                           else [(v >> 8) & 0xFF, v & 0xFF]))

    def pc_relative(self, offset, reg, ind):
        force = offset[:1] if offset[:1] in '<>' else None
        text = self.strip_force(offset)
        post_at = self.pc  # address of the post-byte

        def relative(v, size):
            # The offset counts from the address after the instruction's last offset byte.
            if reg == 'PC':
                return v
            r = (v - (post_at + 1 + size // 8)) & 0xFFFF
            return r - 0x10000 if r > 0x7FFF else r

        def choose():
            if force:
                return 8 if force == '<' else 16
            v = self.value(text)
            if v is None:
                return 16
            return 8 if -128 <= relative(v, 8) <= 127 else 16
        size = self.decide(choose)
        v = self.value(text)
        r = None if v is None else relative(v, size)
        if size == 8:
            self.check_range(r, -128, 127, offset)
            self.emit([0x8C | ind, r])
        else:
            self.emit([0x8D | ind] + ([None, None] if r is None else [(r >> 8) & 0xFF, r & 0xFF]))


def parse_number(text):
    return int(text, 0)


def main(argv):
    p = argparse.ArgumentParser(description='6809 assembler for the Dravonek test cartridge')
    p.add_argument('source')
    p.add_argument('-o', '--output', required=True)
    p.add_argument('--base', type=parse_number, required=True, help='first image address')
    p.add_argument('--size', type=parse_number, required=True, help='image size in bytes')
    p.add_argument('-I', '--include', action='append', default=[], help='include folder')
    p.add_argument('--list', help='listing file')
    p.add_argument('--symbols', help='symbol file')
    a = p.parse_args(argv)
    asm = Assembler(a.include)
    try:
        image = asm.assemble(a.source, a.base, a.size)
    except AsmError as e:
        print('asm6809: %s' % e, file=sys.stderr)
        return 1
    with open(a.output, 'wb') as f:
        f.write(image)
    if a.symbols:
        with open(a.symbols, 'w', encoding='utf-8') as f:
            for name in sorted(asm.symbols):
                f.write('%-24s $%04X\n' % (name, asm.symbols[name] & 0xFFFF))
    if a.list:
        with open(a.list, 'w', encoding='utf-8') as f:
            for start, data, line in asm.listing:
                for k in range(0, len(data), 8):
                    chunk = ' '.join('%02X' % b for b in data[k:k + 8])
                    text = line.text if k == 0 else ''
                    f.write('%04X  %-24s  %s\n' % ((start + k) & 0xFFFF, chunk, text))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
