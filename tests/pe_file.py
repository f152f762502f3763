"""A PE file read as the tests' Python checks need it, independently of
the project's own C++ readers: its headers, its sections, and the leaves of
its resource tree."""
import struct


class PeFile:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        self.machine, count, _, _, _, optional_size, self.characteristics = struct.unpack_from(
            "<HHIIIHH", data, pe + 4)
        self.optional = pe + 24
        self.wide = struct.unpack_from("<H", data, self.optional)[0] == 0x20B
        self.directories = self.optional + (112 if self.wide else 96)
        self.sections = []
        self.section_flags = {}  # name: characteristics
        for i in range(count):
            s = self.optional + optional_size + 40 * i
            name, vsize, rva, rawsize, raw = struct.unpack_from("<8sIIII", data, s)
            self.sections.append((rva, max(vsize, rawsize), raw))
            self.section_flags[name.rstrip(b"\0").decode("latin-1")] = struct.unpack_from("<I", data, s + 36)[0]

    def u16(self, offset):
        return struct.unpack_from("<H", self.data, offset)[0]

    def directory(self, index):
        """(RVA, size) of data directory index."""
        return struct.unpack_from("<II", self.data, self.directories + 8 * index)

    def at(self, rva):
        """The file offset of an RVA."""
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} outside every section")

    def resources(self):
        """{(type, name): bytes} of every numbered resource (the first language)."""
        base = self.at(self.directory(2)[0])

        def entries(offset):
            names, ids = struct.unpack_from("<HH", self.data, offset + 12)
            for i in range(names + ids):
                yield struct.unpack_from("<II", self.data, offset + 16 + 8 * i)

        found = {}
        for kind, value in entries(base):
            for ident, value2 in entries(base + (value & 0x7FFFFFFF)):
                for _, leaf in entries(base + (value2 & 0x7FFFFFFF)):
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    found.setdefault((kind, ident), self.data[self.at(rva):self.at(rva) + size])
        return found
