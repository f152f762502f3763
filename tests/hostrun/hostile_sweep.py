#!/usr/bin/env python3
"""A sweep of hostile installer files through the host installer.

    hostile_sweep.py INSTALLER DATA WORK

INSTALLER is the host build of the installer program (in the sanitizer
build, under AddressSanitizer and UndefinedBehaviorSanitizer), DATA the
folder of installer files (tests/data/installer-files, see its README),
WORK a folder for the sandboxes.

Each run is what `saverpack try --host` does: the file's settings block,
as its bytes are (a damaged length included), is copied into the host
program, and the sandbox names the file as the running program's file, so
that the installer reads the file's own archive. Every run must end
without a sanitizer report, within its time, with exit status 0 or 1, with
nothing written outside its sandbox, and

  - with the damaged-file message (exit status 1, none of the installed
    files there), or the failure text;
  - or, when the mutation changed nothing that matters, as the clean run
    ends: the success text with every file of the sandbox's drive byte for
    byte as the clean run left it.

A damaged file is never shown as installed. The mutations of the sealed
sample (a file with the whole-file check) are a fixed set: every byte of
the settings block flipped, every byte of the directory flipped, the file
cut by whole records and by a few bytes, and bytes swapped and flipped
inside the entries. The damaged files of DATA must each give the
damaged-file message and nothing else. An older file (without the check)
and mutations of its directory and entries must run clean.
"""
import os
import shutil
import struct
import subprocess
import sys
import time

SETTINGS_SIZE = 872
BLOCK_SIZE = 8 + SETTINGS_SIZE
RECORD_SIZE = 40
DAMAGED = "The installer file appears to be damaged. Please get a fresh copy."
ANSWERS = "yes,ok,ok,ok"
TIME_LIMIT = 60
SANITIZER_WORDS = ("AddressSanitizer", "UndefinedBehaviorSanitizer", "LeakSanitizer", "runtime error:")
# The damaged files of DATA, each of which shows the damaged-file message
# and nothing else (before the question when its settings are damaged).
DAMAGED_FILES = {
    "settings-length-873.exe": "before the question",
    "settings-byte-flipped.exe": "before the question",
    "saver-name-dotdot.exe": "before the question",
    "readme-name-dotdot.exe": "before the question",
    "entry-bytes-swapped-sealed.exe": "after the question",
}
# An installer file from before the whole-file check: two bytes swapped in
# a compressed entry keep its block checksum, and nothing else can tell,
# so it installs as it always did. It must run clean all the same, and so
# must its mutations.
OLD_FILES = ["entry-bytes-swapped.exe"]
SAMPLE = "bubbles-sealed.exe"


def settings_offset(image, what):
    """The one settings block ("3U3G", length 872) of a program."""
    header = b"3U3G" + struct.pack("<I", SETTINGS_SIZE)
    at = image.find(header)
    if at < 0 or image.find(header, at + 1) >= 0:
        raise SystemExit(f"{what}: not exactly one settings block")
    return at


def any_block(image):
    """The settings block of a file whose length field may be damaged: the
    first "3U3G" with a length a block can have (1 to 2047); the
    program's code holds the magic too, with other bytes after it."""
    at = image.find(b"3U3G")
    while at >= 0:
        length = struct.unpack_from("<i", image, at + 4)[0]
        if 0 < length <= 2047:
            return at
        at = image.find(b"3U3G", at + 1)
    raise SystemExit("no settings block")


class Sweep:
    def __init__(self, installer, work):
        self.work = os.path.abspath(work)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        with open(installer, "rb") as handle:
            self.program = bytearray(handle.read())
        self.block = settings_offset(self.program, installer)
        self.runner = os.path.join(self.work, "installer")
        with open(self.runner, "wb") as handle:
            handle.write(self.program)
        os.chmod(self.runner, 0o755)
        self.runs = 0
        self.failures = []
        self.outcomes = {}
        self.clean = None

    def run(self, name, data, block_at):
        """Runs the installer on data (an installer file whose settings
        block starts at block_at); returns what the run left."""
        self.runs += 1
        folder = os.path.join(self.work, "runs", name)
        sandbox = os.path.join(folder, "sandbox")
        os.makedirs(os.path.join(sandbox, "c", "WINDOWS", "TEMP"))
        os.makedirs(os.path.join(sandbox, "c", "try"))
        with open(os.path.join(sandbox, "c", "try", "setup.exe"), "wb") as handle:
            handle.write(data)
        with open(os.path.join(sandbox, "machine.ini"), "w") as handle:
            handle.write(f"[Machine]\r\nAnswers={ANSWERS}\r\nProgramFile=C:\\try\\setup.exe\r\n")
        block = bytes(data[block_at:block_at + BLOCK_SIZE])
        with open(self.runner, "r+b") as handle:
            handle.seek(self.block)
            handle.write(block)
        env = dict(os.environ, HOSTWIN_SANDBOX=sandbox)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        try:
            done = subprocess.run([self.runner], cwd=os.path.join(sandbox, "c", "try"), env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=TIME_LIMIT)
            status, output = done.returncode, done.stdout + done.stderr
        except subprocess.TimeoutExpired as expired:
            status, output = "timeout", (expired.stdout or b"") + (expired.stderr or b"")
        transcript = ""
        path = os.path.join(sandbox, "transcript.txt")
        if os.path.exists(path):
            with open(path, encoding="latin-1") as handle:
                transcript = handle.read()
        files = {}
        drive = os.path.join(sandbox, "c")
        for root, _, names in os.walk(drive):
            for leaf in names:
                full = os.path.join(root, leaf)
                relative = os.path.relpath(full, drive)
                if relative == os.path.join("try", "setup.exe"):
                    continue
                with open(full, "rb") as handle:
                    files[relative] = handle.read()
        outside = sorted(set(os.listdir(folder)) - {"sandbox"})
        boxes = [line for line in transcript.splitlines() if line.startswith("box ")]
        return {"status": status, "output": output.decode("latin-1"), "boxes": boxes,
                "files": files, "outside": outside, "folder": folder}

    def fail(self, name, why, result):
        self.failures.append(f"{name}: {why}")
        print(f"FAIL {name}: {why}", file=sys.stderr)
        for box in result["boxes"]:
            print(f"    {box}", file=sys.stderr)
        print("    " + result["output"][-2000:].replace("\n", "\n    "), file=sys.stderr)

    def judge(self, name, result, damaged_only=None):
        """Checks one run; returns its outcome's word."""
        if any(word in result["output"] for word in SANITIZER_WORDS):
            self.fail(name, "sanitizer report", result)
            return "sanitizer"
        if result["status"] not in (0, 1):
            self.fail(name, f"exit status {result['status']}", result)
            return "status"
        if result["outside"]:
            self.fail(name, f"files written outside the sandbox: {result['outside']}", result)
            return "outside"
        # The messages: every box but the question (the sample asks before
        # it installs).
        texts = [box for box in result["boxes"] if "buttons=ok " in box]
        damaged = any(f'text="{DAMAGED}"' in box for box in texts)
        if damaged:
            installed = [f for f in result["files"] if f in self.clean_installed]
            if result["status"] != 1:
                self.fail(name, f"the damaged-file message with exit status {result['status']}", result)
            elif installed:
                self.fail(name, f"the damaged-file message, but {installed} are there", result)
            elif damaged_only == "before the question" and len(result["boxes"]) != 1:
                self.fail(name, "more than the damaged-file message", result)
            elif damaged_only == "after the question" and (len(texts) != 1 or len(result["boxes"]) != 2):
                self.fail(name, "more than the question and the damaged-file message", result)
            return "damaged"
        if damaged_only is not None:
            self.fail(name, "no damaged-file message", result)
            return "missed"
        if any(f'text="{self.fail_text}"' in box for box in texts):
            return "failed"
        if result["files"] == self.clean["files"]:
            return "harmless"
        changed = sorted(f for f in set(result["files"]) | set(self.clean["files"])
                         if result["files"].get(f) != self.clean["files"].get(f))
        self.fail(name, f"installed unlike the clean run ({changed[:4]})", result)
        return "wrong"

    def count(self, group, outcome):
        self.outcomes.setdefault(group, {}).setdefault(outcome, 0)
        self.outcomes[group][outcome] += 1


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    installer, data_dir, work = argv[1:]
    started = time.time()
    sweep = Sweep(installer, work)
    with open(os.path.join(data_dir, SAMPLE), "rb") as handle:
        sample = handle.read()
    at = settings_offset(sample, SAMPLE)

    # The clean run: the success text, and the files every harmless run
    # must leave.
    clean = sweep.run("clean", sample, at)
    done = [box for box in clean["boxes"] if "buttons=ok " in box]
    if clean["status"] != 0 or len(done) != 1 or DAMAGED in done[0] or not clean["files"]:
        sweep.fail("clean", "the sample does not install", clean)
        return 1
    sweep.clean = clean
    sweep.done_box = done[0]
    sweep.fail_text = "Bubbles could not be installed."
    sweep.clean_installed = {f for f in clean["files"]
                             if f.startswith("WINDOWS") and f.lower().endswith((".scr", ".exe", ".dll", ".txt"))}

    def mutated(name, group, data):
        result = sweep.run(name, data, at)
        outcome = sweep.judge(name, result)
        sweep.count(group, outcome)
        if outcome in ("damaged", "failed", "harmless"):
            shutil.rmtree(result["folder"], ignore_errors=True)

    # Every byte of the settings block (header and payload), one bit each.
    for i in range(BLOCK_SIZE):
        data = bytearray(sample)
        data[at + i] ^= 1 << (i % 8)
        mutated(f"settings-{i:03d}", "settings block", data)

    # The directory: the sample's records are the last bytes of the file.
    # Every byte of the last twelve records' worth is flipped, which covers
    # the sample's directory (11 records) and the bytes before it.
    tail = 12 * RECORD_SIZE
    for i in range(tail):
        data = bytearray(sample)
        data[len(data) - tail + i] ^= 1 << (i % 8)
        mutated(f"directory-{i:03d}", "directory bytes", data)

    # Cut by whole records and by a few bytes.
    for cut in [RECORD_SIZE * k for k in range(1, 12)] + [1, 2, 3, 8, 39, 41]:
        mutated(f"cut-{cut:03d}", "file cut", sample[:len(sample) - cut])

    # Inside the entries (after the program's headers, before the
    # directory): neighbours swapped, bytes 7 apart swapped, one bit
    # flipped, at 60 places spread over the data.
    first = at + BLOCK_SIZE
    last = len(sample) - tail - 8
    places = [first + (last - first) * k // 60 for k in range(60)]
    for k, p in enumerate(places):
        for step in (1, 7):
            data = bytearray(sample)
            if data[p] == data[p + step]:
                data[p] ^= 0x40
            data[p], data[p + step] = data[p + step], data[p]
            mutated(f"swap{step}-{k:02d}", "entry bytes swapped", data)
        data = bytearray(sample)
        data[p] ^= 1 << (k % 8)
        mutated(f"flip-{k:02d}", "entry bytes flipped", data)

    # The damaged files of DATA.
    for name, when in sorted(DAMAGED_FILES.items()):
        with open(os.path.join(data_dir, name), "rb") as handle:
            data = handle.read()
        result = sweep.run(name, data, any_block(data))
        sweep.count("damaged files", sweep.judge(name, result, damaged_only=when))
    # Files from before the whole-file check: nothing stops a damaged one
    # before the reader and the decoder take it, so its directory and its
    # entries are flipped too. Such a file may install wrong bytes, but
    # every run must still end clean: no sanitizer report, exit status 0
    # or 1, nothing written outside the sandbox.
    for name in OLD_FILES:
        with open(os.path.join(data_dir, name), "rb") as handle:
            old = handle.read()
        old_block = any_block(old)
        variants = [(name, old)]
        for i in range(11 * RECORD_SIZE):
            data = bytearray(old)
            data[len(data) - 11 * RECORD_SIZE + i] ^= 1 << (i % 8)
            variants.append((f"{name}-directory-{i:03d}", data))
        old_first = old_block + BLOCK_SIZE
        old_last = len(old) - 11 * RECORD_SIZE - 8
        for k in range(60):
            p = old_first + (old_last - old_first) * k // 60
            data = bytearray(old)
            data[p] ^= 1 << (k % 8)
            variants.append((f"{name}-flip-{k:02d}", data))
        for variant, data in variants:
            result = sweep.run(variant, data, old_block)
            if any(word in result["output"] for word in SANITIZER_WORDS):
                sweep.fail(variant, "sanitizer report", result)
                sweep.count("older files", "sanitizer")
            elif result["status"] not in (0, 1):
                sweep.fail(variant, f"exit status {result['status']}", result)
                sweep.count("older files", "status")
            elif result["outside"]:
                sweep.fail(variant, f"files written outside the sandbox: {result['outside']}", result)
                sweep.count("older files", "outside")
            else:
                sweep.count("older files", "ran clean")
                shutil.rmtree(result["folder"], ignore_errors=True)

    for group, outcomes in sweep.outcomes.items():
        words = ", ".join(f"{count} {word}" for word, count in sorted(outcomes.items()))
        print(f"{group}: {words}")
    print(f"{sweep.runs} runs in {time.time() - started:.0f} s, {len(sweep.failures)} failed")
    return 1 if sweep.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
