#!/usr/bin/env python3
"""Static checks of the Mach-O files in macOS deken packages, slice by slice.

  check-macos.py [--pd-include DIR] ZIGDIR PACKAGE.dek... | FILE...

For each Mach-O file in each package (or each file given as it is), and
each processor slice of it:
  - a bundle or a dylib, for macOS 11.0 or older (LC_BUILD_VERSION's or
    LC_VERSION_MIN_MACOSX's minimum);
  - arm64 signed (ad hoc at least), the signature's code directory hashes
    matching every page of the slice up to the signature;
  - linked to nothing but /usr/lib/libSystem.B.dylib (or libc++'s dylib);
  - exporting only NAME_setup, as its export trie says (LC_DYLD_INFO_ONLY
    or LC_DYLD_EXPORTS_TRIE), NAME being the file's name up to its first dot;
  - every undefined symbol declared by Pd's headers (m_pd.h, g_canvas.h)
    or exported by zig's libSystem stub (ZIGDIR/lib/libc/darwin);
  - a -32 file (NAME.d_fat) importing class_new and not class_new64, a -64
    file (NAME.darwin-fat-64.so) class_new64 and not class_new.
A package must hold a universal file with an arm64 and an x86_64 slice for
each object, of the float size of the one Darwin tag its name carries; the
packages given must cover the four tags (amd64 and arm64, -32 and -64).
Prints one line per slice, then how many slices passed and failed; exits 1
if any check fails.
"""
import argparse
import glob
import hashlib
import os
import re
import struct
import sys
import zipfile

FAT_MAGIC = 0xCAFEBABE
MH_MAGIC_64 = 0xFEEDFACF
CPU_NAMES = {0x01000007: "x86_64", 0x0100000C: "arm64"}
MH_DYLIB, MH_BUNDLE = 6, 8
LC_SYMTAB = 0x2
LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB = 0xC, 0x80000018, 0x8000001F
LC_LAZY_LOAD_DYLIB, LC_LOAD_UPWARD_DYLIB = 0x20, 0x80000023
DYLIB_COMMANDS = (LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB, LC_LAZY_LOAD_DYLIB, LC_LOAD_UPWARD_DYLIB)
LC_CODE_SIGNATURE = 0x1D
LC_VERSION_MIN_MACOSX = 0x24
LC_BUILD_VERSION = 0x32
LC_DYLD_INFO_ONLY = 0x80000022
LC_DYLD_EXPORTS_TRIE = 0x80000033
PLATFORM_MACOS = 1
CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSSLOT_CODEDIRECTORY = 0
CS_ADHOC = 0x2
HASHES = {1: "sha1", 2: "sha256"}
ALLOWED_LIBRARIES = ("/usr/lib/libSystem.B.dylib", "/usr/lib/libc++.1.dylib")
MOST_MINOS = (11, 0, 0)


def uleb(data, pos):
    value = shift = 0
    while True:
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, pos


def slices(data):
    """(cpu name, bytes of the thin file) for each slice."""
    if struct.unpack_from(">I", data)[0] == FAT_MAGIC:
        count = struct.unpack_from(">I", data, 4)[0]
        out = []
        for i in range(count):
            cpu, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
            out.append((CPU_NAMES.get(cpu & 0xFFFFFFFF, hex(cpu)), data[offset:offset + size]))
        return out
    cpu = struct.unpack_from("<I", data, 4)[0]
    return [(CPU_NAMES.get(cpu, hex(cpu)), data)]


def is_macho(data):
    return len(data) >= 8 and struct.unpack_from(">I", data)[0] in (FAT_MAGIC, 0xCFFAEDFE)


def commands(thin):
    magic, _, _, filetype, ncmds, _, _, _ = struct.unpack_from("<IiiIIIII", thin)
    if magic != MH_MAGIC_64:
        raise ValueError("not a 64-bit Mach-O file")
    pos = 32
    out = []
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", thin, pos)
        out.append((cmd, pos, size))
        pos += size
    return filetype, out


def version(packed):
    return (packed >> 16, (packed >> 8) & 0xFF, packed & 0xFF)


def export_names(thin, start, size):
    """Every name in the export trie at [start, start + size)."""
    trie = thin[start:start + size]
    names, stack, seen = [], [(0, "")], set()
    while stack:
        node, prefix = stack.pop()
        if node in seen or node >= len(trie):
            raise ValueError("malformed export trie")
        seen.add(node)
        terminal, pos = uleb(trie, node)
        if terminal:
            names.append(prefix)
        pos += terminal
        children = trie[pos]
        pos += 1
        for _ in range(children):
            end = trie.index(b"\0", pos)
            edge = trie[pos:end].decode()
            child, pos = uleb(trie, end + 1)
            stack.append((child, prefix + edge))
    return sorted(names)


def signature_problems(thin, dataoff, datasize):
    """What is wrong with the code signature at dataoff, or [] when valid."""
    blob = thin[dataoff:dataoff + datasize]
    if len(blob) < 12 or struct.unpack_from(">I", blob)[0] != CSMAGIC_EMBEDDED_SIGNATURE:
        return ["the code signature is not a signature super blob"]
    _, _, count = struct.unpack_from(">III", blob)
    directory = None
    for i in range(count):
        kind, offset = struct.unpack_from(">II", blob, 12 + 8 * i)
        if kind == CSSLOT_CODEDIRECTORY:
            directory = offset
    if directory is None or struct.unpack_from(">I", blob, directory)[0] != CSMAGIC_CODEDIRECTORY:
        return ["the code signature has no code directory"]
    (_, _, _, flags, hash_offset, _, _, code_slots, code_limit, hash_size, hash_type, _,
     page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", blob, directory)
    problems = []
    if not flags & CS_ADHOC:
        problems.append("the code signature is not ad hoc")
    if hash_type not in HASHES or hashlib.new(HASHES[hash_type]).digest_size != hash_size:
        return problems + [f"the code directory's hash type {hash_type} is unknown"]
    if code_limit != dataoff:
        problems.append(f"the signature covers {code_limit} bytes, not the {dataoff} before it")
    page = 1 << page_shift
    if code_slots != (code_limit + page - 1) // page:
        problems.append(f"the code directory has {code_slots} page hashes for {code_limit} bytes")
    for i in range(code_slots):
        expected = blob[directory + hash_offset + i * hash_size:directory + hash_offset + (i + 1) * hash_size]
        actual = hashlib.new(HASHES[hash_type], thin[i * page:min((i + 1) * page, code_limit)]).digest()
        if actual != expected:
            problems.append(f"the signature's hash of page {i} does not match the file")
            break
    return problems


def undefined_symbols(thin, symoff, nsyms, stroff):
    names = []
    for i in range(nsyms):
        strx, kind, _, _, _ = struct.unpack_from("<IBBHQ", thin, symoff + 16 * i)
        if kind & 0xE0 == 0 and kind & 0x0E == 0 and kind & 0x01:  # external, undefined, not a stab
            end = thin.index(b"\0", stroff + strx)
            names.append(thin[stroff + strx:end].decode())
    return sorted(names)


def pd_names(include_dir):
    """The functions and variables Pd's headers declare, as Mach-O names."""
    names = set()
    for header in ("m_pd.h", "g_canvas.h"):
        with open(os.path.join(include_dir, header)) as f:
            text = re.sub(r"/\*.*?\*/", " ", f.read(), flags=re.S)
        for statement in re.findall(r"\bEXTERN\b([^;]*);", text):
            function = re.match(r"[^(]*?(\w+)\s*\(", statement)
            if function:
                names.add("_" + function.group(1))
                continue
            for variable in statement.split(","):  # EXTERN t_symbol s_float, s_bang, ...;
                found = re.search(r"(\w+)\s*(\[[^\]]*\])?\s*$", variable)
                if found:
                    names.add("_" + found.group(1))
    return names


def libsystem_names(zig_dir):
    names = set()
    for tbd in glob.glob(os.path.join(zig_dir, "lib", "libc", "darwin", "libSystem.*.tbd")):
        with open(tbd) as f:
            text = f.read()
        for listed in re.findall(r"(?:symbols|weak-symbols|thread-local-symbols):\s*\[([^\]]*)\]", text):
            names.update(n.strip().strip("'\"") for n in listed.replace("\n", " ").split(",") if n.strip())
    return names


def float_size(name):
    if name.endswith(".d_fat"):
        return 32
    if name.endswith(".darwin-fat-64.so"):
        return 64
    return None


def check_slice(name, cpu, thin, known):
    """(summary, problems) of one slice of the file called `name`."""
    problems = []
    filetype, cmds = commands(thin)
    if filetype not in (MH_BUNDLE, MH_DYLIB):
        problems.append(f"file type {filetype} is neither a bundle nor a dylib")
    minos, libraries, exports, undefined, signed = None, [], None, [], "unsigned"
    for cmd, pos, _ in cmds:
        if cmd == LC_BUILD_VERSION:
            platform, packed = struct.unpack_from("<II", thin, pos + 8)
            if platform == PLATFORM_MACOS:
                minos = version(packed)
        elif cmd == LC_VERSION_MIN_MACOSX:
            minos = version(struct.unpack_from("<I", thin, pos + 8)[0])
        elif cmd in DYLIB_COMMANDS:
            offset = struct.unpack_from("<I", thin, pos + 8)[0]
            libraries.append(thin[pos + offset:thin.index(b"\0", pos + offset)].decode())
        elif cmd == LC_DYLD_INFO_ONLY:
            export_off, export_size = struct.unpack_from("<II", thin, pos + 40)
            exports = export_names(thin, export_off, export_size)
        elif cmd == LC_DYLD_EXPORTS_TRIE:
            dataoff, datasize = struct.unpack_from("<II", thin, pos + 8)
            exports = export_names(thin, dataoff, datasize)
        elif cmd == LC_SYMTAB:
            symoff, nsyms, stroff, _ = struct.unpack_from("<IIII", thin, pos + 8)
            undefined = undefined_symbols(thin, symoff, nsyms, stroff)
        elif cmd == LC_CODE_SIGNATURE:
            dataoff, datasize = struct.unpack_from("<II", thin, pos + 8)
            bad = signature_problems(thin, dataoff, datasize)
            problems += bad
            signed = "signature invalid" if bad else "ad hoc, valid"
    if minos is None:
        problems.append("no minimum macOS version")
    elif minos > MOST_MINOS:
        problems.append("needs macOS %d.%d.%d, newer than 11.0" % minos)
    if cpu == "arm64" and signed == "unsigned":
        problems.append("the arm64 slice is not signed")
    for library in libraries:
        if library not in ALLOWED_LIBRARIES:
            problems.append(f"links {library}")
    setup = "_" + name.split(".")[0] + "_setup"
    if exports != [setup]:
        problems.append(f"exports {exports}, not only {setup}")
    strange = [s for s in undefined if s not in known]
    if strange:
        problems.append(f"imports what neither Pd nor libSystem has: {', '.join(strange[:10])}")
    size = float_size(name)
    wanted, unwanted = ("_class_new64", "_class_new") if size == 64 else ("_class_new", "_class_new64")
    if size is None:
        problems.append("named neither NAME.d_fat nor NAME.darwin-fat-64.so")
    else:
        if wanted not in undefined:
            problems.append(f"a -{size} file that does not import {wanted}")
        if unwanted in undefined:
            problems.append(f"a -{size} file that imports {unwanted}")
    summary = "%s [%s]: macOS %s, %s, links %s, exports %s" % (
        name, cpu, "%d.%d.%d" % minos if minos else "?", signed, ", ".join(libraries) or "nothing",
        ", ".join(exports or []) or "nothing")
    return summary, problems


TALLY = {"passed": 0, "failed": 0}


def check_file(name, data, known):
    """Problems of one Mach-O file; prints a line per slice."""
    problems = []
    try:
        for cpu, thin in slices(data):
            summary, bad = check_slice(name, cpu, thin, known)
            print(("ok    " if not bad else "FAIL  ") + summary)
            TALLY["failed" if bad else "passed"] += 1
            problems += [f"{name} [{cpu}]: {p}" for p in bad]
    except (ValueError, IndexError, struct.error, UnicodeDecodeError) as e:
        problems.append(f"{name}: unreadable Mach-O ({e})")
    return problems


DARWIN_TAGS = [f"Darwin-{cpu}-{size}" for size in (32, 64) for cpu in ("amd64", "arm64")]


def check_package(path, known):
    problems = []
    base = os.path.basename(path)
    tags = re.findall(r"\((Darwin-[^)]*)\)", base)
    if len(tags) != 1 or tags[0] not in DARWIN_TAGS:
        problems.append(f"{base}: not named for one of {', '.join(DARWIN_TAGS)}")
    size = int(tags[0].rsplit("-", 1)[1]) if tags and tags[0] in DARWIN_TAGS else None
    with zipfile.ZipFile(path) as z:
        machos = [(n, z.read(n)) for n in z.namelist() if is_macho(z.read(n))]
    objects = set()
    for member, data in machos:
        name = os.path.basename(member)
        objects.add(name.split(".")[0])
        if float_size(name) != size:
            problems.append(f"{base}: {name} is not a -{size} file")
        problems += check_file(name, data, known)
        cpus = sorted(cpu for cpu, _ in slices(data))
        if cpus != ["arm64", "x86_64"]:
            problems.append(f"{base}: {name} holds {cpus}, not arm64 and x86_64")
    if objects != {"beatloom", "formloom"}:
        problems.append(f"{base}: objects {sorted(objects)}, not beatloom and formloom")
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--pd-include", default="/usr/include/pd")
    ap.add_argument("zig")
    ap.add_argument("paths", nargs="+")
    args = ap.parse_args()
    known = pd_names(args.pd_include) | libsystem_names(args.zig)
    if "_class_new64" not in known or "_malloc" not in known:
        sys.exit("check-macos: Pd's or libSystem's names not found")
    problems = []
    packages = [os.path.basename(p) for p in args.paths if p.endswith(".dek")]
    if packages:
        named = {t for p in packages for t in re.findall(r"\((Darwin-[^)]*)\)", p)}
        problems += [f"no package for {tag}" for tag in DARWIN_TAGS if tag not in named]
    for path in args.paths:
        if path.endswith(".dek"):
            problems += check_package(path, known)
        else:
            with open(path, "rb") as f:
                problems += check_file(os.path.basename(path), f.read(), known)
    for p in problems:
        print("check-macos: " + p, file=sys.stderr)
    print(f"check-macos: {len(args.paths)} file(s) checked, {len(problems)} problem(s)")
    print(f"check-macos: {TALLY['passed']} passed, {TALLY['failed']} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
