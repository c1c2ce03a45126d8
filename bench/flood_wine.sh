#!/usr/bin/env bash
# kavrel.exe of the Windows build under Wine, flooded through Wine's COM1 by the shared flood
# harness (../shared/peer-bench/flood.py), the same way as the Linux console: its drain, CPU
# and peak memory (hwm_kb) beside the Linux build's, one run of each, alternated.
#
#   bench/flood_wine.sh [packets, default 6000000] [rounds, default 1]
#
# Needs scripts/test-windows run once before (it leaves the zip unpacked in
# build-windows/session/unpacked: kavrel.exe as a technician has it) and the Linux build
# (build/bin/kavrel). The Wine prefix is one of its own,
# build-windows/bench-wineprefix, on a virtual screen of 1280x1024 that the harness uses for
# both programs. COM1 is a link that each run points at the harness's pseudo-terminal;
# kavrel.exe starts with --port COM1 in the run's folder (with the demo's Kavrel.INI) and
# "Open" is clicked. JSON lines go to build-windows/flood-wine.jsonl.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

packets="${1:-6000000}"
rounds="${2:-1}"
build="${KAVREL_WINDOWS_BUILD:-$KAVREL_ROOT/build-windows}"
flood="$KAVREL_ROOT/../shared/peer-bench/flood.py"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
bench="$build/bench-flood"
out="$build/flood-wine.jsonl"
exe="$(ls "$build"/session/unpacked/kavrel-*-win64/kavrel.exe 2>/dev/null || true)"
[ -n "$exe" ] || { echo "no kavrel.exe unpacked from the zip: run scripts/test-windows"; exit 1; }
[ -x "$KAVREL_BUILD/bin/kavrel" ] || { echo "no $KAVREL_BUILD/bin/kavrel: build it"; exit 1; }
export WINEPREFIX="$build/bench-wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$bench" "$WINEPREFIX"

unset WAYLAND_DISPLAY
exec 3>"$bench/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$bench/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$bench/display")"
# Wine's own processes (its services, its desktop) are started here, before the harness, so
# that they are not counted with the console's.
"$wineserver" -p </dev/null >/dev/null 2>&1
trap 'kill "$xvfb_pid" 2>/dev/null || true; "$wineserver" -k >/dev/null 2>&1 || true' EXIT
"$wine" wineboot </dev/null >/dev/null 2>&1
com1="$bench/com1"
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$com1" /f </dev/null >/dev/null 2>&1
ln -sfn "$com1" "$WINEPREFIX/dosdevices/com1"

# Before each run of kavrel.exe: COM1 becomes the run's pseudo-terminal, the parameter file
# goes into its folder. After its window is up: a click on "Open" (client area 44,439).
cat >"$bench/setup.sh" <<SETUP
#!/bin/sh
ln -sfn "\$BENCH_PORT" "$com1"
cp "$KAVREL_ROOT/share/demo/Kavrel.INI" "\$BENCH_RUNDIR/Kavrel.INI"
SETUP
cat >"$bench/open.sh" <<'OPEN'
#!/bin/sh
xdotool mousemove --window "$BENCH_WID" 44 439 click 1
OPEN
chmod +x "$bench/setup.sh" "$bench/open.sh"

for _ in $(seq "$rounds"); do
  PATH="$KAVREL_BUILD/bin:$PATH" KAVREL_INI="$KAVREL_ROOT/share/demo/Kavrel.INI" \
    "$flood" --preset kavrel --label kavrel-linux --display "$DISPLAY" --packets "$packets" \
    --timeout 600 --workdir "$bench" --out "$out" || true
  "$flood" --label kavrel-wine --display "$DISPLAY" --packets "$packets" --timeout 600 \
    --cmd "$wine $exe -platform windows --port COM1" \
    --setup "$bench/setup.sh" --open-with "script:$bench/open.sh" \
    --workdir "$bench" --out "$out" --env WINEPREFIX="$WINEPREFIX" || true
done
