#!/bin/sh
# fetch-pd-root.sh ARCH DIR
#
# Unpacks Debian's own Pd for the Debian architecture ARCH (arm64, armhf)
# and the libraries it needs into DIR/root, for running it under qemu-user
# with "-L DIR/root". Nothing is installed: the packages are fetched with
# apt-get download and unpacked with dpkg -x.
#
# Safe to run again and again:
# - the architecture is added to dpkg and the package lists are updated
#   only when apt knows no Pd for ARCH yet (or a download fails because
#   the lists are stale);
# - downloads land in a scratch folder and move into the cache DIR/debs
#   only once apt has checked them, so a cut download is never reused;
# - the root is unpacked beside DIR/root and renamed into place when it is
#   complete; DIR/root/.packages lists what it was made from, and a root
#   whose list matches what apt resolves now is kept as it is.
set -e
arch=$1
dir=$2
if [ -z "$arch" ] || [ -z "$dir" ]; then
    echo "usage: $0 ARCH DIR" >&2
    exit 2
fi
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
APT="apt-get -o DPkg::Lock::Timeout=900"
mkdir -p "$dir/debs"
dir=$(cd "$dir" && pwd)
# What an interrupted run left half done.
rm -rf "$dir"/root.partial.* "$dir"/debs/.download.*

# Resolves what Pd needs on an otherwise empty system, one
# "name:arch=version" per line. Alternatives are settled as apt settles them.
resolve() {
    empty=$(mktemp)
    $APT -s -o Dir::State::status="$empty" -o Debug::NoLocking=1 \
        install --no-install-recommends "puredata-core:$arch" 2>/dev/null |
        sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) [^[]*\[\([^]]*\)\].*/\1 \2 \3/p' |
        while read -r name version parch; do
            echo "${name%%:*}:$parch=$version"
        done
    rm -f "$empty"
}

update_lists() {
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        echo "Adding the Debian architecture $arch"
        $SUDO dpkg --add-architecture "$arch"
    fi
    echo "Updating the package lists"
    $SUDO $APT update
}

# The file name apt-get download gives a package: an epoch's colon is %3a.
deb_name() {
    spec=$1
    name=${spec%%:*}
    rest=${spec#*:}
    parch=${rest%%=*}
    version=$(echo "${rest#*=}" | sed 's/:/%3a/g')
    echo "${name}_${version}_${parch}.deb"
}

# Downloads the packages not yet in the cache; fails when apt fails.
download() {
    scratch=$(mktemp -d "$dir/debs/.download.XXXXXX") || return 1
    missing=""
    for spec in $wanted; do
        [ -f "$dir/debs/$(deb_name "$spec")" ] || missing="$missing $spec"
    done
    if [ -n "$missing" ]; then
        echo "Downloading$missing"
        # Run as root, apt would download as its sandbox user, who may not
        # write into the build folder.
        if ! (cd "$scratch" && $APT -o APT::Sandbox::User=root download $missing); then
            rm -rf "$scratch"
            return 1
        fi
        for spec in $missing; do
            deb=$(deb_name "$spec")
            if ! dpkg-deb --info "$scratch/$deb" >/dev/null; then
                rm -rf "$scratch"
                return 1
            fi
            mv "$scratch/$deb" "$dir/debs/$deb" || return 1
        done
    fi
    rm -rf "$scratch"
}

wanted=$(resolve)
if ! echo "$wanted" | grep -q "^puredata-core:$arch="; then
    update_lists
    wanted=$(resolve)
fi
if ! echo "$wanted" | grep -q "^puredata-core:$arch="; then
    echo "apt finds no puredata-core for $arch" >&2
    exit 1
fi
list=$(for spec in $wanted; do deb_name "$spec"; done | sort)

if [ -f "$dir/root/.packages" ] && [ "$(cat "$dir/root/.packages")" = "$list" ]; then
    exit 0
fi

if ! download; then
    update_lists
    wanted=$(resolve)
    list=$(for spec in $wanted; do deb_name "$spec"; done | sort)
    download
fi

partial=$(mktemp -d "$dir/root.partial.XXXXXX")
for deb in $list; do
    if ! dpkg -x "$dir/debs/$deb" "$partial"; then
        # A damaged package leaves the cache, so that the next run fetches it anew.
        rm -f "$dir/debs/$deb"
        rm -rf "$partial"
        echo "could not unpack $deb; run again to download it anew" >&2
        exit 1
    fi
done
if [ ! -x "$partial/usr/bin/puredata" ]; then
    echo "no usr/bin/puredata in the unpacked packages" >&2
    rm -rf "$partial"
    exit 1
fi
echo "$list" >"$partial/.packages"
rm -rf "$dir/root"
mv "$partial" "$dir/root"
# Old versions left in the cache by an earlier root.
for deb in "$dir"/debs/*.deb; do
    echo "$list" | grep -qxF "$(basename "$deb")" || rm -f "$deb"
done
echo "Pd for $arch unpacked in $dir/root"
