"""One value of a host sandbox's registry file, in the words `wine reg query` uses.

    regedit4_value.py REGISTRY_FILE KEY VALUE

REGISTRY_FILE is a sandbox's registry.reg (REGEDIT4 text), KEY a full key
name with its root written as reg.exe takes it (HKCU, HKLM, HKCR or the long
HKEY_ names), VALUE a value name. Prints "TYPE DATA" as reg.exe's query
shows a value (REG_SZ and REG_EXPAND_SZ as the text, REG_DWORD as 0x and
hex digits, REG_MULTI_SZ with its NULs as a backslash and a zero,
others as hex digits) and exits 0; exits 1 when the key or the value is not
there (or the file does not exist); 2 when the file cannot be read as
REGEDIT4. Key and value names compare without regard to case, as Windows
compares them.
"""
import sys

ROOTS = {
    "HKCU": "HKEY_CURRENT_USER",
    "HKLM": "HKEY_LOCAL_MACHINE",
    "HKCR": "HKEY_CLASSES_ROOT",
    "HKU": "HKEY_USERS",
}


def full_key(name):
    root, _, rest = name.partition("\\")
    root = ROOTS.get(root.upper(), root.upper())
    return (root + "\\" + rest).lower() if rest else root.lower()


def unquote(text, at):
    """The quoted string starting at text[at] == '"': (string, index after)."""
    out = []
    i = at + 1
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            out.append(text[i + 1])
            i += 2
        elif c == '"':
            return "".join(out), i + 1
        else:
            out.append(c)
            i += 1
    raise ValueError("an unterminated string")


def shown(kind, data):
    if kind == "string":
        return "REG_SZ " + data
    if kind.startswith("dword:"):
        return "REG_DWORD 0x%x" % int(kind[6:], 16)
    head, _, digits = kind.partition(":")
    raw = bytes(int(p, 16) for p in digits.replace(" ", "").split(",") if p)
    type_number = 3 if head == "hex" else int(head[4:-1], 16)
    if type_number in (1, 2):
        name = "REG_SZ" if type_number == 1 else "REG_EXPAND_SZ"
        return name + " " + raw.split(b"\0")[0].decode("latin-1")
    if type_number == 7:
        # reg.exe shows every NUL but the two that end the list (the last
        # string's and the empty string after it) as a backslash and a zero:
        # an empty string inside the list (a pending deletion's empty new
        # name) stays visible.
        text = raw.decode("latin-1")
        for end in ("\0\0", "\0"):
            if text.endswith(end):
                text = text[:-len(end)]
                break
        return "REG_MULTI_SZ " + text.replace("\0", "\\0")
    if type_number == 4 and len(raw) == 4:
        return "REG_DWORD 0x%x" % int.from_bytes(raw, "little")
    return "REG_BINARY " + raw.hex().upper()


def main():
    path, key, value = sys.argv[1], full_key(sys.argv[2]), sys.argv[3].lower()
    try:
        with open(path, "rb") as f:
            text = f.read().decode("latin-1")
    except FileNotFoundError:
        return 1
    lines = text.replace("\r\n", "\n").split("\n")
    if not lines or lines[0] != "REGEDIT4":
        print("not a REGEDIT4 file", file=sys.stderr)
        return 2
    current = None
    i = 1
    while i < len(lines):
        line = lines[i]
        i += 1
        if line.startswith("["):
            current = line[1:line.rindex("]")].lower()
            continue
        if not line or current != key:
            continue
        while line.endswith("\\") and i < len(lines):
            line = line[:-1] + lines[i].strip()
            i += 1
        if line.startswith("@="):
            name, rest = "", line[2:]
        else:
            name, after = unquote(line, 0)
            rest = line[after + 1:]
        if name.lower() != value:
            continue
        if rest.startswith('"'):
            print(shown("string", unquote(rest, 0)[0]))
        else:
            print(shown(rest, None))
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
