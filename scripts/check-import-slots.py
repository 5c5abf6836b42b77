#!/usr/bin/env python3
"""Reads every import slot of a PE image and fails on one that the loader
does not fill and that does not point into the image.

The loader fills the slots of the ordinary import table. A delay-load slot
is filled only on the first call, through the stub it points to at start;
a slot holding 0 (or any address outside the image) makes that first call
jump nowhere. i686 dlltool -y of binutils 2.40 writes exactly such slots,
and nothing else notices: the image loads and runs until the first call.

    check-import-slots.py IMAGE...      exit 1 if any image has a bad slot
"""
import struct
import sys


class Image:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        pe = self.u32(0x3C)
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE image")
        nsect, optsize = struct.unpack_from("<H12xH", self.data, pe + 6)
        opt = pe + 24
        magic = self.u16(opt)
        if magic == 0x10B:
            self.wide = False
            self.base = self.u32(opt + 28)
            ndirs_at, dirs = opt + 92, opt + 96
        elif magic == 0x20B:
            self.wide = True
            self.base = struct.unpack_from("<Q", self.data, opt + 24)[0]
            ndirs_at, dirs = opt + 108, opt + 112
        else:
            raise ValueError("unknown optional header magic 0x%x" % magic)
        self.size = self.u32(opt + 56)
        self.dirs = [struct.unpack_from("<II", self.data, dirs + 8 * i) for i in range(self.u32(ndirs_at))]
        self.sections = []
        for i in range(nsect):
            s = opt + optsize + 40 * i
            vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", self.data, s + 8)
            self.sections.append((va, max(vsize, rawsize), rawptr, rawsize))

    def u16(self, off):
        return struct.unpack_from("<H", self.data, off)[0]

    def u32(self, off):
        return struct.unpack_from("<I", self.data, off)[0]

    def offset(self, rva):
        for va, vsize, rawptr, rawsize in self.sections:
            if va <= rva < va + vsize:
                if rva - va >= rawsize:
                    return None  # zero-filled at load: the slot holds 0
                return rawptr + rva - va
        return None

    def slot(self, rva):
        off = self.offset(rva)
        if off is None:
            return 0
        return struct.unpack_from("<Q" if self.wide else "<I", self.data, off)[0]

    def slot_size(self):
        return 8 if self.wide else 4

    def cstr(self, rva):
        off = self.offset(rva)
        if off is None:
            return "?"
        return self.data[off:self.data.index(b"\0", off)].decode("ascii", "replace")

    def directory(self, index):
        return self.dirs[index] if index < len(self.dirs) else (0, 0)


def loader_slots(img):
    """RVAs of the slots the loader fills: each import descriptor's address
    array, its closing zero included."""
    rva, _size = img.directory(1)
    slots = set()
    at = rva
    while rva:
        names, _ts, _chain, name, iat = struct.unpack_from("<IIIII", img.data, img.offset(at))
        if not name and not iat:
            break
        i = 0
        while True:
            slots.add(iat + i * img.slot_size())
            if not img.slot((names or iat) + i * img.slot_size()):
                break
            i += 1
        at += 20
    return slots


def delay_slots(img):
    """RVA and name of each slot of the delay-load directory."""
    rva, _size = img.directory(13)
    found = []
    at = rva
    while rva:
        _attrs, name, _hmod, iat, names = struct.unpack_from("<IIIII", img.data, img.offset(at))
        if not name:
            break
        dll = img.cstr(name)
        i = 0
        while True:
            entry = img.slot(names + i * img.slot_size())
            if not entry:
                break
            ordinal_flag = 1 << (63 if img.wide else 31)
            func = "#%d" % (entry & 0xFFFF) if entry & ordinal_flag else img.cstr(entry + 2)
            found.append((iat + i * img.slot_size(), "%s!%s" % (dll, func)))
            i += 1
        at += 32
    return found


def symbol_slots(img):
    """RVA and name of every __imp_ symbol: the slots that code calls
    through, whatever table they sit in (unstripped images only)."""
    pe = img.u32(0x3C)
    symtab, nsyms = struct.unpack_from("<II", img.data, pe + 12)
    if not symtab or symtab + 18 * nsyms > len(img.data):
        return []
    strings = symtab + 18 * nsyms
    found = []
    i = 0
    while i < nsyms:
        off = symtab + 18 * i
        raw, value, section, _type, _cls, naux = struct.unpack_from("<8sIhHBB", img.data, off)
        if raw[:4] == b"\0\0\0\0":
            start = strings + struct.unpack_from("<I", raw, 4)[0]
            name = img.data[start:img.data.index(b"\0", start)]
        else:
            name = raw.rstrip(b"\0")
        if name.startswith((b"__imp_", b"_imp_")) and 0 < section <= len(img.sections):
            found.append((img.sections[section - 1][0] + value, name.decode("ascii", "replace")))
        i += 1 + naux
    return found


def iat_slots(img):
    """Every slot of the import address table directory, by RVA."""
    rva, size = img.directory(12)
    return [(rva + i, "at RVA 0x%x" % (rva + i)) for i in range(0, size, img.slot_size())] if rva else []


def bad_slots(img):
    filled = loader_slots(img)
    in_image = lambda value: img.base <= value < img.base + img.size
    bad = {}
    for rva, name in delay_slots(img) + symbol_slots(img):
        if rva not in filled and not in_image(img.slot(rva)):
            bad[rva] = (name, img.slot(rva))
    # A stripped image names no slots: a zero in the table that no import
    # descriptor owns and that closes no array of valid slots is one.
    previous = None
    for rva, name in iat_slots(img):
        value = img.slot(rva)
        if rva not in filled and rva not in bad and not in_image(value):
            if value or previous is None or not in_image(previous):
                bad[rva] = (name, value)
        previous = value if rva not in filled else None
    return [bad[rva] for rva in sorted(bad)]


def main(paths):
    failed = False
    for path in paths:
        try:
            img = Image(path)
        except (OSError, ValueError, struct.error) as e:
            print("FAIL %s: %s" % (path, e))
            failed = True
            continue
        bad = bad_slots(img)
        for name, value in bad:
            print("FAIL %s: import slot %s holds 0x%x: outside the image, and the loader does not fill it"
                  % (path, name, value))
        if bad:
            failed = True
        else:
            kind = "delay-load slots point into the image" if img.directory(13)[0] else "no delay-load slots"
            print("ok   %s: import slots filled by the loader, %s" % (path.rsplit("/", 1)[-1], kind))
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
