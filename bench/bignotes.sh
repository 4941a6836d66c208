#!/usr/bin/env bash
# Long notes, next to the floor program in the same run (alternating, medians): typing latency,
# the window thread's time per autosave, the worst key that lands in a save, and memory after
# typing. Under Xvfb and openbox; keys go in by XTEST and are timed to the screen damage they
# cause (bench/keylat.cpp).
#
#   bench/bignotes.sh [VORLIN]       VORLIN defaults to build-bench/app/vorlin
#   REV=HEAD bench/bignotes.sh       the program as committed in REV (as for startup.sh)
#
# Settings, from the environment:
#   RUNS (3)        starts of each program for the typing figures
#   KEYS (20)       keys typed at each caret position
#   TYPE_SIZES ("1000 100000 1000000 10000000")   bytes of the one note typed into
#   MANY (500)      small notes open while the first is typed into (empty leaves it out)
#   SAVE_RUNS (2)   starts of each program for the autosave figures
#   SAVE_SETS ("4x250000 1x10000000 1000x100000")  notes x bytes of each: the files the
#                   autosave is timed with, typing into the first note (1 MB, 10 MB, 100 MB)
#   ROUNDS (2)      bursts of typing per start (each a little longer than the autosave's
#                   delay of 2 s, so that its bound falls into it; then a 2 s pause)
#   INTERVAL (40)   ms between key presses
#   BUILD_DIR (build-bench), KEEP (set: keep the work folder with the programs' output)
#
# How each figure is taken:
#   typing    Ctrl+End, then KEYS keys: the caret at the end; a middle click on the scroll
#             bar's groove halfway down and a click in the text, then KEYS keys: the caret in
#             the middle; the median of each start's median
#   first key one key as soon as the window has stopped drawing after the start
#   autosave  uprobes on TNotesStore::Autosave (the window thread's whole part of an autosave),
#             BuildFromWindows and, with at most 10 notes, TFormVorlin::Text (with more, their
#             cost would be counted in the save); the floor times
#             toPlainText().toUtf8() of the edited note itself at the same moments
#   save key  the slowest key of the bursts, with the autosave falling into each burst
#   memory    VmRSS once the typing at the largest of TYPE_SIZES is done, the autosave after it
#             has run and the process has gone quiet; and the same after the autosave runs'
#             bursts
# The uprobes need root (or the tracing file system mounted and perf allowed); without them the
# autosave rows say why they are missing and the rest still runs.
set -euo pipefail

source "$(dirname "$0")/common.sh"
program_to_time "${1:-}"
RUNS=${RUNS:-3}
KEYS=${KEYS:-20}
TYPE_SIZES=${TYPE_SIZES:-"1000 100000 1000000 10000000"}
MANY=${MANY-500}
SAVE_RUNS=${SAVE_RUNS:-2}
SAVE_SETS=${SAVE_SETS-"4x250000 1x10000000 1000x100000"}
ROUNDS=${ROUNDS:-2}
INTERVAL=${INTERVAL:-40}
keylat=$build/bench/vorlin_keylat

need "$vorlin" "$mapwait" "$floor" "$mknotes" "$keylat"
need_commands Xvfb openbox pgrep
probes=""
remove_probes() {
    if [ -n "$probes" ]; then perf probe -q -d "$probes:*" >/dev/null 2>&1 || true; fi
}
trap 'remove_probes; cleanup' EXIT

start_session openbox openbox --sm-disable
export DISPLAY=${display[openbox]}
log "display $DISPLAY, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

# notes_file COUNT BYTES: the file's path, written once (BYTES empty: the usual small notes).
notes_file() {
    local path=$work/notes-$1x${2:-small}.ini
    [ -f "$path" ] || "$mknotes" "$1" "$path" ${2:+"$2"}
    echo "$path"
}

# start KIND COUNT FILE OUT: the program or the floor on a copy of FILE (the program rewrites
# it), once its COUNT windows are shown; sets PID. What the program prints goes to OUT.
start() {
    local kind=$1 count=$2 file=$3 out=$4 line
    cp "$file" "$home/notes.ini"
    if [ "$kind" = vorlin ]; then
        set -- "$vorlin" "$home/notes.ini"
    else
        set -- "$floor" --file "$home/notes.ini"
    fi
    line=$("$mapwait" --timeout 600 "$count" "$@" 2>>"$out") || {
        tail -20 "$out" >&2
        die "$kind did not map $count windows"
    }
    read -r PID _ <<<"$line"
    pids+=("$PID")
}

stop() {
    END_LIMIT_S=60 end_program "$1"
    QUIET_LIMIT_S=120 wait_session_quiet openbox
}

# type_into PID STEP...: keylat's lines, "STEP MS...".
type_into() {
    local pid=$1
    shift
    "$keylat" --interval "$INTERVAL" --pid "$pid" "$@" 2>>"$work/logs/keylat.log" ||
        die "typing into $pid failed: $(tail -3 "$work/logs/keylat.log")"
}

# values LINES STEP: the numbers of STEP's line.
values() { awk -v s="$2" '$1 == s {$1 = ""; print}' <<<"$1"; }
maximum() { printf '%s\n' "$@" | sort -g | tail -1; }
rss_mb() { awk '/^VmRSS:/ {printf "%.1f\n", $2 / 1024}' /proc/"$1"/status; }

# --- typing ------------------------------------------------------------------------------------

declare -A key_ms first_ms mem_mb
largest=$(printf '%s\n' $TYPE_SIZES | sort -g | tail -1)
for run in $(seq "$RUNS"); do
    for size in $TYPE_SIZES; do
        file=$(notes_file 1 "$size")
        for kind in vorlin floor; do
            start "$kind" 1 "$file" "$work/logs/$kind.log"
            out=$(type_into "$PID" first end "$KEYS" middle "$KEYS")
            first_ms[$kind.$size]+="$(values "$out" first) "
            for at in end middle; do
                key_ms[$kind.$size.$at]+="$(median $(values "$out" $at)) "
            done
            if [ "$size" = "$largest" ]; then
                # Past the autosave's delay: what is kept once it has written the typing.
                sleep 3
                wait_quiet "$PID"
                mem_mb[$kind]+="$(rss_mb "$PID") "
            fi
            stop "$PID"
        done
        log "run $run, a note of $size bytes typed into"
    done
    if [ -n "$MANY" ]; then
        file=$(notes_file "$MANY")
        for kind in vorlin floor; do
            start "$kind" "$MANY" "$file" "$work/logs/$kind.log"
            wait_quiet "$PID"
            out=$(type_into "$PID" end "$KEYS")
            key_ms[$kind.many]+="$(median $(values "$out" end)) "
            stop "$PID"
        done
        log "run $run, $MANY notes open"
    fi
done

# --- the autosave ------------------------------------------------------------------------------

save_note=$(why_no_uprobes)
mangled() { nm "$vorlin" | awk -v p="$1" '$3 ~ p && !n++ {print $3}'; }
if [ -z "$save_note" ]; then
    probes=vbig$$
    # The window thread's part of an autosave, required; the parts of it where they are found.
    # NOTE: perf refuses an event whose name any group already has, and other runs may hold
    # probes of their own: the names carry the group's.
    if ! perf probe -q -x "$vorlin" --no-demangle \
        -a "$probes:${probes}_save=$(mangled '^_ZN11TNotesStore8AutosaveEv$')" \
        -a "$probes:${probes}_save_ret=$(mangled '^_ZN11TNotesStore8AutosaveEv$')%return" \
        >"$work/logs/probe.log" 2>&1; then
        save_note="perf probe failed: $(tail -1 "$work/logs/probe.log")"
        probes=""
    fi
fi
detail=()
if [ -n "$probes" ]; then
    for part in 'build:^_ZNK6TNotes5BuildEv$|BuildFromWindows' text:TFormVorlin4Text; do
        symbol=$(mangled "${part#*:}")
        [ -n "$symbol" ] && perf probe -q -x "$vorlin" --no-demangle \
            -a "$probes:${probes}_${part%%:*}=$symbol" \
            -a "$probes:${probes}_${part%%:*}_ret=$symbol%return" >>"$work/logs/probe.log" 2>&1 &&
            detail+=("${part%%:*}")
    done
fi

# saves_of DATA: one line per autosave, "AUTOSAVE BUILD TEXT" in ms (TEXT: the slowest Text()
# within it, the edited note's; "-" for a part not probed).
saves_of() {
    perf script -i "$1" -F event,time 2>/dev/null | awk '
        { sub(/:$/, "", $1); t = $1 + 0; e = $2; sub(/^[^:]*:[^_]*_/, "", e); sub(/:$/, "", e) }
        e == "save" {s0 = t; build = "-"; text = "-"}
        e == "save_ret__return" && s0 {
            printf "%.3f %s %s\n", (t - s0) * 1e3, build, text; s0 = 0}
        e == "build" {b0 = t}
        e == "build_ret__return" && b0 {build = sprintf("%.3f", (t - b0) * 1e3); b0 = 0}
        e == "text" {x0 = t}
        e == "text_ret__return" && x0 {
            d = (t - x0) * 1e3; if (text == "-" || d > text + 0) text = sprintf("%.3f", d); x0 = 0}'
}

declare -A save_ms build_ms text_ms extract_ms worst_ms saved_mb
if [ -n "$probes" ]; then
    for run in $(seq "$SAVE_RUNS"); do
        for set in $SAVE_SETS; do
            count=${set%x*} bytes=${set#*x}
            file=$(notes_file "$count" "$bytes")
            for kind in vorlin floor; do
                out_log=$work/logs/$kind-$set-$run.log
                start "$kind" "$count" "$file" "$out_log"
                wait_quiet "$PID"
                if [ "$kind" = vorlin ]; then
                    events=(-e "$probes:${probes}_save" -e "$probes:${probes}_save_ret__return")
                    for part in "${detail[@]}"; do
                        [ "$part" = text ] && [ "$count" -gt 10 ] && continue
                        events+=(-e "$probes:${probes}_$part" -e "$probes:${probes}_${part}_ret__return")
                    done
                    perf record -q -o "$work/save.data" "${events[@]}" -p "$PID" \
                        >"$work/logs/perf.log" 2>&1 &
                    perf_pid=$!
                    sleep 1 # perf attaches its probes
                fi
                out=$(type_into "$PID" bursts "$ROUNDS")
                worst_ms[$kind.$set]+="$(maximum $(values "$out" bursts)) "
                sleep 3 # the autosave after the last burst
                wait_quiet "$PID"
                saved_mb[$kind.$set]+="$(rss_mb "$PID") "
                if [ "$kind" = vorlin ]; then
                    kill -INT "$perf_pid" 2>/dev/null || true
                    wait "$perf_pid" || true
                    while read -r s b x; do
                        save_ms[$set]+="$s "
                        [ "$b" != - ] && build_ms[$set]+="$b "
                        [ "$x" != - ] && text_ms[$set]+="$x "
                    done < <(saves_of "$work/save.data")
                else
                    extract_ms[$set]+="$(awk '$1 == "extract" {printf "%s ", $2}' "$out_log")"
                fi
                stop "$PID"
            done
            log "save run $run, $set: autosaves ${save_ms[$set]:-none}"
        done
    done
fi

# --- the table -------------------------------------------------------------------------------

row() { printf '%-58s %-26s %-26s %s\n' "$@"; }
target() { printf '  %-64s %-10s %s\n' "$1" "$2" "$(verdict "$2" "$3" "$4")"; }
fmt() { awk -v v="$1" -v d="$2" 'BEGIN {if (v == "" || v == "n/a") print "n/a"; else printf "%.*f", d, v}'; }
# pair LABEL DIGITS "VORLIN..." "FLOOR...": a row with the ratio of the medians.
pair() {
    local v=($3) f=($4)
    row "$1" "$(show "$2" "${v[@]}")" "$(show "$2" "${f[@]}")" \
        "$([ ${#v[@]} -gt 0 ] && [ ${#f[@]} -gt 0 ] && ratio "$(median "${v[@]}")" "$(median "${f[@]}")" || echo n/a)"
}
# "1 KB", "250 KB", "10 MB": BYTES in the units the table uses.
size() { awk -v b="$1" 'BEGIN {if (b >= 1e6) printf "%.0f MB", b / 1e6; else printf "%.0f KB", b / 1e3}'; }

echo
echo "Vorlin long-note figures: typing $RUNS starts each ($KEYS keys a position), autosave $SAVE_RUNS starts each ($ROUNDS bursts), median [min-max]"
echo "program: $vorlin ($program_of)"
echo "machine: $(machine); load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo
row "measure" "vorlin" "floor" "vorlin/floor"
for size in $TYPE_SIZES; do
    for at in end middle; do
        pair "key to damage, a $(size "$size") note, caret at the $at (ms)" 2 \
            "${key_ms[vorlin.$size.$at]}" "${key_ms[floor.$size.$at]}"
    done
done
[ -n "$MANY" ] && pair "key to damage, $MANY notes open (ms)" 2 "${key_ms[vorlin.many]}" "${key_ms[floor.many]}"
for size in $TYPE_SIZES; do
    pair "the first key after the start, a $(size "$size") note (ms)" 2 \
        "${first_ms[vorlin.$size]}" "${first_ms[floor.$size]}"
done
pair "memory after typing, a $(size "$largest") note (MB)" 1 "${mem_mb[vorlin]}" "${mem_mb[floor]}"
for set in $SAVE_SETS; do
    count=${set%x*} bytes=${set#*x}
    what="$count notes of $(size "$bytes")"
    [ "$count" = 1 ] && what="a note of $(size "$bytes")"
    if [ -z "$probes" ]; then
        row "window thread per autosave, $what (ms)" "not measured: $save_note"
        continue
    fi
    pair "window thread per autosave, $what (ms)" 2 "${save_ms[$set]:-}" "${extract_ms[$set]:-}"
    [ -n "${build_ms[$set]:-}" ] && row "  of which BuildFromWindows (ms)" "$(show 2 ${build_ms[$set]})"
    [ -n "${text_ms[$set]:-}" ] && row "  of which the edited note's Text() (ms)" "$(show 2 ${text_ms[$set]})"
    pair "  the slowest key of the bursts (ms)" 1 "${worst_ms[vorlin.$set]:-}" "${worst_ms[floor.$set]:-}"
    pair "  memory after the bursts and their autosaves (MB)" 1 "${saved_mb[vorlin.$set]:-}" \
        "${saved_mb[floor.$set]:-}"
done

echo
echo "targets"
for set in $SAVE_SETS; do
    count=${set%x*} bytes=${set#*x}
    [ -n "${save_ms[$set]:-}" ] || continue
    m=$(median ${save_ms[$set]})
    if [ "$count" -ge 1000 ]; then
        target "autosave, $count notes in $(size $((count * bytes))): window thread <= 2 ms" "$(fmt "$m" 2)" "<=" 2
    elif [ -n "${extract_ms[$set]:-}" ]; then
        target "autosave, $(size $((count * bytes))) file: <= 1.2x the plain extraction" \
            "$(ratio "$m" "$(median ${extract_ms[$set]})")" "<=" 1.2
    fi
    if [ "$count" -eq 1 ] && [ -n "${worst_ms[vorlin.$set]:-}" ]; then
        target "no key waits more than 16 ms behind a save, $(size "$bytes") note" \
            "$(fmt "$(maximum ${worst_ms[vorlin.$set]})" 1)" "<=" 16
    fi
done
if [ -n "${first_ms[vorlin.$largest]:-}" ]; then
    target "the first key, $(size "$largest") note, <= 1.2x the floor's" \
        "$(ratio "$(median ${first_ms[vorlin.$largest]})" "$(median ${first_ms[floor.$largest]})")" "<=" 1.2
    target "memory after typing, $(size "$largest") note, <= 1.1x the floor's" \
        "$(ratio "$(median ${mem_mb[vorlin]})" "$(median ${mem_mb[floor]})")" "<=" 1.1
fi
