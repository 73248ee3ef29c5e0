# What the comparison scripts share; sourced, never run. Each script sets
# bench_name (for its messages) before sourcing.

# Installs the Debian packages named (tool:package pairs, a tool that is a
# path tested for being executable) that are missing, when running as root;
# otherwise says which to install and exits with 2. They are yardsticks and
# meters for the comparison, nothing zoetra itself needs.
need_tools() {
    local missing=() pair tool package
    for pair in "$@"; do
        tool=${pair%%:*}
        package=${pair#*:}
        if [[ $tool == /* ]]; then
            [[ -x $tool ]] || missing+=("$package")
        else
            command -v "$tool" >/dev/null || missing+=("$package")
        fi
    done
    [[ ${#missing[@]} -gt 0 ]] || return 0
    if [[ $(id -u) -ne 0 ]]; then
        echo "$bench_name: missing ${missing[*]}; install them (apt-get install ${missing[*]}) or run as root" >&2
        exit 2
    fi
    echo "$bench_name: installing Debian's ${missing[*]} for the comparison" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Fails with 2 unless every tool named after the build folder has been built.
need_built() {
    local build=$1 tool
    shift
    for tool in "$@"; do
        if [[ ! -x $tool ]]; then
            echo "$bench_name: $tool not found; build $build first" >&2
            exit 2
        fi
    done
}

# Seconds of wall time that one run of the command takes; its output is dropped.
wall_time() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    local end=$EPOCHREALTIME
    awk -v start="$start" -v end="$end" 'BEGIN { printf "%.6f\n", end - start }'
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ value[NR] = $1 } END { print value[int((NR + 1) / 2)] }'; }

# Runs the two commands (each a word, a function say) runs times each, in
# turns, and prints the median wall times of the first and the second.
medians_in_turns() {
    local first=() second=() i
    for ((i = 0; i < runs; ++i)); do
        first+=("$(wall_time "$1")")
        second+=("$(wall_time "$2")")
    done
    echo "$(printf '%s\n' "${first[@]}" | median) $(printf '%s\n' "${second[@]}" | median)"
}

# The arguments [BUILD_DIR] [KIND...] of the whole-file scripts: sets build
# (default build), kinds (palette8, ham6 and ham8 by default), zoetra and
# maker, and exits with 2 for an unknown kind or a tool not built.
take_kind_arguments() {
    build=${1:-build}
    shift || true
    kinds=("$@")
    [[ ${#kinds[@]} -gt 0 ]] || kinds=(palette8 ham6 ham8)
    local kind
    for kind in "${kinds[@]}"; do
        case $kind in
            palette8 | ham6 | ham8) ;;
            *) echo "$bench_name: unknown kind $kind (palette8, ham6 or ham8)" >&2; exit 2 ;;
        esac
    done
    zoetra=$build/zoetra
    maker=$build/bench/zoetra-make-bench-file
    need_built "$build" "$zoetra" "$maker"
}
