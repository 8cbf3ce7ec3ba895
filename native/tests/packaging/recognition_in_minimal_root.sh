#!/usr/bin/env bash
# The installed app's recognizer reading a scanned page in a Debian root that
# holds only what the kestrium package depends on (not the build machine's
# packages), and, with the English model taken away, telling the user which
# package to install. Needs root (chroot) and, the first time, the network.
#   recognition_in_minimal_root.sh PACKAGE-BUILD-FOLDER
# The roots are kept under ${XDG_CACHE_HOME:-~/.cache}/kestrium/package-roots:
# a minimal Debian 12 once, and one with the package's dependencies for each
# list of dependencies, so a later run only copies it and installs the package.
set -euo pipefail
out=$1
deb=$(ls "$out"/kestrium_*.deb)
probe=$out/native/recognition_probe
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kestrium/package-roots
mkdir -p "$cache"

base=$cache/bookworm-minbase
if [ ! -d "$base" ]; then
  echo "making a minimal Debian 12 root (once)"
  rm -rf "$base.partial"
  debootstrap --variant=minbase --cache-dir="$cache/../debs" bookworm "$base.partial" http://deb.debian.org/debian \
    >"$cache/debootstrap.log" 2>&1 || {
    tail -20 "$cache/debootstrap.log" >&2
    exit 1
  }
  mv "$base.partial" "$base"
fi

# The package's dependencies as it declares them, installed by apt from the
# archive into a copy of the minimal root; the package itself is removed
# again so each run installs the one just built.
depends=$(dpkg-deb -f "$deb" Depends)
key=$(printf '%s' "$depends" | sha256sum | cut -c1-16)
with_depends=$cache/depends-$key
if [ ! -d "$with_depends" ]; then
  echo "installing the package's dependencies into a copy of it (once per list of dependencies)"
  rm -rf "$with_depends.partial"
  cp -a "$base" "$with_depends.partial"
  cp /etc/resolv.conf "$with_depends.partial/etc/resolv.conf"
  cp "$deb" "$with_depends.partial/tmp/kestrium.deb"
  {
    chroot "$with_depends.partial" apt-get update -q &&
      DEBIAN_FRONTEND=noninteractive chroot "$with_depends.partial" apt-get install -y -q --no-install-recommends \
        /tmp/kestrium.deb &&
      chroot "$with_depends.partial" dpkg -r kestrium &&
      chroot "$with_depends.partial" apt-get clean
  } >"$cache/depends-$key.log" 2>&1 || {
    tail -20 "$cache/depends-$key.log" >&2
    exit 1
  }
  rm -f "$with_depends.partial/tmp/kestrium.deb"
  mv "$with_depends.partial" "$with_depends"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
cp -a --reflink=auto "$with_depends" "$root"
cp "$deb" "$root/tmp/kestrium.deb"
# dpkg, not apt: nothing is fetched, so a dependency the package does not
# declare is simply not there.
chroot "$root" dpkg -i /tmp/kestrium.deb >/dev/null
echo "installed into a root of $(chroot "$root" dpkg-query -f '.\n' -W | wc -l) packages"

cp "$probe" "$root/tmp/recognition_probe"
"$probe" render "$root/tmp/page.png"
chroot "$root" /tmp/recognition_probe read /tmp/page.png >"$work/read.txt" || {
  echo "the installed recognizer did not read the page:" >&2
  cat "$work/read.txt" >&2
  exit 1
}
echo "minimal root: a scanned page read: $(cut -c1-60 "$work/read.txt")…"

# Without the English model, the user is told which package brings it.
chroot "$root" dpkg --purge --force-depends tesseract-ocr-eng >/dev/null 2>&1
status=0
chroot "$root" /tmp/recognition_probe read /tmp/page.png >"$work/read.txt" 2>"$work/engine.txt" || status=$?
if [ "$status" != 3 ] || ! grep -q "tesseract-ocr-eng" "$work/read.txt"; then
  echo "without its model the recognizer answered ($status):" >&2
  cat "$work/read.txt" >&2
  exit 1
fi
echo "minimal root: without the model: $(cat "$work/read.txt")"
