#!/usr/bin/env python3
"""Writes segment files of the content index from first principles, as
golden bytes for the segment writer, with the inputs that make them.

usage: golden_segments.py OUTDIR
For each case N it writes case-N.json (the writer's inputs) and case-N.twc
(the file those inputs must give, byte for byte).
"""
import json
import os
import struct
import sys

NO_KEY = 0xFFFFFFFF


def varint(v):
    out = bytearray()
    while v >= 0x80:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, v, w):
        for i in range(w):
            self.bits.append((v >> i) & 1)

    def pos(self):
        return len(self.bits)

    def bytes(self):
        out = bytearray((len(self.bits) + 7) // 8)
        for i, b in enumerate(self.bits):
            if b:
                out[i // 8] |= 1 << (i % 8)
        return bytes(out)


def ic(bits, v, lo, hi):
    if not v:
        return
    n = len(v)
    m = n // 2
    bits.put(v[m] - lo - m, (hi - lo - n + 1).bit_length())
    ic(bits, v[:m], lo, v[m] - 1)
    ic(bits, v[m + 1:], v[m] + 1, hi)


def encode(universe, slots):
    """(kind, bytes) of one posting list."""
    n = len(slots)
    if universe < 8 * n:
        out = bytearray((universe + 7) // 8)
        for s in slots:
            out[s // 8] |= 1 << (s % 8)
        return 1, bytes(out)
    if n > 128:
        head = bytearray(struct.pack('<I', n))
        bits = Bits()
        lo = 0
        i = 0
        while n - i > 128:
            last = slots[i + 127]
            ic(bits, slots[i:i + 127], lo, last - 1)
            head += struct.pack('<Q', last | (bits.pos() << 32))
            lo = last + 1
            i += 128
        ic(bits, slots[i:], lo, universe - 1)
        return 2, bytes(head) + bits.bytes()
    bits = Bits()
    l = n.bit_length() - 1
    bits.put(0, l)
    bits.put(1, 1)
    bits.put(n & ((1 << l) - 1), l)
    ic(bits, slots, 0, universe - 1)
    return 0, bits.bytes()


def align64(x):
    return (x + 63) // 64 * 64


def segment(docs, slots, chunks):
    D, C = len(docs), len(slots)
    # terms
    blocks, stream, post = bytearray(), bytearray(), bytearray()
    t, prev = 0, 0
    for chunk in chunks:
        for key, lst in chunk:
            kind, data = encode(C, lst)
            if t % 32 == 0:
                blocks += struct.pack('<III', key, len(stream), len(post))
                stream += b'\x00'
            else:
                stream += varint(key - prev)
            stream += varint(len(data) << 2 | kind)
            post += data
            prev = key
            t += 1
    K = t
    # paths
    pblocks, area = bytearray(), bytearray()
    last = b''
    for d, doc in enumerate(docs):
        p = doc['path'].encode()
        pre = 0
        if d % 16 == 0:
            pblocks += struct.pack('<I', len(area))
        else:
            while pre < min(len(p), len(last)) and p[pre] == last[pre]:
                pre += 1
        area += varint(pre) + varint(len(p) - pre) + p[pre:]
        last = p
    col = lambda fmt, vals: b''.join(struct.pack(fmt, v) for v in vals)
    ids = list(range(D))
    porder = sorted(ids, key=lambda d: docs[d]['path'].encode())
    rorder = sorted(ids, key=lambda d: ((127 - docs[d]['rank']) << 32) | (0xFFFFFFFF - docs[d]['mtime']))
    korder = sorted(ids, key=lambda d: docs[d]['key'])
    horder = sorted(range(C), key=lambda s: slots[s]['hash'])
    offs = [0]
    for s in slots:
        offs.append(offs[-1] + len(s['words']))
    sections = [
        bytes(blocks), bytes(stream), bytes(post), bytes(pblocks), bytes(area),
        col('<I', [d['size'] & 0xFFFFFFFF for d in docs]),
        col('<I', [d['mtime'] for d in docs]),
        col('<I', porder),
        col('<b', [d['rank'] for d in docs]),
        col('<I', rorder),
        col('<I', [d['key'] for d in docs]),
        col('<I', [docs[d]['key'] for d in rorder]),
        col('<I', [docs[d]['key'] for d in korder]),
        col('<I', korder),
        col('<I', [s['key'] for s in slots]),
        col('<I', [s['owner'] for s in slots]),
        col('<Q', [s['hash'] for s in slots]),
        col('<I', horder),
        col('<I', offs),
        col('<Q', [w for s in slots for w in s['words']]),
    ]
    header = b'TWCSEG16' + struct.pack('<7Q', D, K, len(post), len(area), offs[-1], C, len(stream))
    out = bytearray(header.ljust(4096, b'\x00'))
    for sec in sections:
        out += sec
        out += b'\x00' * (align64(len(out)) - len(out))
    return bytes(out)


def cases():
    # One document, one slot.
    yield ([{'path': '/home/u/a.txt', 'size': 5, 'mtime': 100, 'key': 0, 'rank': 0}],
           [{'words': [0x8000000000000001], 'hash': 7, 'key': 0, 'owner': 0}],
           [[(0x616263, [0])]])
    # Seventeen documents: two path blocks, document 16 starts a block
    # although it shares a prefix with document 15; three slots.
    docs = []
    for d in range(17):
        docs.append({'path': '/p/src/file%02d.rs' % (16 - d), 'size': (1 << 32) + d if d == 3 else 10 * d,
                     'mtime': 1000 + d % 5, 'key': [5, 6, 7][d % 3] if d % 4 else NO_KEY,
                     'rank': [-128, 0, -1, -2, -3][d % 5] if d % 4 else -128})
    slots = [{'words': [1, 2], 'hash': 30, 'key': 5, 'owner': 1},
             {'words': [], 'hash': 10, 'key': 6, 'owner': 2},
             {'words': [0xFFFFFFFFFFFFFFFF], 'hash': 10, 'key': 7, 'owner': 0xFFFFFFFF}]
    yield docs, slots, [[(0x00616263, [0, 2]), (0x80001234, [1])]]
    # Thirty-three terms over two chunks, every kind of list: 200 slots,
    # lists of 26 (bitmap), 25 and 128 (small), 129 and 200 (blocked).
    C = 200
    slots = [{'words': [], 'hash': s, 'key': 1000 + s, 'owner': 0 if s == 0 else 0xFFFFFFFF} for s in range(C)]
    docs = [{'path': '/q/one', 'size': 1, 'mtime': 2, 'key': 1000, 'rank': 0}]
    lists = [list(range(0, C, 8))[:25], list(range(0, C, 7))[:26], list(range(0, 128)), list(range(3, 132)),
             list(range(C)), [199], [0, 199], list(range(5, 8))]
    terms = [(0x010000 + 97 * i, lists[i % len(lists)]) for i in range(33)]
    yield docs, slots, [terms[:20], terms[20:]]
    # No slots: documents without content only.
    yield ([{'path': '/r/bin/tool', 'size': 11 << 20, 'mtime': 9, 'key': NO_KEY, 'rank': -128},
            {'path': '/r/bin/a', 'size': 0, 'mtime': 9, 'key': NO_KEY, 'rank': -128}], [], [])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for n, (docs, slots, chunks) in enumerate(cases()):
        with open(os.path.join(out, 'case-%d.json' % n), 'w') as f:
            json.dump({'docs': docs, 'slots': slots,
                       'chunks': [[[k, l] for k, l in ch] for ch in chunks]}, f)
        with open(os.path.join(out, 'case-%d.twc' % n), 'wb') as f:
            f.write(segment(docs, slots, chunks))


if __name__ == '__main__':
    main()
