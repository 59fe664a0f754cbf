#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The K7740 companion program developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Does the README hold on a fresh machine? Builds a minimal Debian 12 root with debootstrap (what a
# container image gives), puts a clean clone of the current commit into it and runs there, as
# root in a chroot: the demo under xvfb-run for a few seconds, the whole test suite, then .ci/run.
# Prints PASS or FAIL for each step and exits non-zero when one fails.
#
#   sudo tools/fresh_machine_check.sh [--mirror URL] [--root DIR] [--keep] [--no-ci] [--demo-seconds N]
#
# Needs root, debootstrap with the Debian keyring, git and the network. Uncommitted changes are
# not part of the check. Logs and the demo's screen (demo.png, made with python3 when it is at
# hand) go to a folder named at the start. Takes about an hour or more on two cores.

# The steps are called through step().
# shellcheck disable=SC2317
set -uo pipefail

usage() { grep -m1 '^#   sudo tools/' "$0" | sed 's/^#  *//'; exit 2; }

REPO=$(cd "$(dirname "$0")/.." && pwd)
MIRROR=""
ROOT=""
KEEP=0
RUN_CI=1
DEMO_SECONDS=10
while [ $# -gt 0 ]; do
  case $1 in
    --mirror) MIRROR=${2:?}; shift 2 ;;
    --root) ROOT=${2:?}; shift 2 ;;
    --keep) KEEP=1; shift ;;
    --no-ci) RUN_CI=0; shift ;;
    --demo-seconds) DEMO_SECONDS=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done

[ "$(id -u)" -eq 0 ] || { echo "fresh_machine_check: run it as root (debootstrap, chroot and mounts)" >&2; exit 2; }
for tool in debootstrap git chroot mount umount setsid; do
  command -v "$tool" >/dev/null || { echo "fresh_machine_check: $tool is missing" >&2; exit 2; }
done

# The mirror this machine's apt uses; when apt names none, debootstrap's own default.
if [ -z "$MIRROR" ]; then
  MIRROR=$(grep -hs -E '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list 2>/dev/null | grep -v -e security -e '\[.*\]' |
    sed -E 's/^URIs:[[:space:]]*//; s/^deb[[:space:]]+//; s/[[:space:]].*//' | head -n1)
fi

COMMIT=$(git -C "$REPO" rev-parse HEAD)
[ -z "$(git -C "$REPO" status --porcelain --untracked-files=no)" ] ||
  echo "Note: $REPO has uncommitted changes; the check runs commit $COMMIT without them."

OUT=$(mktemp -d /tmp/k7740-fresh-check.XXXXXX)
[ -n "$ROOT" ] || ROOT=$(mktemp -d /var/tmp/k7740-fresh-root.XXXXXX)
mkdir -p "$ROOT"
ROOT=$(cd "$ROOT" && pwd)
[ "$ROOT" != / ] || { echo "fresh_machine_check: the root cannot be /" >&2; exit 2; }
# mktemp makes it 0700; as "/" it must let every user through, as the tests' unprivileged users.
chmod 755 "$ROOT"
echo "Commit $COMMIT, mirror ${MIRROR:-the default of debootstrap}"
echo "Root $ROOT, logs in $OUT"

DEMO_PGID=""
MOUNTED=()
mount_in() {  # mount arguments..., the last one the target inside the root
  local target=${*: -1}
  mkdir -p "$target"
  mount "$@" && MOUNTED+=("$target")
}

# Whatever happens: stop the demo, unmount in reverse order, and only then remove the root.
cleanup() {
  local rc=$?
  if [ -n "$DEMO_PGID" ]; then
    kill -TERM -- "-$DEMO_PGID" 2>/dev/null
    sleep 2
    kill -KILL -- "-$DEMO_PGID" 2>/dev/null
  fi
  local i
  for ((i = ${#MOUNTED[@]} - 1; i >= 0; i--)); do
    umount "${MOUNTED[i]}" 2>/dev/null || umount -l "${MOUNTED[i]}" || echo "could not unmount ${MOUNTED[i]}" >&2
  done
  if grep -q -F -e " $ROOT/" -e " $ROOT " /proc/self/mountinfo; then
    echo "Something is still mounted under $ROOT; it is left in place." >&2
  elif [ "$KEEP" -eq 0 ]; then
    rm -rf --one-file-system "$ROOT"
  else
    echo "The root is kept in $ROOT."
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

START=$(date +%s)
RESULTS=()
FAILED=0
step() {  # name, command...: runs it with its output in OUT/name.log
  local name=$1
  shift
  local t0 rc
  t0=$(date +%s)
  echo "== $name ($(date -u +%H:%M:%S) UTC)"
  "$@" >"$OUT/$name.log" 2>&1
  rc=$?
  local took=$(($(date +%s) - t0))
  if [ "$rc" -eq 0 ]; then
    RESULTS+=("PASS  $name  (${took} s)")
    echo "PASS  $name  (${took} s)"
  else
    FAILED=1
    RESULTS+=("FAIL  $name  (${took} s, exit $rc, log $OUT/$name.log)")
    echo "FAIL  $name  (${took} s, exit $rc)"
    tail -n 30 "$OUT/$name.log"
  fi
  return "$rc"
}
summary() {
  echo
  echo "Fresh-machine check of $COMMIT: $(($(date +%s) - START)) s"
  printf '  %s\n' "${RESULTS[@]}"
}

# A clean, fixed environment: no variable of this shell leaks into the root.
in_root() {
  chroot "$ROOT" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb /bin/bash -c "$1"
}

make_root() {
  # A mount point of its own, as a container's root is: a test makes its mounts private.
  mount_in --bind "$ROOT" "$ROOT" || return 1
  local mirror=()
  [ -z "$MIRROR" ] || mirror=("$MIRROR")
  debootstrap --variant=minbase bookworm "$ROOT" "${mirror[@]}" || return 1
  cp /etc/resolv.conf "$ROOT/etc/resolv.conf"
  mount_in -t proc proc "$ROOT/proc" || return 1
  mount_in -t sysfs -o ro sysfs "$ROOT/sys" || return 1
  # A /dev of its own: the few nodes a program expects, private pseudo-terminals, shared memory.
  mount_in -t tmpfs -o mode=0755,nosuid tmpfs "$ROOT/dev" || return 1
  local node name major minor
  for node in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0"; do
    read -r name major minor <<<"$node"
    mknod -m 666 "$ROOT/dev/$name" c "$major" "$minor" || return 1
  done
  ln -s pts/ptmx "$ROOT/dev/ptmx"
  ln -s /proc/self/fd "$ROOT/dev/fd"
  ln -s /proc/self/fd/0 "$ROOT/dev/stdin"
  ln -s /proc/self/fd/1 "$ROOT/dev/stdout"
  ln -s /proc/self/fd/2 "$ROOT/dev/stderr"
  mount_in -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$ROOT/dev/pts" || return 1
  mount_in -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$ROOT/dev/shm" || return 1
}

clone_repo() {
  git clone --quiet --no-hardlinks "$REPO" "$ROOT/root/k7740" &&
    git -C "$ROOT/root/k7740" checkout --quiet --detach "$COMMIT" &&
    git -C "$ROOT/root/k7740" log -1 --oneline
}

# The README: the demo needs a desktop or xvfb-run, which the packages xvfb and xauth bring.
install_xvfb() {
  in_root 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb xauth'
}

# Xvfb's screen file (XWD, 32 bits a pixel) as a PNG, with nothing but the standard library.
xwd_to_png() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
head = struct.unpack(">25I", data[:100])
size, width, height, little, bpp, per_line = head[0], head[4], head[5], head[7] == 0, head[11], head[12]
masks, colours = head[14:17], head[19]
if bpp != 32:
    sys.exit("unexpected %d bits a pixel" % bpp)
shifts = [(m & -m).bit_length() - 1 for m in masks]
start = size + colours * 12
rows = []
for y in range(height):
    line = data[start + y * per_line:start + y * per_line + width * 4]
    row = bytearray(b"\0")
    for p in struct.unpack(("<" if little else ">") + "%dI" % width, line):
        row += bytes((p & m) >> s for m, s in zip(masks, shifts))
    rows.append(bytes(row))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
with open(sys.argv[2], "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
              chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))
PY
}

# xvfb-run -a ./dev.sh demo builds, then starts the simulated logger and the program. The demo
# passes when the program is still up DEMO_SECONDS after it started; Xvfb keeps its screen in a
# file, which ends up as demo.png.
run_demo() {
  local log=$OUT/demo-output.log ready="Try Instrument > Download Data"
  mkdir -p "$ROOT/tmp/screen"
  setsid chroot "$ROOT" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb /bin/bash -c 'cd /root/k7740 && exec xvfb-run -a -s "-screen 0 1280x800x24 -fbdir /tmp/screen" ./dev.sh demo' \
    >"$log" 2>&1 </dev/null &
  DEMO_PGID=$!
  local waited=0
  until grep -qF "$ready" "$log"; do
    if ! kill -0 "$DEMO_PGID" 2>/dev/null; then
      wait "$DEMO_PGID"
      echo "The demo ended before the program started (exit $?):"
      cat "$log"
      DEMO_PGID=""
      return 1
    fi
    sleep 5
    waited=$((waited + 5))
    [ "$waited" -lt 10800 ] || { echo "The demo did not start within 3 hours"; cat "$log"; return 1; }
  done
  echo "The demo started after ${waited} s (the build included)."
  sleep "$DEMO_SECONDS"
  if ! kill -0 "$DEMO_PGID" 2>/dev/null; then
    wait "$DEMO_PGID"
    echo "The program ended within $DEMO_SECONDS s of starting (exit $?):"
    cat "$log"
    DEMO_PGID=""
    return 1
  fi
  echo "The program is still up $DEMO_SECONDS s after it started."
  if [ -f "$ROOT/tmp/screen/Xvfb_screen0" ]; then
    cp "$ROOT/tmp/screen/Xvfb_screen0" "$OUT/demo.xwd"
    command -v python3 >/dev/null && xwd_to_png "$OUT/demo.xwd" "$OUT/demo.png" && echo "Its screen: $OUT/demo.png"
  fi
  kill -TERM -- "-$DEMO_PGID" 2>/dev/null
  local i
  for i in $(seq 20); do
    kill -0 "$DEMO_PGID" 2>/dev/null || break
    sleep 0.5
  done
  kill -KILL -- "-$DEMO_PGID" 2>/dev/null
  wait "$DEMO_PGID" 2>/dev/null
  DEMO_PGID=""
  cat "$log"
}

step debootstrap make_root || { summary; exit 1; }
step clone clone_repo || { summary; exit 1; }
step install-xvfb install_xvfb
step demo run_demo
step test in_root 'cd /root/k7740 && ./dev.sh test'
[ "$RUN_CI" -eq 1 ] && step ci in_root 'cd /root/k7740 && .ci/run'
summary
exit "$FAILED"
