#!/usr/bin/env bash
# Installs what building and testing Kolvane needs on a Debian machine and
# provides the JUCE sources under .deps/. Safe to run again: every step checks
# first and does nothing when its result is already there.
#   --hosts   also installs the third-party hosts the host tests run (lilv's tools,
#             lv2file, jalv with a JACK server, Ardour 7, xdotool), and builds the pluginval
#             validator into build/pluginval when its source is in ../shared/tools/pluginval
set -euo pipefail

hosts=0
for arg in "$@"; do
  case "$arg" in
    --hosts) hosts=1 ;;
    *) echo "usage: scripts/setup.sh [--hosts]" >&2; exit 2 ;;
  esac
done

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/.deps"
juce_version=8.0.6
juce_dir="$deps/juce-$juce_version"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

packages=(
  build-essential g++ clang cmake ninja-build pkg-config ccache dpkg-dev patch
  libclang-rt-14-dev libbenchmark-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
  libfreetype-dev libfontconfig1-dev libasound2-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libpng-dev libjpeg-dev zlib1g-dev
  xvfb xauth
  libgtest-dev googletest
  liblilv-dev
)
if [ "$hosts" = 1 ]; then
  packages+=(lilv-utils lv2file jalv jackd2 ardour xdotool x11-utils valgrind)
fi
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# JUCE from Debian's source package, so the build needs no other download
# source and Debian's patches (system zlib/png/jpeg) apply.
if [ ! -f "$juce_dir/CMakeLists.txt" ]; then
  echo "setup: fetching the JUCE $juce_version source package"
  # The archive address is whatever this machine's apt already uses.
  uri=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    u=$(awk '/^URIs:/ {print $2; exit}' "$f")
    case "$u" in *debian-security*|"") ;; *) if grep -q "^Suites:.*\b\(bookworm\|trixie\|stable\|testing\)\b" "$f"; then uri=$u; break; fi ;; esac
  done
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $0 !~ /security/ { for (i=2;i<=NF;i++) if ($i ~ /^(https?|file):/) { print $i; exit } }' /etc/apt/sources.list)
  fi
  if [ -z "$uri" ]; then
    echo "setup: no Debian archive found in the apt sources" >&2
    exit 1
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  echo "deb-src [signed-by=$keyring] $uri trixie main" > "$work/sources.list"
  apt_opts=(
    -o "Dir::Etc::SourceList=$work/sources.list"
    -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o "APT::Sandbox::User=root"
  )
  apt-get "${apt_opts[@]}" update -q
  (cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only "juce=$juce_version+ds-*" || \
     apt-get "${apt_opts[@]}" source --download-only juce)
  dsc=$(ls "$work/src"/juce_"$juce_version"*.dsc | head -n 1)
  mkdir -p "$deps"
  # The upstream tarball stays: the validator is built against the framework exactly as released.
  cp "$work/src"/juce_"$juce_version"+ds.orig.tar.* "$deps/" 2>/dev/null || true
  rm -rf "$juce_dir.tmp"
  dpkg-source --no-check -x "$dsc" "$juce_dir.tmp"
  rm -rf "$juce_dir"
  mv "$juce_dir.tmp" "$juce_dir"
  echo "setup: JUCE ready in $juce_dir"
fi

# Our fixes to the framework, each applied once.
"$root/scripts/apply-juce-patches.sh" "$juce_dir"

# The plug-in validator most developers run before a release, built against the unpatched framework
# (its own copy, from the upstream tarball kept above). Only in this workspace, where its source is.
pluginval_source="$root/../shared/tools/pluginval"
if [ "$hosts" = 1 ] && [ -f "$pluginval_source/build.sh" ]; then
  if [ ! -f "$deps/juce_$juce_version+ds.orig.tar.xz" ]; then
    echo "setup: the framework's upstream tarball is missing from $deps; remove $juce_dir to fetch it again" >&2
    exit 1
  fi
  echo "setup: building pluginval"
  mkdir -p "$root/build"
  (cd "$root" && CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 bash "$pluginval_source/build.sh" build/pluginval "$deps/juce_$juce_version+ds.orig.tar.xz") > "$root/build/pluginval.log" 2>&1 \
    && echo "setup: pluginval ready: $(tail -n 1 "$root/build/pluginval.log")" \
    || { tail -n 30 "$root/build/pluginval.log" >&2; echo "setup: pluginval did not build; its host tests will say so" >&2; }
fi
