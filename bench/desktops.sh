#!/usr/bin/env bash
# The real program's start-up under window managers that never answer a request for the size
# of their frame (_NET_REQUEST_FRAME_EXTENTS), next to openbox, which answers it: kwin_x11
# (with its usual Breeze decoration) does not offer it, fluxbox offers it and stays silent. The
# floor program (bench/floor.cpp) is timed the same way, for what each window manager costs
# any program. Each window manager has an Xvfb of its own, all three at once, and the runs take
# turns between them, so that a change in the machine's load falls on all of them alike.
#
#   bench/desktops.sh [VORLIN]        VORLIN defaults to build-bench/app/vorlin
#   REV=HEAD bench/desktops.sh        the program as committed in REV, built from a copy of it in
#                                     build-bench/rev-HASH (uncommitted work in the tree is left out)
#
# Needs the bench programs built (make bench). Settings, from the environment: RUNS (5), NOTES
# (20), BUILD_DIR (build-bench), KEEP (set: keep the work folder with every program's output).
#
# Each start is timed by vorlin_mapwait: from the start until the window manager has shown
# (framed and mapped) every window of the program, by X events. The target: with 20 notes,
# all windows are shown under kwin_x11 and under fluxbox within 1.3x the time under openbox,
# medians of the same run.
set -euo pipefail
source "$(dirname "$0")/common.sh"
program_to_time "${1:-}"
RUNS=${RUNS:-5}
NOTES=${NOTES:-20}
TARGET=1.3
need "$vorlin" "$mapwait" "$floor" "$mknotes"
need_commands Xvfb openbox kwin_x11 fluxbox dbus-run-session pgrep

wms=(openbox kwin_x11 fluxbox)

# kwin_x11 decorates with Breeze only when its plugin is installed (kwin-style-breeze) and
# falls back to a plainer decoration otherwise; the name is written out so that a changed
# default cannot swap it either.
mkdir -p "$home/.config" "$home/.fluxbox"
printf '[org.kde.kdecoration2]\nlibrary=org.kde.breeze\ntheme=Breeze\n' >"$home/.config/kwinrc"
# fluxbox's default style sets a wallpaper through a helper that is not installed, and then
# maps a window saying so; its defaults are otherwise kept.
echo 'background: none' >"$home/.fluxbox/overlay"

start_session openbox openbox --sm-disable
# Compositing under Xvfb would draw every frame with llvmpipe: that would time the processor's
# rendering, not the window manager's handling of new windows.
start_session kwin_x11 env KWIN_COMPOSE=N dbus-run-session kwin_x11 --replace
start_session fluxbox fluxbox
kwin=$(pgrep -s "${wm_pid[kwin_x11]}" -x kwin_x11 || true)
grep -q breezedecoration "/proc/$kwin/maps" ||
    die "kwin_x11 does not decorate with Breeze (kwin-style-breeze missing?)"

"$mknotes" "$NOTES" "$work/notes.ini"

# start KIND WM: one start of the program (vorlin or floor) under WM, timed; then the program
# ends and the window manager and its X server are left to finish with its windows.
start() {
    export DISPLAY=${display[$2]}
    if [ "$1" = vorlin ]; then
        cp "$work/notes.ini" "$home/notes-$2.ini"
        start_mapped "$NOTES" "$vorlin" "$home/notes-$2.ini"
    else
        start_mapped "$NOTES" "$floor" "$NOTES" --stay
    fi
    end_program "$PID"
    wait_session_quiet "$2"
}

log "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
# One of each first, uncounted: the first start reads the libraries and fonts from the disk,
# and a window manager's first client loads what it draws frames with.
for wm in "${wms[@]}"; do
    start vorlin "$wm"
    start floor "$wm"
done

declare -A start_ms start_cpu
for run in $(seq "$RUNS"); do
    # Each run begins with another window manager: none always comes first after the pause.
    for i in "${!wms[@]}"; do
        wm=${wms[(i + run - 1) % ${#wms[@]}]}
        for kind in vorlin floor; do
            start "$kind" "$wm"
            if [ "$kind" = vorlin ]; then vorlin_ms=$MS; fi
            start_ms[$kind.$wm]+="$MS "
            start_cpu[$kind.$wm]+="$CPU "
        done
        log "run $run, $wm: vorlin $vorlin_ms ms, floor $MS ms"
    done
done

# --- the table -------------------------------------------------------------------------------

row() { printf '%-10s %-22s %-9s %-22s %-9s %-18s %s\n' "$@"; }
versions=$(dpkg-query -W -f='${Package} ${Version}, ' openbox kwin-x11 kwin-style-breeze fluxbox \
    2>/dev/null || true)

echo
echo "Start-up with $NOTES notes under each window manager: $RUNS runs each, median [min-max]"
echo "program: $vorlin ($program_of)"
echo "machine: $(machine); load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo "window managers: ${versions%, }"
echo
row "" "vorlin: shown (ms)" "/openbox" "floor: shown (ms)" "/openbox" "vorlin: CPU (ms)" \
    "floor: CPU (ms)"
declare -A vorlin_ratio
for wm in "${wms[@]}"; do
    v=(${start_ms[vorlin.$wm]}) f=(${start_ms[floor.$wm]})
    vorlin_ratio[$wm]=$(ratio "$(median "${v[@]}")" "$(median ${start_ms[vorlin.openbox]})")
    row "$wm" "$(show 0 "${v[@]}")" "${vorlin_ratio[$wm]}" "$(show 0 "${f[@]}")" \
        "$(ratio "$(median "${f[@]}")" "$(median ${start_ms[floor.openbox]})")" \
        "$(show 0 ${start_cpu[vorlin.$wm]})" "$(show 0 ${start_cpu[floor.$wm]})"
done

echo
echo "targets"
for wm in kwin_x11 fluxbox; do
    printf '  %-60s %-6s %s\n' "$NOTES notes shown under $wm within ${TARGET}x the time under openbox" \
        "${vorlin_ratio[$wm]}" "$(verdict "${vorlin_ratio[$wm]}" "<=" "$TARGET")"
done
