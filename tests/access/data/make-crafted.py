#!/usr/bin/env python3
# Makes the files of README.md's "crafted" rows, each a file of this folder with one structure added
# that the generated files lack. Run in this folder.
#
# jet3-long-row.mdb, from real/testV1997.mdb: its table Table2 (89 Text(50) columns, no rows)
# given one row of 1 775 bytes on a page appended to the file, with Windows-1251 texts, so that the
# row needs the Jet 3 jump table over its 256-byte segments.
import struct

P = 2048
b = bytearray(open('real/testV1997.mdb', 'rb').read())
TABLE, MAP = 34, 35
page_no = len(b) // P

columns = 89
values = [('Товар %02d «' % v + 'ё' * (v % 17) + '»').encode('cp1251') for v in range(columns)]
mask = bytes([0xff] * (columns // 8) + [(1 << (columns % 8)) - 1])


def row_with(jumps):
    data = bytearray([columns])
    offsets = []
    for value in values:
        offsets.append(len(data))
        data += value
    offsets.append(len(data))  # the end of the data, kept as one more entry
    size = len(data) + len(offsets) + jumps + 1 + len(mask)
    if (size - 1) // 256 != jumps:
        return None
    table = []
    for k in range(jumps):
        first = next((j for j, o in enumerate(offsets) if o >= 256 * (k + 1)), 0xff)
        table.append(first)
    trailer = bytes(o & 0xff for o in reversed(offsets)) + bytes(reversed(table)) + bytes([columns]) + mask
    return bytes(data) + trailer


row = next(r for r in (row_with(j) for j in range(16)) if r)
page = bytearray(P)
page[0:2] = b'\x01\x01'
struct.pack_into('<I', page, 4, TABLE)
struct.pack_into('<H', page, 8, 1)
struct.pack_into('<H', page, 10, P - len(row))
page[P - len(row):] = row
struct.pack_into('<H', page, 2, P - len(row) - 12)  # free space
b += page

struct.pack_into('<I', b, TABLE * P + 12, 1)  # the table's row count
start = MAP * P + (struct.unpack_from('<H', b, MAP * P + 10)[0] & 0x1fff)
assert b[start] == 0 and struct.unpack_from('<I', b, start + 1)[0] == 0
b[start + 5 + page_no // 8] |= 1 << (page_no % 8)
open('jet3-long-row.mdb', 'wb').write(b)
print(len(row), 'bytes in the row')

# moved-row.mdb, from journal-small.mdb: row 0 of «приход»'s first data page (30) moved to a page
# appended to the file, as Access moves a row that outgrew its page: the old place keeps the row's
# address, flagged 0x4000, and the row on the new page is flagged 0x8000 so that only the address
# reaches it.
P = 4096
b = bytearray(open('journal-small.mdb', 'rb').read())
TABLE, DATA = 24, 30
new = len(b) // P
at = DATA * P + 14
start = struct.unpack_from('<H', b, at)[0] & 0x1fff
row = bytes(b[DATA * P + start:DATA * P + P])
page = bytearray(P)
page[0:2] = b'\x01\x01'
struct.pack_into('<I', page, 4, TABLE)
struct.pack_into('<H', page, 12, 1)
struct.pack_into('<H', page, 14, (P - len(row)) | 0x8000)
page[P - len(row):] = row
struct.pack_into('<H', page, 2, P - len(row) - 16)
struct.pack_into('<H', b, at, start | 0x4000)
struct.pack_into('<I', b, DATA * P + start, new << 8)
b += page
open('moved-row.mdb', 'wb').write(b)
