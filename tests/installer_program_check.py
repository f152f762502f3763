#!/usr/bin/env python3
"""Checks the installer program's file without running it.

    installer_program_check.py INSTALLER.exe

- a GUI program for i386 or x86-64 whose imports are kernel32, user32 and
  advapi32 alone (COMCTL32.DLL is loaded at run time, never imported);
- the 32-bit program's exact sections (none both writable and executable,
  only the relocations discardable), its relocations inside its code
  section and headers in one 512-byte block; a
  checksum, where there is one, that matches the file;
- the settings block, "3U3G" with the length 872 and 872 payload bytes,
  occurs exactly once, so that a builder finds the one place to write;
- icon group 200 with one 32 x 32 image in 16 colours, and dialog 1010 as
  the progress dialog's template describes it;
- the manifest (type 24, id 1), read with an XML parser: administrator
  rights asked for (no UI access), every Windows from Vista to 10/11
  named as supported, version 6 of the common controls, DPI awareness.
Prints one line per check; exits 1 when any fails.
"""
import struct
import sys
import xml.etree.ElementTree as ET

from pe_file import PeFile

failures = 0


def check(what, ok):
    global failures
    print(("[ OK ] " if ok else "[FAIL] ") + what)
    if not ok:
        failures += 1


# The supportedOS identifiers of Windows Vista, 7, 8, 8.1 and 10/11.
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"


def pe_checksum(data, field):
    """The 16-bit sum of the file, its checksum field taken as zero, carries
    folded back in, plus the file's length."""
    padded = data + b"\0" * (len(data) & 1)
    total = sum(struct.unpack_from(f"<{len(padded) // 2}H", padded))
    total -= sum(struct.unpack_from("<HH", data, field))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


def check_manifest(manifest):
    check("manifest: resource type 24, id 1", manifest is not None)
    if manifest is None:
        return
    try:
        root = ET.fromstring(manifest)
    except ET.ParseError as error:
        check(f"manifest: well-formed XML ({error})", False)
        return
    check("manifest: an assembly of manifest version 1.0",
          root.tag == ASM_V1 + "assembly" and root.get("manifestVersion") == "1.0")
    levels = root.findall(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                          f"{ASM_V3}requestedExecutionLevel")
    check("manifest: requireAdministrator, no UI access",
          [(e.get("level"), e.get("uiAccess")) for e in levels] == [("requireAdministrator", "false")])
    systems = {e.get("Id") for e in root.findall(f"{COMPATIBILITY}compatibility/{COMPATIBILITY}application/"
                                                 f"{COMPATIBILITY}supportedOS")}
    check("manifest: supported from Vista to Windows 10/11", systems == SUPPORTED_OS)
    controls = [e.attrib for e in root.findall(f"{ASM_V1}dependency/{ASM_V1}dependentAssembly/"
                                                f"{ASM_V1}assemblyIdentity")]
    check("manifest: depends on the common controls version 6",
          any(c.get("name") == "Microsoft.Windows.Common-Controls" and c.get("version") == "6.0.0.0"
              and c.get("publicKeyToken") == "6595b64144ccf1df" and c.get("type") == "win32"
              and c.get("processorArchitecture") == "*" for c in controls))
    aware = root.findall(f"{ASM_V3}application/{ASM_V3}windowsSettings/{SETTINGS_2005}dpiAware")
    check("manifest: aware of the display's scale", [e.text for e in aware] == ["true"])


def main(path):
    data = open(path, "rb").read()
    pe = PeFile(data)
    machine, wide, directories, at = pe.machine, pe.wide, pe.directories, pe.at
    check("an i386 or x86-64 program", machine in (0x14C, 0x8664) and wide == (machine == 0x8664))
    check("GUI subsystem", pe.u16(pe.optional + 68) == 2)
    # Every section is padded to 512 bytes in the file: the 32-bit program
    # has the few its linker script gives it, so a new kind of section
    # (say, unwind tables) shows here. No section is both writable and
    # executable.
    names = list(pe.section_flags)
    if machine == 0x14C:
        check("sections " + " ".join(names), names == [".text", ".bss", ".rsrc"])
        # The relocations share the code section's padding, after its code
        # (installer/relocations_into_code.py), wholly inside it.
        reloc_rva, reloc_size = pe.directory(5)
        code_rva, code_size, _ = pe.sections[0]
        check(f"relocations ({reloc_size} bytes) inside the code section",
              reloc_size > 0 and code_rva < reloc_rva and reloc_rva + reloc_size <= code_rva + code_size)
        # The headers without the message program for DOS: one block.
        headers = struct.unpack_from("<I", data, pe.optional + 60)[0]
        check(f"headers in one 512-byte block ({headers})", headers == 512)
    # A checksum, when the file has one, is the file's: the step that moves
    # the sections after the headers writes it anew.
    field = pe.optional + 64
    stored = struct.unpack_from("<I", data, field)[0]
    check(f"checksum {stored:#x} matches the file", stored in (0, pe_checksum(data, field)))
    outside = [n for n, (raw, size) in pe.section_raw.items() if raw + size > len(data)]
    check("every section's bytes within the file (" + " ".join(outside) + ")", not outside)
    discardable = [n for n, f in pe.section_flags.items() if f & 0x02000000 and n != ".reloc"]
    check("only the relocations discardable (" + " ".join(discardable) + ")", not discardable)
    writable_code = [n for n, f in pe.section_flags.items() if f & 0x20000000 and f & 0x80000000]
    check("no section both executable and writable (" + " ".join(writable_code) + ")", not writable_code)

    def cstring(offset):
        return data[offset:data.index(b"\0", offset)].decode("latin-1")

    imports = []
    import_rva = struct.unpack_from("<I", data, directories + 8)[0]
    offset = at(import_rva)
    while True:
        name_rva = struct.unpack_from("<I", data, offset + 12)[0]
        if name_rva == 0:
            break
        imports.append(cstring(at(name_rva)).upper())
        offset += 20
    check("imports only KERNEL32, USER32, ADVAPI32 (" + ", ".join(imports) + ")",
          set(imports) <= {"KERNEL32.DLL", "USER32.DLL", "ADVAPI32.DLL"})

    header = b"3U3G" + struct.pack("<i", 872)
    count = data.count(header)
    check(f"the settings block occurs once ({count})", count == 1)
    if count == 1:
        check("room for 872 settings bytes after it", data.index(header) + 8 + 872 <= len(data))

    resources = pe.resources()

    group = resources.get((14, 200))
    check("icon group 200", group is not None)
    if group:
        count = struct.unpack_from("<H", group, 4)[0]
        width, height, colours, _, _, bits, _, image = struct.unpack_from("<BBBBHHIH", group, 6)
        check("icon 200: one image, 32 x 32, 16 colours",
              count == 1 and (width, height, colours, bits) == (32, 32, 16, 4)
              and (3, image) in resources)

    dialog = resources.get((5, 1010))
    check("dialog 1010", dialog is not None)
    if dialog:
        style, exstyle, cdit, x, y, cx, cy = struct.unpack_from("<IIHhhhh", dialog, 0)
        check("dialog 1010: style 0x800000C0, 284 x 62 at 0, 0, three controls",
              (style, exstyle, cdit, x, y, cx, cy) == (0x800000C0, 0, 3, 0, 0, 284, 62))
        pos = 18
        menu_class_title = []
        for _ in range(3):
            if struct.unpack_from("<H", dialog, pos)[0] == 0xFFFF:
                menu_class_title.append(None)
                pos += 4
            else:
                end = dialog.index(b"\0\0", pos)
                while (end - pos) % 2:
                    end = dialog.index(b"\0\0", end + 1)
                menu_class_title.append(dialog[pos:end].decode("utf-16-le"))
                pos = end + 2
        point = struct.unpack_from("<H", dialog, pos)[0]
        end = dialog.index(b"\0\0", pos + 2)
        while (end - pos - 2) % 2:
            end = dialog.index(b"\0\0", end + 1)
        font = dialog[pos + 2:end].decode("utf-16-le")
        pos = end + 2
        check('dialog 1010: no menu, no class, empty title, 8-point "MS Sans Serif"',
              menu_class_title == ["", "", ""] and (point, font) == (8, "MS Sans Serif"))
        controls = []
        for _ in range(cdit):
            pos = (pos + 3) & ~3
            cstyle, _, cx_, cy_, cw, ch, ident = struct.unpack_from("<IIhhhhH", dialog, pos)
            pos += 18
            fields = []
            for _ in range(2):
                if struct.unpack_from("<H", dialog, pos)[0] == 0xFFFF:
                    fields.append(struct.unpack_from("<H", dialog, pos + 2)[0])
                    pos += 4
                else:
                    end = pos
                    while struct.unpack_from("<H", dialog, end)[0] != 0:
                        end += 2
                    fields.append(dialog[pos:end].decode("utf-16-le"))
                    pos = end + 2
            extra = struct.unpack_from("<H", dialog, pos)[0]
            pos += 2 + extra
            controls.append((ident, fields[0], cstyle, cx_, cy_, cw, ch, fields[1]))
        expected = [
            (200, 0x82, 0x50000003, 8, 10, 20, 20, 200),
            (1001, 0x82, 0x50020000, 36, 10, 240, 32, "Installing screensaver..."),
            (1000, "msctls_progress32", 0x50800000, 36, 46, 240, 8, "Progress1"),
        ]
        # Class names compare without regard to case; "static" may be
        # stored as its atom, 0x82.
        normalised = [(i, c.lower() if isinstance(c, str) else c, *rest) for i, c, *rest in controls]
        normalised = [(i, 0x82 if c == "static" else c, *rest) for i, c, *rest in normalised]
        check("dialog 1010: icon 200, text 1001, progress bar 1000 as described", normalised == expected)
    check_manifest(resources.get((24, 1)))
    print("all passed" if failures == 0 else "FAILED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
