# Sourced by the scripts that time the real program under X (startup.sh, desktops.sh): which
# program is timed, the work folder and what was started in it, X sessions, readings of a
# process, and the figures' statistics. Its functions end the calling script on failure.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
mapwait=$build/bench/vorlin_mapwait
floor=$build/bench/vorlin_floor
mknotes=$build/bench/vorlin_mknotes
me=$(basename "$0")

log() { echo "[$(date +%T)] $*" >&2; }
die() { echo "$me: $*" >&2; exit 1; }

# program_to_time [VORLIN]: sets vorlin (its absolute path) and program_of (what it was built
# from). VORLIN defaults to build-bench/app/vorlin; with REV=<commit> in the environment the
# program is built from a clean copy of that commit in build-bench/rev-HASH instead, so that
# uncommitted work in the tree stays out.
program_to_time() {
    local hash rev
    vorlin=${1:-$build/app/vorlin}
    program_of="working tree at $(git -C "$root" log -1 --format='%h %cs' 2>/dev/null || echo '?')"
    if [ -n "${REV:-}" ]; then
        hash=$(git -C "$root" rev-parse --short "$REV")
        rev=$build/rev-$hash
        if [ ! -x "$rev/build/app/vorlin" ]; then
            rm -rf "$rev"
            mkdir -p "$rev/src"
            git -C "$root" archive "$hash" | tar -x -C "$rev/src"
            # -Wno-restrict: GCC 12's false positive at -O3, which older revisions stop on.
            cmake -S "$rev/src" -B "$rev/build" -DCMAKE_BUILD_TYPE=Release \
                -DCMAKE_CXX_FLAGS=-Wno-restrict >/dev/null
            cmake --build "$rev/build" -j"$(nproc)" --target vorlin >"$rev/build.log" 2>&1 ||
                { tail -30 "$rev/build.log" >&2; exit 1; }
        fi
        vorlin=$rev/build/app/vorlin
        program_of="$hash, program last changed by $(git -C "$root" log -1 --format='%h %s' "$hash" -- app lib | cut -c1-60)"
    fi
    vorlin=$(realpath "$vorlin")
}

# need FILE...: each must be an executable file, one of the bench programs.
need() {
    local tool
    for tool in "$@"; do
        [ -x "$tool" ] || die "$tool is missing; build it first: make bench"
    done
}
# need_commands COMMAND...: each must be installed.
need_commands() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || die "$tool is not installed (scripts/install-deps bench)"
    done
}

# --- the work folder and what was started ----------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/vorlin-${me%.sh}-XXXXXX")
home=$work/home
mkdir -p "$home" "$work/runtime" "$work/logs"
chmod 700 "$work/runtime"
pids=()

# Ends what the script started and has not ended yet, the newest first.
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -KILL -- "-${pids[i]}" 2>/dev/null || kill -KILL "${pids[i]}" 2>/dev/null || true
    done
    if [ -n "${KEEP:-}" ]; then echo "$me: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- X sessions ------------------------------------------------------------------------------

declare -A display xvfb_pid wm_pid

# start_session NAME COMMAND...: an Xvfb of its own and the window manager COMMAND on it, in a
# session of its own; returns once the window manager has framed a window, which it does only
# when it handles new windows. Sets display[NAME], xvfb_pid[NAME] and wm_pid[NAME] (the
# session's leader: a window manager under dbus-run-session is its child).
start_session() {
    local name=$1 number="" took
    shift
    # The sessions' environment: their own HOME, nothing of the caller's desktop.
    unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY XAUTHORITY QT_QPA_PLATFORM \
        XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_CONFIG_DIRS XDG_DATA_DIRS
    export HOME=$home XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
    # -displayfd: the server picks a free display and writes its number once it takes
    # connections; the read waits for it.
    mkfifo "$work/display-$name"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
        3>"$work/display-$name" >"$work/logs/Xvfb-$name.log" 2>&1 &
    xvfb_pid[$name]=$!
    pids+=($!)
    disown
    read -r -t 30 number <"$work/display-$name" || true
    [ -n "$number" ] || die "Xvfb did not start for $name"
    display[$name]=:$number
    DISPLAY=:$number setsid "$@" >"$work/logs/$name.log" 2>&1 &
    wm_pid[$name]=$!
    pids+=($!)
    disown
    took=$(DISPLAY=:$number "$mapwait" --probe --timeout 60 2>>"$work/logs/$name.log") ||
        die "$name did not frame a window; its output: $(tail -5 "$work/logs/$name.log")"
    log "$name on ${display[$name]} framed a window after $took ms"
}

# --- reading a process -----------------------------------------------------------------------

# CPU time in ns of all threads of the given processes.
# Why uprobes cannot time anything here, or nothing when they can; mounts the tracing file
# system first where root may.
why_no_uprobes() {
    if [ "$(id -u)" -eq 0 ] && [ ! -e /sys/kernel/tracing/uprobe_events ]; then
        mount -t tracefs nodev /sys/kernel/tracing 2>/dev/null || true
    fi
    if ! command -v perf >/dev/null; then
        echo "perf is not installed (linux-perf)"
    elif [ ! -w /sys/kernel/tracing/uprobe_events ]; then
        echo "no uprobes: the tracing file system is not mounted or not writable (run as root)"
    fi
}

cpu_ns() {
    local pid
    for pid in "$@"; do cat /proc/"$pid"/task/*/schedstat 2>/dev/null; done |
        awk '{s += $1} END {printf "%.0f\n", s}'
}

# wait_quiet PID...: waits until the processes together have used under QUIET_MS (2) ms of CPU
# in half a second (at most QUIET_LIMIT_S, 15 s): a program's windows are painted then, and a
# blinking caret alone stays below that; a window manager or X server has finished with a
# program's windows.
wait_quiet() {
    local -a seen
    local now
    seen=("$(cpu_ns "$@")")
    for _ in $(seq $((${QUIET_LIMIT_S:-15} * 10))); do
        sleep 0.1
        now=$(cpu_ns "$@")
        seen+=("$now")
        if [ ${#seen[@]} -gt 5 ]; then
            [ $((now - seen[${#seen[@]} - 6])) -lt $((${QUIET_MS:-2} * 1000000)) ] && return 0
        fi
    done
    log "pids $* never went quiet"
}

# wait_session_quiet NAME: the window manager (every process of its session) and the X server
# have finished: openbox takes seconds to let 500 windows go, and the next program's windows
# would wait behind them. An idle Xvfb that has held thousands of windows uses up to 6 ms in
# half a second; at work it uses all of it.
wait_session_quiet() {
    QUIET_MS=10 wait_quiet "${xvfb_pid[$1]}" $(pgrep -s "${wm_pid[$1]}")
}

# forget PID: it has ended; the clean-up leaves it alone.
forget() {
    local -a left=()
    local pid
    for pid in "${pids[@]}"; do [ "$pid" = "$1" ] || left+=("$pid"); done
    pids=("${left[@]}")
}

# Returns once the process is gone (its exit reaped): a program killed still holds its notes
# file's lock while the kernel takes its memory back, and the next start would find it held.
wait_gone() {
    wait "$1" 2>/dev/null || true
    while kill -0 "$1" 2>/dev/null; do sleep 0.05; done
}

# The program ends as at a log-off (it saves first); killed when it does not within
# END_LIMIT_S (10 s).
end_program() {
    kill -TERM -- "-$1" 2>/dev/null || true
    for _ in $(seq $((${END_LIMIT_S:-10} * 10))); do
        if ! kill -0 "$1" 2>/dev/null; then
            forget "$1"
            return 0
        fi
        sleep 0.1
    done
    kill -KILL -- "-$1" 2>/dev/null || true
    log "pid $1 did not end on SIGTERM"
    wait_gone "$1"
    forget "$1"
}

# kill_program PID: ends it at once, without its save.
kill_program() {
    kill -KILL -- "-$1" 2>/dev/null || true
    wait_gone "$1"
    forget "$1"
}

# start_mapped N PROGRAM ARGS...: starts it on $DISPLAY; once the window manager has shown N
# of its windows (within MAP_TIMEOUT_S, 120 s) sets PID, MS (since the start) and CPU (ms the
# program had used by then).
start_mapped() {
    local n=$1 out
    shift
    out=$("$mapwait" --timeout "${MAP_TIMEOUT_S:-120}" "$n" "$@" 2>>"$work/logs/programs.log") || {
        echo "$me: $* did not map $n windows; its output:" >&2
        tail -20 "$work/logs/programs.log" >&2
        exit 1
    }
    read -r PID MS CPU <<<"$out"
    pids+=("$PID")
}

# --- figures ---------------------------------------------------------------------------------

# stats VALUES...: "median min max".
stats() {
    printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1}
        END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
             printf "%g %g %g\n", m, v[1], v[NR]}'
}
median() { stats "$@" | cut -d' ' -f1; }
# "median [min-max]" with `digits` decimals.
show() {
    local digits=$1
    shift
    [ $# -eq 0 ] && { echo "n/a"; return; }
    stats "$@" | awk -v d="$digits" '{printf "%.*f [%.*f-%.*f]", d, $1, d, $2, d, $3}'
}
# paired "A1 A2 ..." "B1 B2 ...": A1/B1, A2/B2, ..., one a line.
paired() {
    paste -d' ' <(printf '%s\n' $1) <(printf '%s\n' $2) | awk '$2 > 0 {printf "%.4f\n", $1 / $2}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "n/a"}'; }
# verdict VALUE OP LIMIT
verdict() { awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN {
    if (v == "" || v == "n/a") {print "not measured"; exit}
    ok = op == "<" ? v < l : op == ">=" ? v >= l : v <= l
    print ok ? "met" : "MISSED"}'; }
machine() {
    echo "$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo), $(nproc) cores," \
        "$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)"
}
