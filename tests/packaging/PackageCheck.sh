#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package in a folder of its own (its own configure: Release,
# no tests, no benchmark), then checks what it holds, its control fields, that
# its program runs and is stripped, that it carries the bridge firmware, what
# lintian says, and that without the AVR toolchain no package is made. It installs
# nothing on this machine.
#   PackageCheck.sh SOURCE_DIR VERSION OPTION_TABLE
# OPTION_TABLE is the program that prints the option table (PrintOptionTable.cpp).
set -uo pipefail
source_dir="$1"
version="$2"
table="$3"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/HelpOptions.sh"
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
started=$SECONDS
if ! deb="$(bash "$source_dir/scripts/package.sh" "$work/build" "$work/out" 2>"$work/build.log")"; then
  cat "$work/build.log" >&2
  echo "FAIL: the package did not build" >&2
  exit 1
fi
echo "built $(basename "$deb") in $((SECONDS - started)) s"

arch="$(dpkg --print-architecture)"
[ "$(basename "$deb")" == "torvane_${version}_${arch}.deb" ] ||
  fail "the package is $(basename "$deb"), not torvane_${version}_${arch}.deb"

# What it holds: the files, their modes, and nothing outside /usr.
contents="$(dpkg-deb --contents "$deb" | awk '{print $1, $2, $6}')"
for entry in \
  "-rwxr-xr-x root/root ./usr/bin/torvane" \
  "-rw-r--r-- root/root ./usr/share/man/man1/torvane.1.gz" \
  "-rw-r--r-- root/root ./usr/share/applications/torvane.desktop" \
  "-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/torvane.png" \
  "-rw-r--r-- root/root ./usr/share/bash-completion/completions/torvane" \
  "-rw-r--r-- root/root ./usr/share/doc/torvane/copyright" \
  "-rw-r--r-- root/root ./usr/share/doc/torvane/changelog.gz" \
  "-rw-r--r-- root/root ./usr/share/torvane/torvane-bridge-atmega328p.hex"; do
  grep -qxF -- "$entry" <<<"$contents" || fail "the package lacks '$entry'"
done
outside="$(awk '$3 !~ /^\.\/usr\// && $3 != "./"' <<<"$contents")"
[ -z "$outside" ] || fail "the package installs outside /usr:"$'\n'"$outside"
grep -q "/usr/local" <<<"$contents" && fail "the package installs under /usr/local"

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" == "torvane" ] || fail "Package: $(field Package)"
[ "$(field Version)" == "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" == "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" == "electronics" ] || fail "Section: $(field Section)"
[ "$(field Priority)" == "optional" ] || fail "Priority: $(field Priority)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Homepage)" ] || fail "no Homepage"
description="$(field Description)"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "Description has no long text: $description"
# Every chip of the chip table, and the bridge, in the summary and the long text.
while IFS=$'\t' read -r _ part _; do
  grep -qF "$part" <<<"$(head -n 1 <<<"$description")" || fail "Description's summary does not name the $part"
  grep -qF "$part" <<<"$(tail -n +2 <<<"$description")" || fail "Description's long text does not name the $part"
done < <("$table" chips)
grep -qF "Arduino bridge" <<<"$description" || fail "Description does not name the Arduino bridge"
# Worked out from the binary by dpkg-shlibdeps, with versions.
depends="$(field Depends)"
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libgpiod2; do
  grep -qF ", $library (>= " <<<", $depends" || fail "Depends lacks $library: $depends"
done

# The files inside: the program runs and is stripped, the documents are the
# ones in the repository.
root="$work/root"
dpkg-deb -x "$deb" "$root"
file "$root/usr/bin/torvane" | grep -q ", stripped" || fail "usr/bin/torvane is not stripped"
# --version names the package and the bridge firmware the sources carry.
firmware="$(sed -n 's/^const uint8_t kFirmware\(Major\|Minor\|Patch\) = \([0-9]*\);$/\2/p' \
  "$source_dir/firmware/BridgeProtocol.h" | paste -sd.)"
want_version="Torvane 1.00a (package $version)"$'\n'"Arduino bridge firmware $firmware"
got_version="$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/torvane" --version)"
[ "$got_version" == "$want_version" ] ||
  fail "the packaged program does not run, or its --version says: $got_version"
zcat "$root/usr/share/man/man1/torvane.1.gz" >"$work/torvane.1"
cmp -s "$work/torvane.1" "$source_dir/docs/torvane.1" ||
  fail "the packaged manual page differs from docs/torvane.1"
cmp -s "$root/usr/share/bash-completion/completions/torvane" \
  "$source_dir/resources/torvane.bash-completion" ||
  fail "the packaged completion differs from resources/torvane.bash-completion"
# bash-completion finds the completion where the package puts it.
loaded="$(XDG_DATA_DIRS="$root/usr/share" bash -c \
  'source /usr/share/bash-completion/bash_completion && __load_completion torvane && complete -p torvane' 2>&1)"
[ "$loaded" == "complete -F _torvane torvane" ] ||
  fail "bash-completion does not load the packaged completion: $loaded"
# The menu entry names every chip and the bridge, as the description does.
desktop="$root/usr/share/applications/torvane.desktop"
comment="$(grep '^Comment=' "$desktop")"
while IFS=$'\t' read -r _ part _; do
  grep -qF "$part" <<<"$comment" || fail "the menu entry's Comment does not name the $part: $comment"
done < <("$table" chips)
grep -qF "Arduino bridge" <<<"$comment" || fail "the menu entry's Comment does not name the Arduino bridge"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate finds fault with the menu entry"
fi
# The bridge's firmware is the image this build made for the board.
cmp -s "$root/usr/share/torvane/torvane-bridge-atmega328p.hex" \
  "$work/build/firmware/torvane-bridge-atmega328p.hex" ||
  fail "the packaged bridge firmware differs from the one the build made"
# The licence: the copyright file as written, in the machine-readable form,
# pointing at the system's copy of the GPL.
copyright="$root/usr/share/doc/torvane/copyright"
cmp -s "$copyright" "$source_dir/docs/debian/copyright" ||
  fail "the packaged copyright differs from docs/debian/copyright"
head -n 1 "$copyright" | grep -qxF "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "the copyright file is not in the machine-readable form"
grep -qx "License: GPL-2+" "$copyright" && grep -qF "/usr/share/common-licenses/GPL-2" "$copyright" ||
  fail "the copyright file does not give GPL-2+ with the path of the system's GPL"
changelog_version="$(zcat "$root/usr/share/doc/torvane/changelog.gz" |
  dpkg-parsechangelog -l - -S Version)"
[ "$changelog_version" == "$version" ] ||
  fail "the changelog's last entry is $changelog_version, the package $version"
bash "$here/ManualPageCheck.sh" "$table" "$work/torvane.1" "$root/usr/bin/torvane" >/dev/null ||
  fail "the packaged manual page"

# lintian: no errors; its other findings are shown.
if command -v lintian >/dev/null; then
  report="$(lintian --display-info "$deb" 2>&1 | grep -v "running with root privileges")"
  [ -n "$report" ] && echo "lintian:"$'\n'"$report"
  grep -q "^E: " <<<"$report" && fail "lintian reports errors"
  echo "lintian: $(grep -c '^E: ' <<<"$report") errors, $(grep -c '^W: ' <<<"$report") warnings"
else
  fail "lintian is missing (bash scripts/install-deps.sh test installs it)"
fi

# Without the AVR toolchain the same build makes no package at all: it is
# configured again with every folder on PATH that holds avr-g++ (/usr/bin and
# its alias /bin) hidden from the search.
avr_dirs="$(tr ':' '\n' <<<"$PATH" | while read -r dir; do
  [ -x "$dir/avr-g++" ] && printf '%s;' "$dir"
done)"
rm -f "$work/build"/torvane_*.deb
if cmake -S "$source_dir" -B "$work/build" -U 'TORVANE_AVR_*' "-DCMAKE_IGNORE_PATH=$avr_dirs" \
  >"$work/bare.log" 2>&1; then
  grep -q "avr-g++ or avr-objcopy not found" "$work/bare.log" ||
    fail "the configure without avr-g++ still found it"
  if cmake --build "$work/build" --target package >"$work/bare-package.log" 2>&1; then
    fail "the package built without the bridge firmware"
  else
    grep -q "The package needs the bridge firmware" "$work/bare-package.log" ||
      fail "the package without firmware failed for another reason:"$'\n'"$(tail -n 20 "$work/bare-package.log")"
  fi
  ! ls "$work/build"/torvane_*.deb >/dev/null 2>&1 || fail "a package without firmware was left behind"
else
  fail "the configure without avr-g++ failed:"$'\n'"$(tail -n 20 "$work/bare.log")"
fi

exit "$failed"
