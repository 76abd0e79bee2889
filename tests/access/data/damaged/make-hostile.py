#!/usr/bin/env python3
# Makes the hostile copies of ../journal-small.mdb listed in README.md: each changes a few fields
# of the file so that one count, length or chain of it is impossible. Run in this folder.
import struct

P = 4096
sound = open('../journal-small.mdb', 'rb').read()
RECEIPTS = 24            # definition page of «приход»
FIRST_DATA = 30          # its first data page
SUPPLIER = 261           # its column «Поставщик» in the definition


def u16(b, at): return struct.unpack_from('<H', b, at)[0]


def first_supplier(b, row=0):
    """Where row `row` of the first data page keeps its «Поставщик» (a variable column, index 3)."""
    page = FIRST_DATA * P
    start = page + (u16(b, page + 14 + 2 * row) & 0x1fff)
    end = page + P if row == 0 else page + (u16(b, page + 12 + 2 * row) & 0x1fff)
    cols = u16(b, start)
    mask = end - (cols + 7) // 8
    var_count = u16(b, mask - 2)
    offsets = [u16(b, mask - 2 - 2 * (j + 1)) for j in range(var_count + 1)]
    return start + offsets[3], offsets[4] - offsets[3]


def with_memo(length, pointer, extra_page=None, rows=1):
    b = bytearray(sound)
    b[RECEIPTS * P + SUPPLIER] = 0x0c  # «Поставщик» is now a memo column
    for row in range(rows):
        at, size = first_supplier(b, row)
        assert size >= 12, size
        b[at:at + 12] = struct.pack('<III', length, pointer, 0)
    if extra_page is not None:
        b += extra_page
    return bytes(b)


def lval_page(rows):
    """A long-value page holding `rows` (bytes each), stored from the end of the page."""
    page = bytearray(P)
    page[0:2] = b'\x01\x01'
    page[4:8] = b'LVAL'
    struct.pack_into('<H', page, 12, len(rows))
    end = P
    for i, row in enumerate(rows):
        end -= len(row)
        page[end:end + len(row)] = row
        struct.pack_into('<H', page, 14 + 2 * i, end)
    return bytes(page)


extra = len(sound) // P  # the page appended
loop = lval_page([struct.pack('<I', extra << 8) + b'x' * 4000])
end_early = lval_page([struct.pack('<I', 0) + b'x' * 4000])

# A sound chain of 40 pages, each pointing to the next, that three rows all name: together longer
# than the file.
chain = b''.join(lval_page([struct.pack('<I', (extra + i + 1) << 8 if i < 39 else 0) + b'y' * 4070])
                 for i in range(40))

files = {
    'memo-shared.mdb': with_memo(40 * 4070, extra << 8, chain, rows=3),
    'memo-loop.mdb': with_memo(150000, extra << 8, loop),
    'memo-too-long.mdb': with_memo(0x3fffffff, extra << 8, loop),
    'memo-past-end.mdb': with_memo(5000, 0xfffff0 << 8),
    'memo-chain-ends-early.mdb': with_memo(150000, extra << 8, end_early),
}


def changed(*fields):
    b = bytearray(sound)
    for at, fmt, value in fields:
        struct.pack_into(fmt, b, at, value)
    return bytes(b)


files['rows-huge.mdb'] = changed((RECEIPTS * P + 16, '<I', 0x7fffffff))
files['page-rows-huge.mdb'] = changed((FIRST_DATA * P + 12, '<H', 0xffff))
files['row-past-page.mdb'] = changed((FIRST_DATA * P + 14, '<H', 0x1fff))
files['definition-loop.mdb'] = changed((RECEIPTS * P + 4, '<I', RECEIPTS))
# Rows 0 and 1 of the first data page both moved to row 5 of that page.
moved = bytearray(sound)
for row in (0, 1):
    at = FIRST_DATA * P + 14 + 2 * row
    struct.pack_into('<H', moved, at, u16(moved, at) | 0x4000)
    struct.pack_into('<I', moved, FIRST_DATA * P + (u16(moved, at) & 0x1fff), FIRST_DATA << 8 | 5)
files['rows-moved-to-one-place.mdb'] = bytes(moved)
# The usage map of «приход» (row 0 of page 25, referring to map pages) with its bits cleared.
cleared = bytearray(sound)
start = 25 * P + (u16(cleared, 25 * P + 14) & 0x1fff)
assert cleared[start] == 1, 'a map of map pages'
map_page = struct.unpack_from('<I', cleared, start + 1)[0]
assert cleared[map_page * P] == 5
cleared[map_page * P + 4:map_page * P + P] = bytes(P - 4)
files['usage-map-cleared.mdb'] = bytes(cleared)
files['usage-map-outside.mdb'] = changed((RECEIPTS * P + 55, '<I', 0xffff00))

for name, data in files.items():
    open(name, 'wb').write(data)
