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
  --failcalls LIB   preload library that makes calls on files fail as
                    planned (tests/host/failcalls.cpp), of Pd's architecture
  --malloc-cap LIB  preload library that makes allocations larger than a
                    cap fail (tests/host/malloccap.cpp)
  --expected FILE   the expected console (default PATH.expected)
  --send MSG        a message for Pd's -send, sent once the patch is open,
                    e.g. "pd quit" for a patch that does not quit by itself
                    (repeatable)
  --isolate         run a copy of the patch in a fresh temporary folder
  --scenario NAME   play scenario NAME of the table given in place of the
                    patch, on the C library's own generator (see below)
  --predictor CMD   with --scenario: the command, shell-quoted, of the
                    program that predicts a scenario's console
                    (tests/host/bang_predictor.cpp)
  --fakeclock LIB   with --scenario: the preload that scripts time() only
  --fakeclock-own-rand LIB
                    the same preload, built to define rand and srand too

With --isolate, whatever the patch writes beside itself lands in a folder of
its own, removed after the run, so that tests running in parallel share no
files; in the console that folder is written <dir>. A folder PATH.fixtures
beside the patch is copied into that folder first. A file PATH.check lists
checks of the files left in the folder after the run, one a line, whose
results follow the console in the comparison:
  show FILE         the lines of FILE, after a line "---- FILE ----"
  same FILE OTHER   "---- FILE and OTHER are identical ----", or "... differ"
  list FOLDER       the names in FOLDER, sorted, after a line "---- FOLDER holds ----"
  mode FILE         "---- FILE: mode 0644 ----", its permission bits in octal

With --isolate, a file PATH.restart may name a patch in that folder (one
a line, the first word): once the first Pd has quit, Pd is started again on
each of them in turn, as a user restarts Pd on a patch that was saved; the
console of each run follows a line "---- Pd restarted on NAME ----", and
the checks of PATH.check come after the last run.

A file PATH.env beside the patch may hold KEY=VALUE lines for pd's
environment. When it or --env sets LOOMWORK_RAND (a comma-separated sequence that
rand() returns, restarted by every srand()) the fakerand library is
preloaded into pd (LD_PRELOAD), after the library named by the variable
LOOMWORK_PD_PRELOAD of the runner's own environment, if any; when it sets
LOOMWORK_FAULTS (a plan of failing calls), the failcalls library is; when it
sets LOOMWORK_MALLOC_CAP (bytes), the malloccap library is. With
--isolate, "<dir>" in a value stands for the test's folder.

With --isolate, a file PATH.fsize may hold a number of bytes: Pd runs under
that file size limit (RLIMIT_FSIZE), with SIGXFSZ's default action.

With --scenario the runner plays one scenario of a table of scenarios
(tests/host/glibc_scenarios.txt, whose head describes the format): it
writes the patch, has the predictor work out the console on the plain
engine of tests/unit/rhythm_reference.h with a generator equal to glibc's,
and runs Pd with only time() scripted (--fakeclock), so that the engine
draws from the C library's generator as in a user's Pd. The console must
match the prediction line for line, the time between bangs to the six
digits Pd prints. The preload's report must show as many clock reads as
the prediction, and show whether the library's generator was reseeded and
drawn from between two reads, which an engine that draws a phrase on a
copy of the generator never does: a scenario of "generator library"
fails when that happened (the engine fell back to plain srand and rand),
one of "generator own-rand" runs with --fakeclock-own-rand, whose own rand
makes the engine fall back, and fails when it did not.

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
import resource
import shlex
import signal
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
            elif words[0] == "list" and len(words) == 2:
                lines.append(f"---- {words[1]} holds ----")
                lines += sorted(os.listdir(os.path.join(folder, words[1])))
            elif words[0] == "mode" and len(words) == 2:
                mode = os.stat(os.path.join(folder, words[1])).st_mode & 0o7777
                lines.append(f"---- {words[1]}: mode {mode:04o} ----")
            else:
                raise SystemExit(f"FAIL: bad check line in {check_path}: {raw.strip()}")
    return lines



def fix_modes(folder):
    """Gives copied fixtures the modes git stores (0644, 0755 for folders),
    whatever umask they were checked out under, so that a test that shows
    a file's mode sees the same one in every clone."""
    os.chmod(folder, 0o755)
    for root, dirs, files in os.walk(folder):
        for name in dirs:
            os.chmod(os.path.join(root, name), 0o755)
        for name in files:
            path = os.path.join(root, name)
            if not os.path.islink(path):
                executable = os.stat(path).st_mode & 0o111
                os.chmod(path, 0o755 if executable else 0o644)

def main():
    ap = argparse.ArgumentParser()
    add_pd_arguments(ap)
    ap.add_argument("--lib", required=True)
    ap.add_argument("--timeout", type=float, default=60.0)
    ap.add_argument("--env", action="append", default=[])
    ap.add_argument("--fakerand")
    ap.add_argument("--failcalls")
    ap.add_argument("--malloc-cap")
    ap.add_argument("--expected", help="expected console (default PATCH.expected)")
    ap.add_argument("--send", action="append", default=[],
                    help="message for pd's -send, e.g. 'pd quit' to close a patch once open")
    ap.add_argument("--isolate", action="store_true")
    ap.add_argument("--scenario")
    ap.add_argument("--predictor")
    ap.add_argument("--fakeclock")
    ap.add_argument("--fakeclock-own-rand")
    ap.add_argument("patch")
    args = ap.parse_args()
    if args.scenario:
        return run_scenario(args)

    source = os.path.abspath(args.patch)
    stem = os.path.splitext(source)[0]
    expected_path = args.expected or stem + ".expected"
    workdir = None
    patch = source
    if args.isolate:
        workdir = tempfile.mkdtemp(prefix="pd_test_")
        if os.path.isdir(stem + ".fixtures"):
            shutil.copytree(stem + ".fixtures", workdir, dirs_exist_ok=True)
            fix_modes(workdir)
        patch = os.path.join(workdir, os.path.basename(source))
        shutil.copy(source, patch)
    try:
        return run(args, stem, patch, expected_path, workdir)
    finally:
        if workdir:
            shutil.rmtree(workdir, ignore_errors=True)


def run_pd(args, pd_env, patch, sends=()):
    """Runs PATCH in Pd with the variables PD_ENV; its exit status (None when
    it did not quit in time, which is reported) and its console.

    Under wine, a start now and then fails before Pd prints anything (exit
    status 1, an empty console); Pd has then loaded nothing of the patch, so
    that start is made once more."""
    pd, env = pd_launch(args, pd_env)
    under_wine = os.path.basename(pd[0]).startswith("wine")
    returncode, console = run_pd_once(args, pd, env, patch, sends)
    if under_wine and returncode not in (0, None) and not console.strip():
        sys.stderr.write("note: Pd under wine quit before printing anything; starting it again\n")
        returncode, console = run_pd_once(args, pd, env, patch, sends)
    return returncode, console


def file_size_limit(size):
    """What the child runs before Pd: the file size limit SIZE, and
    SIGXFSZ's default action, which ends a process writing past it."""
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
    return apply


def run_pd_once(args, pd, env, patch, sends):
    cmd = pd_command(pd, args.lib, patch, sends)
    # The console goes through a file, not a pipe: the run ends when Pd
    # exits, even if a process it started (wine's server and services) keeps
    # the descriptor open.
    with tempfile.TemporaryFile() as console_file:
        try:
            limit = getattr(args, "fsize", None)
            proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  preexec_fn=file_size_limit(limit) if limit else None,
                                  stderr=console_file, env=env, timeout=args.timeout,
                                  cwd=os.path.dirname(patch))
        except subprocess.TimeoutExpired:
            proc = None
        console_file.seek(0)
        console = console_file.read().decode(errors="replace")
    if proc is None:
        sys.stderr.write(f"FAIL: pd did not quit within {args.timeout} s\n")
        sys.stderr.write(console[-4000:])
        return None, console
    return proc.returncode, console


def host_faults(returncode, lines):
    """Whether the run failed whatever its console: reports each fault."""
    failed = False
    if returncode != 0:
        sys.stderr.write(f"FAIL: pd exited with {returncode}\n")
        failed = True
    if any("couldn't create" in line for line in lines):
        sys.stderr.write("FAIL: an object couldn't be created\n")
        failed = True
    sanitizer = [l for l in lines if "Sanitizer" in l or "runtime error:" in l]
    if sanitizer:
        sys.stderr.write("FAIL: sanitizer finding\n")
        failed = True
    return failed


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
    if "LOOMWORK_FAULTS" in pd_env:
        if not args.failcalls:
            sys.stderr.write("FAIL: patch needs --failcalls\n")
            return 1
        preloads.append(os.path.abspath(args.failcalls))
    if "LOOMWORK_MALLOC_CAP" in pd_env:
        if not args.malloc_cap:
            sys.stderr.write("FAIL: patch needs --malloc-cap\n")
            return 1
        preloads.append(os.path.abspath(args.malloc_cap))
    if workdir:
        pd_env = {k: v.replace("<dir>", workdir) for k, v in pd_env.items()}
    fsize_path = stem + ".fsize"
    if workdir and os.path.exists(fsize_path):
        with open(fsize_path) as f:
            args.fsize = int(f.read().split()[0])
    if preloads:
        pd_env["LD_PRELOAD"] = " ".join(preloads + [pd_env.get("LD_PRELOAD", "")]).strip()

    runs = [(None, patch)]
    restart_path = stem + ".restart"
    if workdir and os.path.exists(restart_path):
        with open(restart_path) as f:
            for raw in f:
                words = raw.split()
                if words and not words[0].startswith("#"):
                    runs.append((words[0], os.path.join(workdir, words[0])))
    console = ""
    for name, run_patch in runs:
        if name:
            console += f"---- Pd restarted on {name} ----\n"
        returncode, run_console = run_pd(args, pd_env, run_patch, args.send)
        console += run_console
        if returncode is None:
            return 1
        if returncode != 0:
            break

    if workdir:
        for path in {os.path.realpath(workdir), workdir}:
            console = console.replace(path, "<dir>")
    lines = console.splitlines()
    if workdir and os.path.exists(check_path):
        lines += file_checks(check_path, workdir)
    lines = [one_number_spelling(line) for line in lines]
    failed = host_faults(returncode, lines)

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


# ---- scenarios on the C library's own generator (--scenario) ----

def read_scenario(table, name):
    """The lines of scenario NAME in the table file TABLE, comments dropped."""
    block, found = None, False
    with open(table) as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if words[0] == "scenario":
                block = [] if len(words) == 2 and words[1] == name else None
                found = found or block is not None
                if block is not None:
                    block.append(line)
            elif block is not None:
                block.append(line)
            if block is not None and words[0] == "at" and words[2:] == ["quit"]:
                return block
    raise SystemExit(f"FAIL: {table} has no scenario {name} ending with quit" if not found
                     else f"FAIL: scenario {name} of {table} does not end with quit")


def scenario_parts(lines):
    """The scenario's settings: the generator, the clock, the objects
    (name, arguments) and the events (ms, words), in the table's order."""
    generator, clock, objects, events = "library", None, [], []
    moves = []
    for line in lines:
        words = line.split()
        if any(c in line for c in ",;$\\{}"):
            raise SystemExit(f"FAIL: a scenario line Pd would read otherwise: {line}")
        if words[0] == "generator" and len(words) == 2 and words[1] in ("library", "own-rand"):
            generator = words[1]
        elif words[0] == "clock" and len(words) == 2:
            clock = int(words[1])
        elif words[0] == "clock-moves-after":
            moves.append(int(words[1]))
        elif words[0] == "object" and len(words) >= 2:
            objects.append((words[1], words[2:]))
        elif words[0] == "at" and len(words) >= 3:
            events.append((float(words[1]), words[2:]))
        elif words[0] != "scenario":
            raise SystemExit(f"FAIL: a scenario line of no known kind: {line}")
    if clock is None:
        raise SystemExit("FAIL: the scenario sets no clock")
    return generator, ",".join(str(v) for v in [clock] + moves), objects, events


def ms_text(value):
    return str(int(value)) if value == int(value) else repr(value)


def scenario_patch(objects, events):
    """A patch that creates the objects and sends the events from a [qlist],
    each after a line "mark: EVENT"; every object's bangs go to a [timer]
    that prints, under the object's name, the time since its last bang (or
    since the patch was loaded)."""
    items, previous = [], 0.0
    for ms, words in events:
        text = " ".join(words)
        wait = "" if ms == previous else ms_text(ms - previous) + " "
        previous = ms
        items.append(f"add {wait}mark {text}")
        items.append("add pd quit" if words == ["quit"] else f"add {text}")
    out = ["#N canvas 0 0 900 700 12;",
           "#X obj 10 10 loadbang;",
           "#X obj 10 40 t b b;",
           "#X msg 10 70 " + " \\, ".join(items + ["bang"]) + ";",
           "#X obj 10 100 qlist;",
           "#X obj 10 130 delay 1e+07;",
           "#X msg 10 160 \\; pd quit 3;",
           "#X obj 10 220 r mark;",
           "#X obj 10 250 print mark;"]
    connections = [(0, 0, 1, 0), (1, 0, 2, 0), (2, 0, 3, 0), (1, 1, 4, 0), (4, 0, 5, 0), (6, 0, 7, 0)]
    for i, (name, arguments) in enumerate(objects):
        x, base = 200 + 150 * i, 8 + 5 * i
        out += [f"#X obj {x} 280 r {name};",
                f"#X obj {x} 310 " + " ".join(["beatloom"] + arguments) + ";",
                f"#X obj {x} 340 t b b;",
                f"#X obj {x} 370 timer;",
                f"#X obj {x} 400 print {name};"]
        connections += [(base, 0, base + 1, 0), (base + 1, 0, base + 2, 0), (base + 2, 1, base + 3, 1),
                        (base + 2, 0, base + 3, 0), (base + 3, 0, base + 4, 0), (1, 1, base + 3, 0)]
    out += [f"#X connect {a} {b} {c} {d};" for a, b, c, d in connections]
    return "\n".join(out) + "\n"


def same_line(expected, actual, names):
    """Whether a console line is the predicted one: exactly, or for the time
    between an object's bangs, to the six significant digits Pd prints."""
    if expected == actual:
        return True
    e, a = (re.fullmatch(r"(\S+): (\S+)", line) for line in (expected, actual))
    if not (e and a and e[1] == a[1] and e[1] in names):
        return False
    try:
        want, got = float(e[2]), float(a[2])
    except ValueError:
        return False
    return abs(want - got) <= 1e-5 * abs(want) + 1e-3


def run_scenario(args):
    for option in ("predictor", "fakeclock"):
        if not getattr(args, option):
            sys.stderr.write(f"FAIL: --scenario needs --{option}\n")
            return 1
    lines = read_scenario(args.patch, args.scenario)
    generator, clock, objects, events = scenario_parts(lines)
    preload = args.fakeclock if generator == "library" else args.fakeclock_own_rand
    if not preload:
        sys.stderr.write("FAIL: a scenario of generator own-rand needs --fakeclock-own-rand\n")
        return 1

    predicted = subprocess.run(shlex.split(args.predictor), input="\n".join(lines) + "\n",
                               capture_output=True, text=True, timeout=args.timeout)
    if predicted.returncode != 0:
        sys.stderr.write("FAIL: no prediction\n" + predicted.stderr)
        return 1
    expected = predicted.stdout.splitlines()
    predicted_reads = int(expected.pop().split()[1])
    predicted_phrases = int(expected.pop().split()[1])

    workdir = tempfile.mkdtemp(prefix="pd_scenario_")
    try:
        patch = os.path.join(workdir, args.scenario + ".pd")
        with open(patch, "w") as f:
            f.write(scenario_patch(objects, events))
        report_path = os.path.join(workdir, "clock-report")
        preloads = [p for p in [os.environ.get("LOOMWORK_PD_PRELOAD"), os.path.abspath(preload)] if p]
        pd_env = {"LOOMWORK_CLOCK": clock, "LOOMWORK_CLOCK_REPORT": report_path,
                  "LD_PRELOAD": " ".join(preloads)}
        returncode, console = run_pd(args, pd_env, patch)
        if returncode is None:
            return 1
        report = {}
        if os.path.exists(report_path):
            with open(report_path) as f:
                for line in f:
                    key, _, value = line.strip().rpartition(" ")
                    report[key] = int(value)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    lines = [one_number_spelling(line) for line in console.splitlines()]
    failed = host_faults(returncode, lines)
    names = {name for name, _ in objects}
    differs = len(lines) != len(expected) or not all(
        same_line(e, a, names) for e, a in zip(expected, lines))
    if differs:
        first = next((i for i, (e, a) in enumerate(zip(expected, lines)) if not same_line(e, a, names)),
                     min(len(expected), len(lines)))
        sys.stderr.write(f"FAIL: the console differs from the prediction from line {first + 1} on\n")
        sys.stderr.writelines(l + "\n" for l in difflib.unified_diff(
            expected, lines, "predicted", "actual", lineterm="", n=3))
        failed = True
    if "reads" not in report or "library draws" not in report:
        sys.stderr.write("FAIL: the clock preload wrote no report\n")
        failed = True
    else:
        if report["reads"] != predicted_reads:
            sys.stderr.write(f"FAIL: the engine read the clock {report['reads']} times, "
                             f"the prediction {predicted_reads}\n")
            failed = True
        draws = report["library draws"]
        if generator == "library" and draws != 0:
            sys.stderr.write(f"FAIL: at {draws} clock reads the library's generator had been "
                             "reseeded and drawn from: the engine fell back to plain srand and rand\n")
            failed = True
        if generator == "own-rand" and draws == 0:
            sys.stderr.write("FAIL: the engine did not fall back to plain srand and rand beside "
                             "a rand of the program's own\n")
            failed = True
    if failed:
        sys.stderr.write("---- console ----\n" + console[-6000:])
        return 1
    print(f"{args.scenario}: {len(expected)} lines as predicted, {predicted_phrases} phrases, "
          f"{predicted_reads} clock reads, "
          f"{report['library draws']} with library draws since the read before")
    return 0


if __name__ == "__main__":
    sys.exit(main())
