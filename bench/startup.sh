#!/usr/bin/env bash
# The real program's start-up, memory, idle cost and save time under Xvfb and openbox, next to
# the floor program (bench/floor.cpp: N bare Qt windows with a QPlainTextEdit each), and the
# library figures that have targets, from vorlin_bench: one table with every target.
#
#   bench/startup.sh [VORLIN]        VORLIN defaults to build-bench/app/vorlin
#   REV=HEAD bench/startup.sh        the program as committed in REV, built from a copy of it in
#                                    build-bench/rev-HASH (uncommitted work in the tree is left out)
#
# Needs the bench programs built (make bench, or cmake --build build-bench). Settings, from the
# environment: RUNS (5), IDLE_RUNS (RUNS), MICRO (1; 0 leaves vorlin_bench out), SIZES
# ("1 20 100 500"), LARGE ("1000 10000": offscreen) and X_LARGE ("1000 2000": under X), each
# timed LARGE_RUNS (3) times (empty leaves them out), BUSY ("100 500": the sizes started RUNS
# times more with BURNERS processes spinning beside them, a quarter of the cores by default;
# empty leaves them out), QUIET_S (15), IDLE_S (30), BUILD_DIR (build-bench), KEEP (set: keep
# the work folder with the programs' output). The save is timed with uprobes through perf,
# which needs root (or the tracing file system mounted and perf allowed); without them that row
# says why it is missing and the rest still runs.
#
# How each figure is taken:
#   start-up  vorlin_mapwait starts the program and stops its clock when the window manager has
#             shown (framed and mapped) all N windows (X events, no polling); offscreen, once
#             the program has gone quiet (below)
#   memory    VmRSS from /proc/PID/status once the windows are mapped and the process has used
#             no CPU for half a second (painting done)
#   idle      CPU time of all the program's threads over IDLE_S seconds after QUIET_S quiet ones:
#             perf stat's task-clock (utime + stime from /proc/PID/stat as a check, in 10 ms
#             steps)
#   save      the focus goes to another window (the window manager activates a window of
#             vorlin_mapwait); uprobes time the save that follows from inside the program:
#             SaveAllNotesInBackground on the window thread (what the windows wait for), and
#             zo::WriteFileAtomic with its fdatasync and fsync system calls on the saver thread
#             (until the file is written, flushed and renamed into place)
set -euo pipefail

source "$(dirname "$0")/common.sh"
program_to_time "${1:-}"
RUNS=${RUNS:-5}
IDLE_RUNS=${IDLE_RUNS:-$RUNS}
SIZES=${SIZES:-"1 20 100 500"}
QUIET_S=${QUIET_S:-15}
IDLE_S=${IDLE_S:-30}
micro=$build/bench/vorlin_bench
MICRO=${MICRO:-1}
LARGE=${LARGE-"1000 10000"}
X_LARGE=${X_LARGE-"1000 2000"}
LARGE_RUNS=${LARGE_RUNS:-3}
BUSY=${BUSY-"100 500"}
BURNERS=${BURNERS:-$((($(nproc) + 2) / 4))}

standin=$build/bench/libvorlin_offscreen_stand_in.so
need "$vorlin" "$mapwait" "$floor" "$mknotes" "$micro" "$standin"
need_commands Xvfb openbox pgrep
probes=""
remove_probes() {
    if [ -n "$probes" ]; then perf probe -q -d "$probes:*" >/dev/null 2>&1 || true; fi
}
trap 'remove_probes; cleanup' EXIT

# --- the library figures, before any X program competes for the processors ---

# micro NAME: "median min max" of the RUNS repetitions of one benchmark, in FIELD (3: the time
# per iteration, 6: bytes per second).
declare -A micro_rows
if [ "$MICRO" != 0 ]; then
    log "vorlin_bench, $RUNS repetitions"
    while IFS= read -r line; do
        name=${line%%,*}
        name=${name//\"/}
        micro_rows[$name]+="${line#*,}"$'\n'
    done < <("$micro" --benchmark_repetitions="$RUNS" --benchmark_format=csv \
        --benchmark_filter='BM_IniLoad/|BM_ParseAllNotes/|BM_SaveNotes/notes:100/sync:1' \
        2>/dev/null | grep -v -E '_(mean|median|stddev|cv)",')
fi
# utime + stime in clock ticks (fields 14 and 15, counted after the command name).
cpu_ticks() { sed 's/.*) //' /proc/"$1"/stat | awk '{print $12 + $13}'; }

# micro_field NAME COLUMN: that column (2: real time, 3: CPU time, 5: bytes/s) of every
# repetition of NAME.
micro_field() { printf '%s' "${micro_rows[$1]:-}" | awk -F, -v c="$2" 'NF > 1 {print $c}'; }

# --- 1,000 and 10,000 notes ------------------------------------------------------------------

# Start-up at sizes far past the usual, LARGE_RUNS times each: offscreen, where only the
# program's own work counts, and (X_LARGE, once the X session has started, below) under X.
# Offscreen the program runs with the offscreen tests' stand-in preloaded (windows shown without
# activation are not activated, as under X). It has started once it has gone quiet: the CPU
# time it used until then (utime + stime, threads that ended included; a figure other programs
# hardly move) and the wall time, less the half second of quiet that shows it.
declare -A large_ms large_cpu off_ms off_cpu
if [ -n "$LARGE" ]; then
    for n in $LARGE; do
        [ -f "$work/notes-$n.ini" ] || "$mknotes" "$n" "$work/notes-$n.ini"
    done
    for run in $(seq "$LARGE_RUNS"); do
        for n in $LARGE; do
            cp "$work/notes-$n.ini" "$home/offscreen.ini"
            t0=$(date +%s%N)
            HOME=$home XDG_RUNTIME_DIR=$work/runtime QT_LOGGING_RULES='qt.qpa.*=false' \
                QT_QPA_PLATFORM="offscreen:configfile=$root/tests/app/offscreen.json" \
                LD_PRELOAD=$standin \
                setsid "$vorlin" "$home/offscreen.ini" >>"$work/logs/offscreen.log" 2>&1 &
            pid=$!
            pids+=("$pid")
            QUIET_LIMIT_S=900 wait_quiet "$pid"
            ms=$((($(date +%s%N) - t0) / 1000000 - 500))
            cpu=$(($(cpu_ticks "$pid") * 1000 / $(getconf CLK_TCK)))
            off_ms[$n]+="$ms " off_cpu[$n]+="$cpu "
            # Killed: its end is not timed here, and offscreen each window closed looks through
            # all the others (Qt's offscreen platform), minutes for 10,000.
            kill_program "$pid"
            log "offscreen run $run, $n notes: $ms ms, $cpu ms of CPU"
        done
    done
fi

# --- the X session ---------------------------------------------------------------------------

start_session openbox openbox --sm-disable
export DISPLAY=${display[openbox]}

# --- reading a process -----------------------------------------------------------------------

rss_kb() { awk '/^VmRSS:/ {print $2}' /proc/"$1"/status; }

# The program ends; then openbox and the X server are left to finish with its windows.
stop() {
    end_program "$1"
    wait_session_quiet openbox
}

start_vorlin() {
    cp "$work/notes-$1.ini" "$home/notes.ini"
    start_mapped "$1" "$vorlin" "$home/notes.ini"
}
start_floor() { start_mapped "$1" "$floor" "$1" --stay; }

# --- figures ---------------------------------------------------------------------------------

declare -A start_ms start_cpu rss_mb
log "display $DISPLAY, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for n in $SIZES 20 100; do
    [ -f "$work/notes-$n.ini" ] || "$mknotes" "$n" "$work/notes-$n.ini"
done

# One of each first, uncounted: the first start of a program reads its libraries and fonts
# from the disk.
start_vorlin 20; stop "$PID"
start_floor 20; stop "$PID"

for run in $(seq "$RUNS"); do
    for n in $SIZES; do
        for kind in vorlin floor; do
            "start_$kind" "$n"
            [ "$kind" = vorlin ] && vorlin_ms=$MS
            start_ms[$kind.$n]+="$MS "
            start_cpu[$kind.$n]+="$CPU "
            wait_quiet "$PID"
            rss_mb[$kind.$n]+="$(awk -v k="$(rss_kb "$PID")" 'BEGIN {printf "%.1f", k / 1024}') "
            stop "$PID"
        done
        log "run $run, $n windows: vorlin $vorlin_ms ms, floor $MS ms"
    done
done

# The same starts with the machine busy: BURNERS processes that only spin, started before and
# ended after, take a fixed share of the processors from everything else (the X server, the
# window manager and the program's threads alike).
declare -A busy_ms
if [ -n "$BUSY" ]; then
    burners=()
    for _ in $(seq "$BURNERS"); do
        setsid bash -c 'while :; do :; done' &
        burners+=($!)
        pids+=($!)
    done
    log "busy: $BURNERS spinning processes, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    for run in $(seq "$RUNS"); do
        for n in $BUSY; do
            [ -f "$work/notes-$n.ini" ] || "$mknotes" "$n" "$work/notes-$n.ini"
            for kind in vorlin floor; do
                "start_$kind" "$n"
                [ "$kind" = vorlin ] && vorlin_ms=$MS
                busy_ms[$kind.$n]+="$MS "
                stop "$PID"
            done
            log "busy run $run, $n windows: vorlin $vorlin_ms ms, floor $MS ms"
        done
    done
    for pid in "${burners[@]}"; do kill_program "$pid"; done
fi

# Thousands of windows under X, the program's and the floor's: the X server's own work for a
# new window grows with the windows already there, for every program.
for run in $(seq "$LARGE_RUNS"); do
    for n in $X_LARGE; do
        [ -f "$work/notes-$n.ini" ] || "$mknotes" "$n" "$work/notes-$n.ini"
        for kind in vorlin floor; do
            MAP_TIMEOUT_S=1800 "start_$kind" "$n"
            large_ms[$kind.$n]+="$MS "
            large_cpu[$kind.$n]+="$CPU "
            QUIET_LIMIT_S=300 wait_quiet "$PID"
            END_LIMIT_S=300 end_program "$PID"
            QUIET_LIMIT_S=600 wait_session_quiet openbox
            log "run $run under X, $n windows: $kind $MS ms, $CPU ms of CPU"
        done
    done
done

# CPU time of the process over `seconds`: perf's task-clock counts every thread, also one that
# ends in between (Qt's pooled threads end after 30 idle seconds, taking their schedstat
# with them); without perf, the live threads' schedstat.
cpu_over() {
    local pid=$1 seconds=$2 ns0 out
    if perf stat -x, -e task-clock -p "$pid" -- true >/dev/null 2>&1; then
        out=$(perf stat -x, -e task-clock -p "$pid" -- sleep "$seconds" 2>&1 >/dev/null)
        awk -F, '$3 == "task-clock" {printf "%.2f\n", $1 ~ /not/ ? 0 : $1}' <<<"$out"
    else
        ns0=$(cpu_ns "$pid")
        sleep "$seconds"
        awk -v a="$ns0" -v b="$(cpu_ns "$pid")" 'BEGIN {printf "%.2f\n", (b - a) / 1e6}'
    fi
}

declare -A idle_ms idle_ticks_ms
for run in $(seq "$IDLE_RUNS"); do
    for kind in vorlin floor; do
        "start_$kind" 20
        sleep "$QUIET_S"
        t0=$(cpu_ticks "$PID")
        ms=$(cpu_over "$PID" "$IDLE_S")
        t1=$(cpu_ticks "$PID")
        idle_ms[$kind]+="$ms "
        idle_ticks_ms[$kind]+="$(((t1 - t0) * 1000 / $(getconf CLK_TCK))) "
        stop "$PID"
        log "idle run $run, $kind: $ms ms"
    done
done

# The save: uprobes on SaveAllNotesInBackground and zo::WriteFileAtomic, and the flushes'
# system calls.
save_ms=() disk_ms=() write_ms=() sync_ms=()
save_note=$(why_no_uprobes)
if [ -z "$save_note" ]; then
    probes=vbench$$
    # The form that takes the bytes in pieces, which the other forms and the store's saves call.
    mangled_write=$(nm "$vorlin" | awk '$2 == "T" && $3 ~ /^_ZN2zo15WriteFileAtomic/ {
        if (!first) first = $3; if ($3 ~ /span/ && !pieces) pieces = $3 }
        END {print pieces ? pieces : first}')
    # NOTE: perf refuses an event whose name any group already has, and other runs may hold
    # probes of their own: the names carry the group's.
    # The save on focus loss: the controller's, or the free function of programs before it.
    mangled_save=$(nm "$vorlin" | awk '$2 == "T" && $3 == "_ZN6TNotes16SaveInBackgroundEv" {c = $3}
        $2 == "T" && $3 == "_Z24SaveAllNotesInBackgroundv" {f = $3} END {print c ? c : f}')
    if ! perf probe -q -x "$vorlin" --no-demangle -a "$probes:${probes}_save=$mangled_save" \
        -a "$probes:${probes}_save_ret=$mangled_save%return" \
        -a "$probes:${probes}_atomic=$mangled_write" \
        -a "$probes:${probes}_atomic_ret=$mangled_write%return" >"$work/logs/probe.log" 2>&1; then
        save_note="perf probe failed: $(tail -1 "$work/logs/probe.log")"
        probes=""
    fi
fi
if [ -n "$probes" ]; then
    events=()
    for e in save save_ret__return atomic atomic_ret__return; do events+=(-e "$probes:${probes}_$e"); done
    for call in fdatasync fsync; do
        events+=(-e "syscalls:sys_enter_$call" -e "syscalls:sys_exit_$call")
    done
    for run in $(seq "$RUNS"); do
        start_vorlin 100
        wait_quiet "$PID"
        # Past the autosave delay, so that the only save is the one the focus change makes.
        sleep 3
        inode=$(stat -c %i "$home/notes.ini")
        # What is waiting to be written (the notes file just copied in, anything else on the
        # file system) would otherwise be flushed with the save's own flush.
        sync -f "$home/notes.ini"
        perf record -q -o "$work/save.data" "${events[@]}" -p "$PID" \
            >"$work/logs/perf.log" 2>&1 &
        perf_pid=$!
        sleep 1 # perf attaches its probes
        "$mapwait" --take-focus --hold 1 >/dev/null 2>>"$work/logs/programs.log" &
        focus_pid=$!
        # The save renames a new file over the notes file: a new inode.
        for _ in $(seq 50); do [ "$(stat -c %i "$home/notes.ini")" != "$inode" ] && break; sleep 0.1; done
        sleep 0.3
        kill -INT "$perf_pid" 2>/dev/null || true
        wait "$perf_pid" || true
        wait "$focus_pid" || true
        stop "$PID"
        # Pairs each entry with its return (the write runs on the saver thread, after the
        # window thread has handed it over); fdatasync/fsync only while the write runs.
        read -r s d w f < <(perf script -i "$work/save.data" -F event,time 2>/dev/null | awk '
            { sub(/:$/, "", $1); t = $1 + 0; e = $2 }
            e ~ /_save:?$/ {s0 = t; n++}
            e ~ /_save_ret__return/ && s0 {save += t - s0}
            e ~ /_atomic:?$/ && s0 {w0 = t}
            e ~ /_atomic_ret__return/ && w0 {write += t - w0; disk = t - s0; w0 = 0; nw++}
            e ~ /sys_enter_f(data)?sync/ && w0 {f0 = t}
            e ~ /sys_exit_f(data)?sync/ && f0 {sync += t - f0; f0 = 0}
            END {if (n == 1 && nw == 1)
                     printf "%.3f %.3f %.3f %.3f\n", save * 1e3, disk * 1e3, write * 1e3, sync * 1e3
                 else print "- - - -"}')
        if [ "$s" = "-" ]; then
            log "save run $run: no single save seen"
            continue
        fi
        save_ms+=("$s") disk_ms+=("$d") write_ms+=("$w") sync_ms+=("$f")
        log "save run $run: SaveAllNotesInBackground $s ms, on disk after $d ms, WriteFileAtomic $w ms, fdatasync+fsync $f ms"
    done
    [ ${#save_ms[@]} -gt 0 ] || save_note="no save was seen (see $work/logs)"
fi

# --- the table -------------------------------------------------------------------------------

row() { printf '%-46s %-24s %-24s %s\n' "$@"; }
# target TEXT VALUE OP LIMIT
target() { printf '  %-56s %-10s %s\n' "$1" "$2" "$(verdict "$2" "$3" "$4")"; }
fmt() { awk -v v="$1" -v d="$2" 'BEGIN {if (v == "" || v == "n/a") print "n/a"; else printf "%.*f", d, v}'; }

echo
echo "Vorlin benchmark figures: $RUNS runs each (idle: $IDLE_RUNS), median [min-max]"
echo "program: $vorlin ($program_of)"
echo "machine: $(machine); load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo
row "measure" "vorlin" "floor" "vorlin/floor"
for n in $SIZES; do
    v=(${start_ms[vorlin.$n]}) f=(${start_ms[floor.$n]})
    row "start-up until $n windows are mapped (ms)" "$(show 1 "${v[@]}")" "$(show 1 "${f[@]}")" \
        "$(ratio "$(median "${v[@]}")" "$(median "${f[@]}")")"
    # Each run starts the program and the floor one after the other: the ratio within a run
    # is free of what changed on the machine between runs.
    row "  each run's own ratio" "" "" "$(show 2 $(paired "${v[*]}" "${f[*]}"))"
done
for n in $BUSY; do
    v=(${busy_ms[vorlin.$n]}) f=(${busy_ms[floor.$n]})
    row "start-up until $n windows, $BURNERS spinning (ms)" "$(show 1 "${v[@]}")" \
        "$(show 1 "${f[@]}")" "$(ratio "$(median "${v[@]}")" "$(median "${f[@]}")")"
    row "  each run's own ratio" "" "" "$(show 2 $(paired "${v[*]}" "${f[*]}"))"
done
for n in $SIZES; do
    v=(${start_cpu[vorlin.$n]}) f=(${start_cpu[floor.$n]})
    row "CPU used until $n windows are mapped (ms)" "$(show 0 "${v[@]}")" "$(show 0 "${f[@]}")" \
        "$(ratio "$(median "${v[@]}")" "$(median "${f[@]}")")"
done
for n in $SIZES; do
    v=(${rss_mb[vorlin.$n]}) f=(${rss_mb[floor.$n]})
    row "resident memory with $n windows (MB)" "$(show 1 "${v[@]}")" "$(show 1 "${f[@]}")" \
        "$(ratio "$(median "${v[@]}")" "$(median "${f[@]}")")"
done
for n in $X_LARGE; do
    v=(${large_ms[vorlin.$n]}) f=(${large_ms[floor.$n]})
    row "start-up until $n windows are mapped (ms)" "$(show 0 "${v[@]}")" "$(show 0 "${f[@]}")" \
        "$(ratio "$(median "${v[@]}")" "$(median "${f[@]}")")"
    v=(${large_cpu[vorlin.$n]}) f=(${large_cpu[floor.$n]})
    row "CPU used until $n windows are mapped (ms)" "$(show 0 "${v[@]}")" "$(show 0 "${f[@]}")" \
        "$(ratio "$(median "${v[@]}")" "$(median "${f[@]}")")"
done
for n in $LARGE; do
    v=(${off_ms[$n]}) c=(${off_cpu[$n]})
    row "start-up with $n notes, offscreen (ms)" "$(show 0 "${v[@]}")" "" "CPU $(show 0 "${c[@]}")"
done
v=(${idle_ms[vorlin]:-}) f=(${idle_ms[floor]:-})
row "CPU in ${IDLE_S} s idle after ${QUIET_S} s, 20 windows (ms)" "$(show 2 "${v[@]}")" \
    "$(show 2 "${f[@]}")"
v=(${idle_ticks_ms[vorlin]:-}) f=(${idle_ticks_ms[floor]:-})
row "  the same by utime+stime (10 ms steps)" "$(show 0 "${v[@]}")" "$(show 0 "${f[@]}")"
if [ ${#save_ms[@]} -gt 0 ]; then
    row "save of 100 notes on focus loss, windows wait (ms)" "$(show 2 "${save_ms[@]}")"
    row "  until written, flushed, renamed (ms)" "$(show 2 "${disk_ms[@]}")"
    row "  zo::WriteFileAtomic, saver thread (ms)" "$(show 2 "${write_ms[@]}")"
    row "    of which fdatasync + fsync (ms)" "$(show 2 "${sync_ms[@]}")"
else
    row "save of 100 notes on focus loss (ms)" "not measured: $save_note"
fi
if [ "$MICRO" != 0 ]; then
    for mb in 1 50; do
        v=($(micro_field "BM_IniLoad/MB:$mb" 5 | awk '{printf "%.0f\n", $1 / 1e6}'))
        row "TIniFile::Load, $mb MB file (MB/s)" "$(show 0 "${v[@]}")"
    done
    for n in 10 100 1000 10000; do
        v=($(micro_field "BM_ParseAllNotes/notes:$n" 3 | awk '{printf "%.3f\n", $1 / 1e3}'))
        row "parsing $n notes (ms of CPU)" "$(show 3 "${v[@]}")"
    done
    v=($(micro_field "BM_SaveNotes/notes:100/sync:1/real_time" 2 | awk '{printf "%.3f\n", $1 / 1e3}'))
    row "BuildNotesFile + WriteFileAtomic, 100 notes (ms)" "$(show 2 "${v[@]}")"
fi

echo
echo "targets"
if [ "$MICRO" != 0 ]; then
    # By CPU time: other programs on the machine lengthen the wall time of either unevenly.
    r=$(ratio "$(median $(micro_field "BM_ParseAllNotes/notes:10000" 3))" \
        "$(median $(micro_field "BM_ParseAllNotes/notes:1000" 3))")
    target "parsing 10,000 notes <= 12x the time of 1,000" "$r" "<=" 12
    for mb in 1 50; do
        m=$(median $(micro_field "BM_IniLoad/MB:$mb" 5 | awk '{print $1 / 1e6}'))
        target "TIniFile::Load >= 200 MB/s, $mb MB file" "$(fmt "$m" 0)" ">=" 200
    done
    m=$(median $(micro_field "BM_SaveNotes/notes:100/sync:1/real_time" 2 | awk '{print $1 / 1e3}'))
    target "save of 100 notes < 5 ms (vorlin_bench, median)" "$(fmt "$m" 2)" "<" 5
fi
# start-up limits against the floor: notes, limit
for limit in 1:1.1 100:1.0 500:1.0; do
    n=${limit%%:*} l=${limit#*:}
    [[ " $SIZES " == *" $n "* ]] || continue
    r=$(ratio "$(median ${start_ms[vorlin.$n]})" "$(median ${start_ms[floor.$n]})")
    target "start-up with $n notes <= ${l}x the floor's" "$r" "<=" "$l"
    r=$(median $(paired "${start_ms[vorlin.$n]}" "${start_ms[floor.$n]}"))
    target "  the same by the median of the runs' own ratios" "$(fmt "$r" 2)" "<=" "$l"
    r=$(ratio "$(median ${start_cpu[vorlin.$n]})" "$(median ${start_cpu[floor.$n]})")
    target "  the same by CPU used until mapped" "$r" "<=" "$l"
done
for n in $BUSY; do
    r=$(ratio "$(median ${busy_ms[vorlin.$n]})" "$(median ${busy_ms[floor.$n]})")
    target "start-up with $n notes, busy, <= 1.0x the floor's" "$r" "<=" 1.0
    r=$(median $(paired "${busy_ms[vorlin.$n]}" "${busy_ms[floor.$n]}"))
    target "  the same by the median of the runs' own ratios" "$(fmt "$r" 2)" "<=" 1.0
done
if [[ " $SIZES " == *" 100 "* ]]; then
    r=$(ratio "$(median ${rss_mb[vorlin.100]})" "$(median ${rss_mb[floor.100]})")
    target "resident memory with 100 notes <= 1.2x the floor's" "$r" "<=" 1.2
fi
if [ "$X_LARGE" = "1000 2000" ]; then
    # Twice the windows: what the program adds to X's own growth, against the floor's.
    for kind in vorlin floor; do
        r=$(ratio "$(median ${large_ms[$kind.2000]})" "$(median ${large_ms[$kind.1000]})")
        c=$(ratio "$(median ${large_cpu[$kind.2000]})" "$(median ${large_cpu[$kind.1000]})")
        row "  under X, 2,000 windows / 1,000, $kind" "${r}x" "CPU ${c}x"
    done
    r=$(ratio "$(median ${large_ms[vorlin.2000]})" "$(median ${large_ms[floor.2000]})")
    target "start-up under X, 2,000 notes <= 1.0x the floor's" "$r" "<=" 1.0
fi
if [ "$LARGE" = "1000 10000" ]; then
    r=$(ratio "$(median ${off_ms[10000]})" "$(median ${off_ms[1000]})")
    target "start-up offscreen, 10,000 notes <= 12x the time of 1,000" "$r" "<=" 12
    r=$(ratio "$(median ${off_cpu[10000]})" "$(median ${off_cpu[1000]})")
    target "  the same by CPU used until quiet" "$r" "<=" 12
fi
m=$([ ${#save_ms[@]} -gt 0 ] && median "${save_ms[@]}" || echo n/a)
target "save of 100 notes < 5 ms (the program: windows wait)" "$(fmt "$m" 2)" "<" 5
m=$([ ${#disk_ms[@]} -gt 0 ] && median "${disk_ms[@]}" || echo n/a)
target "  until written, flushed and renamed < 5 ms" "$(fmt "$m" 2)" "<" 5
m=$([ -n "${idle_ms[vorlin]:-}" ] && median ${idle_ms[vorlin]} || echo n/a)
target "CPU in ${IDLE_S} s idle after ${QUIET_S} s, 20 notes < 10 ms" "$(fmt "$m" 2)" "<" 10
