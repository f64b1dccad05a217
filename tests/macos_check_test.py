#!/usr/bin/env python3
"""Each check of scripts/check-macos.py fails on a file that breaks it.

  macos_check_test.py [BUILD]   (BUILD: the macOS build folder, build-macos)

Builds a small bundle (tests/macos/fixture.c) with the macOS build's zig
and ld64.lld as the externals are built, once as it should be, which the
checker passes, then once for each fault: an unsigned arm64 slice, an
extra export, a -32 file importing class_new64 (and a -64 one importing
class_new), a symbol neither Pd nor libSystem has, a minimum macOS above
11.0; and edits copies of the good file's bytes for a page that no longer
matches its signature, a library other than libSystem and a file that is
not a bundle; and packs packages named for the wrong float size or for two
processors at once. Ends with how many cases passed and failed; exits 1 if one failed.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "scripts"))
check_macos = __import__("check-macos")

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-macos")
ZIG_DIR = os.path.join(BUILD, "zig")
ZIG = os.path.join(ZIG_DIR, "zig")
LLVM = subprocess.run(["llvm-config", "--bindir"], stdout=subprocess.PIPE, text=True).stdout.strip() \
    if shutil.which("llvm-config") else "/usr/lib/llvm-14/bin"
TARGETS = {"arm64": "aarch64-macos.11.0", "x86_64": "x86_64-macos.11.0"}


def build(work, name, cpu="arm64", defines=(), link=()):
    obj = os.path.join(work, name + "." + cpu + ".o")
    out = os.path.join(work, name)
    env = dict(os.environ, ZIG_GLOBAL_CACHE_DIR=os.path.join(BUILD, "zig-cache"),
               ZIG_LOCAL_CACHE_DIR=os.path.join(BUILD, "zig-cache"))
    subprocess.run([ZIG, "cc", "-target", TARGETS[cpu], "-O2", "-fvisibility=hidden", "-c",
                    os.path.join(HERE, "macos", "fixture.c"), "-o", obj] + ["-D" + d for d in defines],
                   check=True, env=env)
    exports = ["-exported_symbol", "_fixture_setup"]
    if "EXTRA" in defines:
        exports += ["-exported_symbol", "_fixture_extra"]
    subprocess.run([os.path.join(LLVM, "ld64.lld"), "-arch", cpu, "-bundle", "-undefined", "dynamic_lookup",
                    "-platform_version", "macos", "11.0", "11.0"] + list(link) + exports +
                   [obj, "-o", out, os.path.join(ZIG_DIR, "lib", "libc", "darwin", "libSystem.11.tbd")],
                   check=True)
    with open(out, "rb") as f:
        return f.read()


def problems(name, data, known):
    return check_macos.check_file(name, data, known)


def main():
    known = check_macos.pd_names("/usr/include/pd") | check_macos.libsystem_names(ZIG_DIR)
    failures = passes = 0

    def expect(what, name, data, needle):
        nonlocal failures, passes
        found = problems(name, data, known)
        ok = any(needle in p for p in found) if needle else not found
        print(("ok: " if ok else "FAIL: ") + what + ("" if ok else f" (got {found})"))
        failures += not ok
        passes += ok

    with tempfile.TemporaryDirectory() as work:
        good = build(work, "fixture.d_fat")
        expect("a good arm64 bundle passes", "fixture.d_fat", good, None)
        expect("a good x86_64 bundle passes", "fixture.d_fat", build(work, "fixture.d_fat", "x86_64"), None)
        expect("a good -64 bundle passes", "fixture.darwin-fat-64.so",
               build(work, "fixture.darwin-fat-64.so", defines=["NEW64"]), None)
        expect("an unsigned arm64 slice fails", "fixture.d_fat",
               build(work, "unsigned.d_fat", link=["-no_adhoc_codesign"]), "the arm64 slice is not signed")
        expect("an extra export fails", "fixture.d_fat", build(work, "extra.d_fat", defines=["EXTRA"]),
               "not only _fixture_setup")
        expect("a -32 file importing class_new64 fails", "fixture.d_fat",
               build(work, "new64.d_fat", defines=["NEW64"]), "imports _class_new64")
        expect("a -64 file importing class_new fails", "fixture.darwin-fat-64.so", good, "imports _class_new")
        expect("a symbol neither Pd nor libSystem has fails", "fixture.d_fat",
               build(work, "strange.d_fat", defines=["NOT_PD"]), "_not_in_pd")
        expect("a minimum macOS of 12.0 fails", "fixture.d_fat",
               build(work, "twelve.d_fat", link=["-platform_version", "macos", "12.0", "12.0"]),
               "needs macOS 12.0.0")
        expect("the file named after another object fails", "other.d_fat", good, "not only _other_setup")

        # A byte of the code changed after signing.
        text = good.index(b"__text") + 48  # the section's file offset, in its section_64 entry
        offset = int.from_bytes(good[text:text + 4], "little")
        changed = bytearray(good)
        changed[offset] ^= 0xFF
        expect("a page changed after signing fails", "fixture.d_fat", bytes(changed), "does not match the file")
        other = good.replace(b"/usr/lib/libSystem.B.dylib", b"/usr/lib/libSystem.X.dylib")
        expect("another library fails", "fixture.d_fat", other, "links /usr/lib/libSystem.X.dylib")
        executable = bytearray(good)
        executable[12] = 2  # MH_EXECUTE
        expect("a file that is no bundle fails", "fixture.d_fat", bytes(executable), "neither a bundle nor a dylib")

        def expect_package(what, dek, needle):
            nonlocal failures, passes
            path = os.path.join(work, dek)
            with zipfile.ZipFile(path, "w") as z:
                z.writestr("loomwork/beatloom.d_fat", good)
            found = check_macos.check_package(path, known)
            ok = any(needle in p for p in found)
            print(("ok: " if ok else "FAIL: ") + what + ("" if ok else f" (got {found})"))
            failures += not ok
            passes += ok

        expect_package("a -32 file in a -64 package fails", "loomwork[v0](Darwin-arm64-64).dek",
                       "beatloom.d_fat is not a -64 file")
        expect_package("a package named for two processors fails", "loomwork[v0](Darwin-amd64-32)(Darwin-arm64-32).dek",
                       "not named for one of")
    print(f"macos_check_test: {passes} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
