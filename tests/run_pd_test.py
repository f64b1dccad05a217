#!/usr/bin/env python3
"""Run one test patch in the real Pd, headless, and compare its console.

The patch is opened in batch mode with the staged library folder on Pd's
search path. What Pd prints on stderr is compared line by line with the
expected output kept beside the patch (PATCH.expected). The run fails on
any difference, on "couldn't create", on a crash or non-zero exit, and when
Pd does not quit by itself within the time bound.

Options:
  --pd PATH         the pd executable (same as --pd-command PATH)
  --pd-command CMD  the command that starts Pd, as a shell-quoted string;
                    the headless flags and the patch are appended to it.
                    It may start with an emulator or a compatibility layer,
                    so that the same tests run a Pd of another kind, e.g.
                      --pd-command "qemu-aarch64-static -L ROOT ROOT/usr/bin/puredata"
  --pd-preload-option OPT
                    hand Pd its preloads as the words "OPT LD_PRELOAD=LIBS"
                    right after the first word of the command, for an
                    emulator that takes the guest's variables on its
                    command line (qemu-user: -E), so that the libraries are
                    preloaded into Pd and not into the emulator. Without it
                    LD_PRELOAD goes into the environment of the command.
                    Every other variable the test sets for Pd (--env,
                    PATH.env) always goes into that environment, which an
                    emulator or compatibility layer hands on to Pd.
  --lib DIR         the staged library folder (put on Pd's path)
  --timeout SEC     wall-clock bound for the whole run
  --env K=V         extra environment for pd (repeatable)
  --fakerand LIB    preload library that scripts rand()/srand()/time(),
                    built for the same architecture as Pd
  --expected FILE   the expected console (default PATH.expected)
  --send MSG        a message for Pd's -send, sent once the patch is open,
                    e.g. "pd quit" for a patch that does not quit by itself
                    (repeatable)
  --isolate         run a copy of the patch in a fresh temporary folder

With --isolate, whatever the patch writes beside itself lands in a folder of
its own, removed after the run, so that tests running in parallel share no
files; in the console that folder is written <dir>. A folder PATH.fixtures
beside the patch is copied into that folder first. A file PATH.check lists
checks of the files left in the folder after the run, one a line, whose
results follow the console in the comparison:
  show FILE         the lines of FILE, after a line "---- FILE ----"
  same FILE OTHER   "---- FILE and OTHER are identical ----", or "... differ"

A file PATH.env beside the patch may hold KEY=VALUE lines for pd's
environment. When it or --env sets LOOMWORK_RAND (a comma-separated sequence that
rand() returns, restarted by every srand()) the fakerand library is
preloaded into pd (LD_PRELOAD), after the library named by the variable
LOOMWORK_PD_PRELOAD of the runner's own environment, if any.

The C runtimes spell some numbers each their own way. The console and
the results of PATH.check are compared with those spellings made one, and
only those: a NaN, which glibc prints with its sign bit ("-nan" on amd64,
where arithmetic makes negative NaNs, "nan" on ARM) and Windows' C runtime
as "-1.#IND00", "1.#QNAN" and the like, is read as "nan"; an exponent of
three digits with a leading zero, Windows' "3.2963e+012", as glibc's
"3.2963e+12". Expected files hold the glibc spellings with "nan" only.
"""
import argparse
import difflib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile


_EXPONENT = re.compile(r"(?<=\d)([eE][+-])0(\d\d)\b")
_NAN = re.compile(r"(?<![\w.#])-?(?:1\.#(?:IND|QNAN|SNAN)0*|nan)(?![\w#])")


def one_number_spelling(line):
    """LINE with every C runtime's spelling of NaN and of exponents made glibc's."""
    return _NAN.sub("nan", _EXPONENT.sub(r"\1\2", line))


def pd_command(pd, lib, patch, sends=()):
    """The headless batch-mode command line that opens PATCH with LIB on the path.

    PD is the list of words that starts Pd (a program, or an emulator and
    its arguments followed by the program)."""
    cmd = list(pd) + ["-nogui", "-nosound", "-nomidi", "-nrt", "-noprefs", "-batch",
           "-stderr", "-path", os.path.abspath(lib), "-open", patch]
    for message in sends:
        cmd += ["-send", message]
    return cmd


def add_pd_arguments(ap):
    """The options that say how to start Pd (--pd, --pd-command, --pd-preload-option)."""
    ap.add_argument("--pd", help="the pd executable")
    ap.add_argument("--pd-command", help="shell-quoted command that starts Pd")
    ap.add_argument("--pd-preload-option",
                    help="emulator option that sets LD_PRELOAD for Pd (qemu-user: -E)")


def pd_launch(args, pd_env):
    """The words that start Pd with the variables PD_ENV, and the environment
    to run them in, from the options of add_pd_arguments."""
    if args.pd and args.pd_command:
        sys.exit("--pd and --pd-command exclude each other")
    pd = shlex.split(args.pd_command) if args.pd_command else [args.pd or "pd"]
    env = dict(os.environ)
    pd_env = dict(pd_env)
    preload = pd_env.pop("LD_PRELOAD", None)
    env.update(pd_env)
    if preload and args.pd_preload_option:
        # qemu-user splits the value of -E at commas.
        if "," in preload:
            sys.exit(f"a preload path with a comma cannot be handed on: {preload}")
        pd[1:1] = [args.pd_preload_option, "LD_PRELOAD=" + preload]
    elif preload:
        env["LD_PRELOAD"] = " ".join(filter(None, [preload, env.get("LD_PRELOAD")]))
    return pd, env


def pd_arguments(args):
    """The options of add_pd_arguments as given, to hand on to another script."""
    out = []
    if args.pd:
        out += ["--pd", args.pd]
    if args.pd_command:
        out += ["--pd-command", args.pd_command]
    if args.pd_preload_option:
        out.append("--pd-preload-option=" + args.pd_preload_option)
    return out


def stage_legacy_names(folder, suffix, legacy_suffix):
    """Copies every file of FOLDER ending in SUFFIX to the same name ending
    in LEGACY_SUFFIX instead, for a Pd that looks only for the older file
    names of externals (Pd 0.53 with 64-bit floats)."""
    copied = 0
    for name in os.listdir(folder):
        if name.endswith(suffix):
            shutil.copy2(os.path.join(folder, name),
                         os.path.join(folder, name[:-len(suffix)] + legacy_suffix))
            copied += 1
    if not copied:
        raise SystemExit(f"FAIL: no file ending in {suffix} in {folder}")


def read_bytes(path):
    """The bytes of PATH, or None when there is no such file."""
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def file_checks(check_path, folder):
    """The lines that the checks in CHECK_PATH give for the files in FOLDER."""
    lines = []
    with open(check_path) as f:
        for raw in f:
            words = raw.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "show" and len(words) == 2:
                content = read_bytes(os.path.join(folder, words[1]))
                lines.append(f"---- {words[1]} ----")
                lines += ["(no such file)"] if content is None else content.decode(errors="replace").splitlines()
            elif words[0] == "same" and len(words) == 3:
                first, second = (read_bytes(os.path.join(folder, w)) for w in words[1:])
                identical = first is not None and first == second
                lines.append(f"---- {words[1]} and {words[2]} {'are identical' if identical else 'differ'} ----")
            else:
                raise SystemExit(f"FAIL: bad check line in {check_path}: {raw.strip()}")
    return lines


def main():
    ap = argparse.ArgumentParser()
    add_pd_arguments(ap)
    ap.add_argument("--lib", required=True)
    ap.add_argument("--timeout", type=float, default=60.0)
    ap.add_argument("--env", action="append", default=[])
    ap.add_argument("--fakerand")
    ap.add_argument("--expected", help="expected console (default PATCH.expected)")
    ap.add_argument("--send", action="append", default=[],
                    help="message for pd's -send, e.g. 'pd quit' to close a patch once open")
    ap.add_argument("--isolate", action="store_true")
    ap.add_argument("patch")
    args = ap.parse_args()

    source = os.path.abspath(args.patch)
    stem = os.path.splitext(source)[0]
    expected_path = args.expected or stem + ".expected"
    workdir = None
    patch = source
    if args.isolate:
        workdir = tempfile.mkdtemp(prefix="pd_test_")
        if os.path.isdir(stem + ".fixtures"):
            shutil.copytree(stem + ".fixtures", workdir, dirs_exist_ok=True)
        patch = os.path.join(workdir, os.path.basename(source))
        shutil.copy(source, patch)
    try:
        return run(args, stem, patch, expected_path, workdir)
    finally:
        if workdir:
            shutil.rmtree(workdir, ignore_errors=True)


def run(args, stem, patch, expected_path, workdir):
    """Runs PATCH (the test STEM's patch, or its copy in WORKDIR) and compares."""
    env_path = stem + ".env"
    check_path = stem + ".check"
    pd_env = {}  # what --env and PATCH.env set for Pd
    for kv in args.env:
        k, _, v = kv.partition("=")
        pd_env[k] = v
    preloads = []
    if os.environ.get("LOOMWORK_PD_PRELOAD"):
        preloads.append(os.environ["LOOMWORK_PD_PRELOAD"])
    if os.path.exists(env_path):
        with open(env_path) as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#"):
                    k, _, v = line.partition("=")
                    pd_env[k.strip()] = v.strip()
    if "LOOMWORK_RAND" in pd_env:
        if not args.fakerand:
            sys.stderr.write("FAIL: patch needs --fakerand\n")
            return 1
        preloads.append(os.path.abspath(args.fakerand))
    if preloads:
        pd_env["LD_PRELOAD"] = " ".join(preloads + [pd_env.get("LD_PRELOAD", "")]).strip()

    pd, env = pd_launch(args, pd_env)
    cmd = pd_command(pd, args.lib, patch, args.send)
    # The console goes through a file, not a pipe: the run ends when Pd
    # exits, even if a process it started (wine's server and services) keeps
    # the descriptor open.
    with tempfile.TemporaryFile() as console_file:
        try:
            proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=console_file, env=env, timeout=args.timeout,
                                  cwd=os.path.dirname(patch))
        except subprocess.TimeoutExpired:
            proc = None
        console_file.seek(0)
        console = console_file.read().decode(errors="replace")
    if proc is None:
        sys.stderr.write(f"FAIL: pd did not quit within {args.timeout} s\n")
        sys.stderr.write(console[-4000:])
        return 1

    if workdir:
        for path in {os.path.realpath(workdir), workdir}:
            console = console.replace(path, "<dir>")
    lines = console.splitlines()
    if workdir and os.path.exists(check_path):
        lines += file_checks(check_path, workdir)
    lines = [one_number_spelling(line) for line in lines]
    failed = False
    if proc.returncode != 0:
        sys.stderr.write(f"FAIL: pd exited with {proc.returncode}\n")
        failed = True
    if any("couldn't create" in line for line in lines):
        sys.stderr.write("FAIL: an object couldn't be created\n")
        failed = True
    sanitizer = [l for l in lines if "Sanitizer" in l or "runtime error:" in l]
    if sanitizer:
        sys.stderr.write("FAIL: sanitizer finding\n")
        failed = True

    with open(expected_path) as f:
        expected = f.read().splitlines()
    if lines != expected:
        sys.stderr.write("FAIL: console differs from " + expected_path + "\n")
        sys.stderr.writelines(l + "\n" for l in difflib.unified_diff(
            expected, lines, "expected", "actual", lineterm="", n=3))
        failed = True
    if failed:
        sys.stderr.write("---- console ----\n" + console[-6000:])
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
