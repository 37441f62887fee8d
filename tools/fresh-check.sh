#!/usr/bin/env bash
# A clean root of this machine's Debian release with only a compiler tool
# chain, a fresh clone of the committed project in it, and ./tidewell test run
# there: what a new machine of the project's kind does. The packages come from
# the project's own lists; the tests run in a network namespace of their own
# (the loopback site's port is fixed). Needs root and the packages debootstrap,
# git, util-linux and iproute2: ./tidewell fresh-check installs them and runs this.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }

fresh_check() {
  local release mirror target=$ROOT/build/fresh-root
  release=$(. /etc/os-release && echo "$VERSION_CODENAME")
  mirror=$(fresh_check_mirror "$release")
  local start=$SECONDS
  if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    say "note: uncommitted changes are not part of the check (it clones the committed HEAD)"
  fi
  mkdir -p build
  fresh_check_unmount "$target"
  rm -rf --one-file-system "$target"
  # Expanded now: the trap runs after this function's locals are gone.
  trap "fresh_check_unmount $(printf %q "$target")" EXIT
  say "debootstrap $release from $mirror into $target"
  debootstrap --variant=minbase --include=build-essential,git,ca-certificates "$release" "$target" "$mirror" \
    >build/fresh-debootstrap.log 2>&1 || { tail -n 30 build/fresh-debootstrap.log; return 1; }
  # The same package sources as this machine.
  if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
    rm -f "$target/etc/apt/sources.list"
    cp /etc/apt/sources.list.d/*.sources "$target/etc/apt/sources.list.d/"
  fi
  cp /etc/resolv.conf "$target/etc/resolv.conf"
  mount -t proc proc "$target/proc"
  mount -t sysfs sysfs "$target/sys"
  mount --bind /dev "$target/dev"
  mount --bind /dev/pts "$target/dev/pts"
  mount -t tmpfs -o mode=1777 shm "$target/dev/shm"
  local branch
  branch=$(git rev-parse --abbrev-ref HEAD)
  say "cloning $branch ($(git rev-parse --short HEAD)) into the clean root"
  git clone --quiet --no-hardlinks --branch "$branch" "$ROOT" "$target/root/tidewell"
  local in_root=(chroot "$target" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    LANG=C.UTF-8 TERM=dumb JOBS="$JOBS" FUZZ_SECONDS="${FUZZ_SECONDS:-20}" /bin/bash -c)
  say "installing the project's packages in the clean root (./tidewell setup --test)"
  "${in_root[@]}" 'cd /root/tidewell && ./tidewell setup --test'
  say "./tidewell test in the clean root (FUZZ_SECONDS=${FUZZ_SECONDS:-20})"
  local status=0
  unshare --net -- /bin/sh -c 'ip link set lo up && exec "$@"' sh \
    "${in_root[@]}" 'cd /root/tidewell && ./tidewell test' || status=$?
  if ((status)); then
    say "fresh-check: ./tidewell test FAILED ($status); $((SECONDS - start)) s in all"
  else
    say "fresh-check: ./tidewell test passed; $((SECONDS - start)) s in all"
  fi
  return "$status"
}

fresh_check_mirror() { # release: the first Debian mirror this machine uses for it
  local uri
  uri=$(awk -v release="$1" '
    /^URIs:/ { uris = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == release) { print uris; exit } }
    /^deb / && $3 == release { print $2; exit }' \
    /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null || true)
  echo "${uri:-http://deb.debian.org/debian}"
}

fresh_check_unmount() { # root: undo its mounts, innermost first
  local mounts m
  mounts=$(awk -v root="$1" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/self/mounts | sort -r)
  for m in $mounts; do umount -l "$m" 2>/dev/null || true; done
}

[ "$(id -u)" -eq 0 ] || { echo "tidewell fresh-check: run as root (debootstrap, chroot, mounts)" >&2; exit 1; }
fresh_check
