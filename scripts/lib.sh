# Shared by the scripts: install what is missing from Debian's packages, configure and build.
# Sourced, not run.

KAVREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KAVREL_BUILD="${KAVREL_BUILD:-$KAVREL_ROOT/build}"

# Packages the console needs to build, run and test (Xvfb, the window manager openbox and
# xdotool for the tests of the window's frame and of held keys under a real X server); clang
# and its sanitizer runtimes for the sanitizer build (scripts/test --sanitize) and the fuzz
# targets; clang-format for the check of the sources' format.
KAVREL_PACKAGES=(cmake g++ make ninja-build pkg-config qt6-base-dev qt6-serialport-dev libgl-dev
                 libqt6svg6 fonts-liberation xvfb xauth openbox xdotool clang libclang-rt-14-dev
                 clang-format)

# What scripts/test-windows adds: the MinGW-w64 cross compiler, 64-bit Wine, the tools that
# make the program's icon, those that find its window on the virtual screen and keep a
# picture of the screen, and socat, which joins two of Wine's COM ports.
KAVREL_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 librsvg2-bin icoutils x11-utils netpbm
                         socat)

kavrel_sudo() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

kavrel_ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  kavrel_sudo apt-get update -q
  kavrel_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# kavrel_configure [extra cmake arguments...]: configures $KAVREL_BUILD unless it already is.
kavrel_configure() {
  local build_type="${KAVREL_BUILD_TYPE:-RelWithDebInfo}"
  if [ ! -f "$KAVREL_BUILD/CMakeCache.txt" ]; then
    cmake -S "$KAVREL_ROOT" -B "$KAVREL_BUILD" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "$@"
  fi
}

# kavrel_build [extra cmake arguments...]: configures and builds everything.
kavrel_build() {
  kavrel_configure "$@"
  cmake --build "$KAVREL_BUILD" --parallel "$(nproc)"
}

# kavrel_build_targets TARGET...: configures and builds only these targets (and what they need).
kavrel_build_targets() {
  kavrel_configure
  cmake --build "$KAVREL_BUILD" --parallel "$(nproc)" --target "$@"
}
