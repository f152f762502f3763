#!/usr/bin/env python3
"""The manual pages are where the tool and its manifest are described in
full; what the tool says of itself, the README and the bash completion
must not drift from them.

    docs_agree.py TOOL SOURCE_DIR WORK_DIR

- every command of `saverpack --help`, and every option its usage line and
  its options list give a command, is in that command's part of
  saverpack(1), in the README's list of commands, and offered by the bash
  completion after that command (which offers no command of its own);
  every general option of --help is in saverpack(1);
- the sections and keys the manifest reader accepts are exactly the ones
  saverpack-manifest(5) describes, each under its section, and the README
  names each of them. Which keys the reader accepts is asked of the tool
  itself: every word of the sources it is built from is tried as a section
  and as a key of each section, and the ones it does not call unknown are
  the ones it knows, so that a key added to the reader is found here
  without a list to keep.
"""
import os
import re
import subprocess
import sys

tool, source, work = map(os.path.abspath, sys.argv[1:4])
os.makedirs(work, exist_ok=True)
failures = []

# Keys the manual page describes before the reader takes them. Each is
# checked the other way round: once the reader knows it, this test fails
# until it is taken out of here.
AHEAD = set()


def fail(message):
    failures.append(message)


def plain(roff):
    """The words of roff source: fonts and escapes dropped."""
    text = re.sub(r"\\f[BIRP]|\\c|\\&", "", roff)
    return text.replace("\\-", "-").replace("\\e", "\\").replace('\\(dq', '"')


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def parts(roff, level):
    """{heading: plain text of the part} for every .SH or .SS heading."""
    found = {}
    heading = None
    for line in roff.splitlines():
        if line.startswith(level + " "):
            heading = plain(line[len(level) + 1:]).strip().strip('"')
            found[heading] = ""
        elif heading is not None and not line.startswith(".SH "):
            found[heading] += plain(line) + "\n"
        elif line.startswith(".SH "):
            heading = None
    return found


OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")

# ---- the tool: --help against saverpack(1), the README, the completion ----

helptext = subprocess.run([tool, "--help"], capture_output=True, text=True, check=True).stdout
commands = {}  # name: set of options
general = set()
section = None
for line in helptext.splitlines():
    if line.rstrip().endswith(":") and not line.startswith(" "):
        section = line.rstrip(":")
        continue
    usage = re.match(r"^\s+saverpack (\w+) (.*)$", line)
    if section == "commands" and usage:
        commands[usage.group(1)] = set(OPTION.findall(usage.group(2)))
    elif section == "options":
        for_command = re.match(r"^  (\w+) (--?\S+)", line)
        if for_command and for_command.group(1) in commands:
            commands[for_command.group(1)].update(OPTION.findall(for_command.group(2)))
        else:
            general.update(OPTION.findall(line[:16]))
if len(commands) < 10:
    fail(f"read only {len(commands)} commands from --help:\n{helptext}")

page1 = read(os.path.join(source, "dist/saverpack.1"))
version = subprocess.run([tool, "--version"], capture_output=True, text=True, check=True).stdout.splitlines()[0]
for name in ["saverpack.1", "saverpack-manifest.5"]:
    if f'"{version}"' not in read(os.path.join(source, "dist", name)).split("\n.TH ", 1)[1].splitlines()[0]:
        fail(f"{name}'s .TH line does not name this version, {version}")
page_commands = parts(page1.split("\n.SH COMMANDS", 1)[1].split("\n.SH ", 1)[0], ".SS")
for name in sorted(set(page_commands) - set(commands)):
    fail(f"saverpack(1) describes a command '{name}' that --help does not list")
page_all = plain(page1)
for name, options in sorted(commands.items()):
    if name not in page_commands:
        fail(f"saverpack(1) has no part for the command '{name}'")
        continue
    for option in sorted(options - set(OPTION.findall(page_commands[name]))):
        fail(f"saverpack(1) does not give '{name}' the option {option} of --help")
for option in sorted(general - set(OPTION.findall(page_all))):
    fail(f"saverpack(1) does not describe the general option {option} of --help")

readme = read(os.path.join(source, "README.md"))
tool_block = readme.split("\n## The tool\n", 1)[1].split("\n\n`", 1)[0]
readme_usage = {}
for line in tool_block.splitlines():
    usage = re.match(r"^\s+saverpack (\w+) (.*)$", line)
    if usage:
        readme_usage.setdefault(usage.group(1), set()).update(OPTION.findall(usage.group(2)))
    elif readme_usage and line.startswith(" " * 10):  # a usage line's continuation
        readme_usage[list(readme_usage)[-1]].update(OPTION.findall(line))
for name, options in sorted(commands.items()):
    if name not in readme_usage:
        fail(f"the README's list of commands (## The tool) lacks '{name}'")
        continue
    for option in sorted(options - readme_usage[name]):
        fail(f"the README's usage of '{name}' lacks the option {option} of --help")


def complete(*words, cwd=None):
    """What the completion offers for the command line WORDS (the last one
    being completed), as bash would ask it."""
    script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _saverpack; '
              'printf "%s\\n" "${COMPREPLY[@]}"')
    run = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash",
                          os.path.join(source, "dist/saverpack.bash"), "saverpack", *words],
                         capture_output=True, text=True, cwd=cwd, timeout=30)
    if run.returncode != 0:
        fail(f"completing {words}: bash says {run.stderr.strip()}")
    return set(filter(None, run.stdout.splitlines()))


offered = complete("")
for name in sorted(set(commands) - offered):
    fail(f"the completion does not offer the command '{name}'")
for name in sorted(offered - set(commands) - {"--help", "--version"}):
    fail(f"the completion offers a command '{name}' that --help does not list")
for name, options in sorted(commands.items()):
    offered = {o.rstrip("=") for o in complete(name, "-")}
    for option in sorted(options - offered):
        fail(f"the completion does not offer {option} after '{name}'")

# File names where files are expected: manifests for build, installer files
# for settings, try and sign; any file elsewhere; folders to walk into.
files = os.path.join(work, "files")
os.makedirs(os.path.join(files, "folder"), exist_ok=True)
for name in ["a.ini", "b.exe", "C.EXE", "d.txt"]:
    open(os.path.join(files, name), "w").close()
for words, expected in [
    (("build", ""), {"a.ini", "folder"}),
    (("build", "-f", "--", ""), {"a.ini", "folder"}),
    (("settings", ""), {"b.exe", "C.EXE", "folder"}),
    (("try", "--host", ""), {"b.exe", "C.EXE", "folder"}),
    (("sign", ""), {"b.exe", "C.EXE", "folder"}),
    (("list", ""), {"a.ini", "b.exe", "C.EXE", "d.txt", "folder"}),
    (("build", "a.ini", "-o", ""), {"a.ini", "b.exe", "C.EXE", "d.txt", "folder"}),
    (("extract", "b.exe", "--all", "-C", ""), {"folder"}),
    (("try", "b.exe", "--expect", "=", "d"), {"declined", "damaged"}),
]:
    got = complete(*words, cwd=files)
    if got != expected:
        fail(f"completing 'saverpack {' '.join(words)}' offers {sorted(got)}, not {sorted(expected)}")

# ---- the manifest: what the reader accepts against saverpack-manifest(5) ----

page5 = read(os.path.join(source, "dist/saverpack-manifest.5"))
sections_part = page5.split("\n.SH SECTIONS", 1)[1].split("\n.SH ", 1)[0]
documented = {}  # section: set of keys ("ROLE.x" stands for every role)
heading = None
lines = sections_part.splitlines()
for i, line in enumerate(lines):
    if line.startswith(".SS "):
        heading = plain(line[4:]).strip().strip('"[]')
        documented[heading] = set()
    elif line == ".TP" and heading is not None and i + 1 < len(lines):
        tag = plain(re.sub(r"^\.[BI]+ ", "", lines[i + 1])).replace('"', "").replace(" ", "")
        documented[heading].update(tag.split(","))

words = set()
for folder in ["tools", "installer"]:
    for name in sorted(os.listdir(os.path.join(source, folder))):
        if name.endswith((".cpp", ".h")):
            # Words joined by hyphens count whole too, as a key may be
            # (password-file).
            text = read(os.path.join(source, folder, name))
            words.update(re.findall(r"\b[A-Za-z][A-Za-z0-9]*\b", text))
            words.update(re.findall(r"\b[A-Za-z][A-Za-z0-9]*(?:-[A-Za-z0-9]+)+\b", text))
words = sorted(words)


def unknown(manifest_lines, what):
    """The names among MANIFEST_LINES that build calls unknown (WHAT:
    'section' or 'key')."""
    path = os.path.join(work, "probe.ini")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(manifest_lines) + "\n")
    run = subprocess.run([tool, "build", path, "-o", os.path.join(work, "probe.exe")],
                         capture_output=True, text=True, timeout=60)
    pattern = re.compile(r"probe\.ini:\d+: \[?([^:\]]+)\]?: unknown " + what)
    return {m.group(1) for m in map(pattern.search, run.stderr.splitlines()) if m}


known_sections = set(words) - unknown([f"[{w}]" for w in words], "section")
known = {}
for s in sorted(known_sections):
    known[s] = set(words) - unknown([f"[{s}]"] + [f"{w} = 1" for w in words], "key")
# A role's options: ROLE.OPTION for each role the payload knows.
if "payload" in known:
    roles = sorted(known["payload"])
    dotted = {f"{r}.{w}" for r in roles for w in words}
    accepted = dotted - unknown(["[payload]"] + [f"{k} = 1" for k in sorted(dotted)], "key")
    options = {k.split(".", 1)[1] for k in accepted}
    for option in options:
        if {k for k in accepted if k.endswith("." + option)} != {f"{r}.{option}" for r in roles}:
            fail(f"[payload]: .{option} is accepted for some roles only; describe which")
    known["payload"] |= {f"ROLE.{o}" for o in options}
if len(known_sections) < 4 or sum(len(k) for k in known.values()) < 25:
    fail(f"the probe found too little for a manifest reader: {known}")

for s in sorted(set(documented) | known_sections):
    if s not in known_sections:
        fail(f"saverpack-manifest(5) describes a section [{s}] that build does not know")
    elif s not in documented:
        fail(f"saverpack-manifest(5) does not describe the section [{s}]")
    else:
        for key in sorted(known[s] - documented[s]):
            fail(f"saverpack-manifest(5) does not describe the key {key} of [{s}]")
        for key in sorted(documented[s] - known[s]):
            if (s, key) not in AHEAD:
                fail(f"saverpack-manifest(5) describes a key {key} of [{s}] that build does not know")
        for key in sorted({k for section, k in AHEAD if section == s} & known[s]):
            fail(f"build now knows {key} of [{s}]: take it out of AHEAD in {os.path.basename(__file__)}")

manifest_part = readme.split("\n### The manifest\n", 1)[1].split("\n### The screensaver program\n", 1)[0]
for s in sorted(known_sections):
    if f"[{s}]" not in manifest_part:
        fail(f"the README's manifest section does not name [{s}]")
    for key in sorted(known.get(s, ())):
        if f"`{key}`" not in manifest_part and f"`{key} " not in manifest_part:
            fail(f"the README's manifest section does not name the key `{key}` of [{s}]")

for message in failures:
    print("FAIL:", message)
if failures:
    sys.exit(1)
print(f"{len(commands)} commands and their options, {len(known_sections)} manifest sections and "
      f"{sum(len(k) for k in known.values())} keys agree in --help, the manual pages, the README "
      "and the completion")
