#!/bin/sh
# Screenshots of every help window, taken from the real Pd GUI on a virtual
# X screen. Usage:
#
#   scripts/help-screenshots.sh LIBDIR OUTDIR
#
# LIBDIR is a built library folder (build/loomwork after `make`). For each
# help patch NAME-help.pd in it, writes OUTDIR/NAME.png of its own window
# and OUTDIR/NAME-SUB.png of each subpatch [pd SUB] it holds (but META),
# each window in a Pd of its own, opened as a user opens it: the patch,
# then the subpatch on top. Then the demo the same way (demo/demo.pd beside
# this script's folder, found by LIBDIR too): OUTDIR/demo.png, demo-SUB.png
# of each of its subpatches and formloom-demo.png of its abstraction. Installs what is missing (Xvfb, Pd's GUI,
# ImageMagick's import, xwininfo, the DejaVu fonts Pd draws with).
set -e
[ $# -eq 2 ] || { sed -n '2,15p' "$0"; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-deps.sh" screenshots
lib=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
work=$(mktemp -d)
xvfb_pid=""
pd_pid=""
cleanup() {
    [ -n "$pd_pid" ] && kill "$pd_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
tries=0
until [ -s "$work/display" ]; do
    tries=$((tries + 1))
    [ $tries -le 100 ] || { echo "help-screenshots: Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
DISPLAY=:$(cat "$work/display")
export DISPLAY

# The id of the mapped window whose title starts with TITLE, or nothing.
window_id() {
    xwininfo -root -tree 2>/dev/null | awk -v t="\"$1" '
        index($0, t) && /PatchWindow/ { print $1; exit }'
}

# shot PATCH TITLE PNG [SUB]: opens PATCH (and its subpatch SUB) in a new
# Pd, waits for the window titled TITLE, and saves it as PNG.
shot() {
    wrapper="$work/open.pd"
    {
        echo "#N canvas 0 0 200 100 10;"
        echo "#X obj 10 10 loadbang;"
        if [ -n "$4" ]; then
            echo "#X msg 10 40 \\; pd open $(basename "$1") $(dirname "$1") \\; pd-$4 vis 1;"
        else
            echo "#X msg 10 40 \\; pd open $(basename "$1") $(dirname "$1");"
        fi
        echo "#X connect 0 0 1 0;"
    } >"$wrapper"
    pd -nosound -nomidi -noprefs -nrt -stderr -path "$lib" -open "$wrapper" >"$work/pd.log" 2>&1 &
    pd_pid=$!
    tries=0
    id=""
    while [ -z "$id" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 300 ]; then
            echo "help-screenshots: no window \"$2\" appeared" >&2
            cat "$work/pd.log" >&2
            exit 1
        fi
        sleep 0.1
        id=$(window_id "$2")
    done
    # The window is mapped; give Tk a moment to draw every box into it.
    sleep 1.5
    import -window "$id" "$3"
    kill "$pd_pid" 2>/dev/null || true
    wait "$pd_pid" 2>/dev/null || true
    pd_pid=""
    echo "wrote $3"
}

# shots PATCH NAME: PATCH's own window as NAME.png, each subpatch's (but
# META) as NAME-SUB.png.
shots() {
    shot "$1" "$(basename "$1")" "$out/$2.png"
    for sub in $(sed -n 's/^#X restore [0-9.-]* [0-9.-]* pd \([A-Za-z0-9_.-]*\).*;$/\1/p' "$1"); do
        [ "$sub" = META ] && continue
        shot "$1" "$sub " "$out/$2-$sub.png" "$sub"
    done
}

for patch in "$lib"/*-help.pd; do
    file=$(basename "$patch")
    shots "$patch" "${file%-help.pd}"
done
demo=$(cd "$here/../demo" && pwd)
shots "$demo/demo.pd" demo
shots "$demo/formloom-demo.pd" formloom-demo
