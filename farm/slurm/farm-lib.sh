# Shared by the farm scripts (sourced, never run): reading and checking a
# farm description, and the file names in a farm's output directory.
#
# A farm description is a text file of key=value lines; '#' starts a comment
# line, blank lines are ignored, spaces around the key and the value are
# dropped. A value is taken literally: nothing in it is expanded, and it is
# only ever passed to programs as one argument. The keys are listed in
# FARM_KEYS below and documented in docs/farm.md and example.farm.
#
# Values live in the associative array FARM, keyed by the key names.

FARM_SCRIPTS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# key|default|kind. An empty default with kind "required-..." must be given;
# other empty defaults mean "not set".
FARM_KEYS=(
    "width||required-size"
    "height||required-size"
    "nodes||required-count"
    "output_dir||required-dir"
    "threshold|0.1|positive-real"
    "min_samples|32|whole"
    "max_samples|2048|count"
    "samples_per_batch|16|count"
    "farm_seed|1|seed"
    "sample_budget|0|whole"
    "time_budget|0|real"
    "save_interval|60|positive-real"
    "log_interval|10|positive-real"
    "threads|1|count"
    "job_name|orvane-farm|word"
    "partition||word-list"
    "account||word"
    "qos||word"
    "time_limit||slurm-time"
    "merge_time_limit||slurm-time"
    "signal_lead|120|whole"
    "memory||memory"
    "build_dir||path"
    "node_program||program"
    "producer_program||program"
    "abdump_program||program"
)

farm_fail() {
    echo "${FARM_PROGRAM:-farm}: $*" >&2
    exit 2
}

farm_is_key() {
    local entry
    for entry in "${FARM_KEYS[@]}"; do
        [[ ${entry%%|*} == "$1" ]] && return 0
    done
    return 1
}

# farm_set KEY VALUE ORIGIN: ORIGIN names where the value came from, for errors.
farm_set() {
    local key=$1 value=$2 origin=$3
    farm_is_key "$key" || farm_fail "$origin: unknown key \"$key\" (known: $(farm_key_names))"
    FARM[$key]=$value
}

farm_key_names() {
    local entry names=()
    for entry in "${FARM_KEYS[@]}"; do names+=("${entry%%|*}"); done
    echo "${names[*]}"
}

# Reads a farm description into FARM. A key given twice in one file is an
# error: one of the two would be silently lost.
farm_read_file() {
    local file=$1 line key value number=0
    declare -A seen=()
    [[ -r $file ]] || farm_fail "cannot read the farm description $file"
    while IFS= read -r line || [[ -n $line ]]; do
        number=$((number + 1))
        line=${line%$'\r'}
        [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
        [[ $line == *=* ]] || farm_fail "$file:$number: expected key=value, not \"$line\""
        key=${line%%=*}
        value=${line#*=}
        key=${key#"${key%%[![:space:]]*}"}
        key=${key%"${key##*[![:space:]]}"}
        value=${value#"${value%%[![:space:]]*}"}
        value=${value%"${value##*[![:space:]]}"}
        [[ -z ${seen[$key]:-} ]] || farm_fail "$file:$number: \"$key\" is given twice"
        seen[$key]=1
        farm_set "$key" "$value" "$file:$number"
    done <"$file"
}

farm_is_whole() { [[ $1 =~ ^[0-9]{1,18}$ ]]; }

# A decimal real number without sign, e.g. 0.05, 2, 1e-3, .5
farm_is_real() { [[ $1 =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]{1,3})?$ ]]; }

# Validates one value by its kind; prints nothing, fails with a message.
farm_check_value() {
    local key=$1 kind=$2 value=$3
    local what="$key=$value"
    case $kind in
        required-size)
            farm_is_whole "$value" && ((10#$value > 0 && 10#$value % 16 == 0 && 10#$value <= 1048576)) ||
                farm_fail "$what: must be a positive multiple of 16" ;;
        required-count | count)
            farm_is_whole "$value" && ((10#$value > 0 && 10#$value <= 2147483647)) ||
                farm_fail "$what: must be a whole number from 1 to 2147483647" ;;
        whole)
            farm_is_whole "$value" && ((10#$value <= 2147483647)) ||
                farm_fail "$what: must be a whole number from 0 to 2147483647" ;;
        seed)
            # Up to 2^64 - 1, compared as text: bash arithmetic is 63-bit.
            [[ $value =~ ^[0-9]{1,20}$ ]] && { ((${#value} < 20)) || [[ $value < 18446744073709551616 ]]; } ||
                farm_fail "$what: must be a whole number from 0 to 18446744073709551615" ;;
        real)
            farm_is_real "$value" || farm_fail "$what: must be a number of seconds, 0 or more" ;;
        positive-real)
            farm_is_real "$value" && [[ ${value%%[eE]*} =~ [1-9] ]] || farm_fail "$what: must be a positive number" ;;
        word)
            [[ $value =~ ^[A-Za-z0-9_.-]+$ ]] || farm_fail "$what: may hold only letters, digits, '_', '.' and '-'" ;;
        word-list)
            [[ $value =~ ^[A-Za-z0-9_.-]+(,[A-Za-z0-9_.-]+)*$ ]] ||
                farm_fail "$what: must be names of letters, digits, '_', '.' and '-', separated by commas" ;;
        slurm-time)
            # minutes, minutes:seconds, hours:minutes:seconds, days-hours[:minutes[:seconds]]
            [[ $value =~ ^([0-9]{1,5}-)?[0-9]{1,7}(:[0-9]{1,2}){0,2}$ ]] ||
                farm_fail "$what: must be a Slurm time such as 90, 1:30:00 or 2-00:00:00" ;;
        memory)
            [[ $value =~ ^[0-9]{1,12}[KMGT]?$ ]] || farm_fail "$what: must be a size such as 4000 or 16G" ;;
        required-dir | path | program)
            # Paths go to sbatch, whose file patterns give '%' a meaning, and
            # into this line-based format: both must be absent.
            [[ $value != *%* && $value != *[[:cntrl:]]* ]] ||
                farm_fail "$what: a path must not contain '%' or control characters" ;;
        *) farm_fail "internal error: unknown kind $kind" ;;
    esac
}

# Fills defaults, checks every value and the relations between them, and
# makes paths absolute. Relative paths are taken from the current directory.
farm_complete() {
    local entry key default kind rest
    for entry in "${FARM_KEYS[@]}"; do
        key=${entry%%|*}
        rest=${entry#*|}
        default=${rest%%|*}
        kind=${rest#*|}
        if [[ -z ${FARM[$key]:-} ]]; then
            [[ $kind == required-* ]] && farm_fail "\"$key\" is not given (in the farm description or as --${key//_/-})"
            FARM[$key]=$default
        fi
        [[ -z ${FARM[$key]} ]] || farm_check_value "$key" "$kind" "${FARM[$key]}"
    done
    ((10#${FARM[min_samples]} <= 10#${FARM[max_samples]})) ||
        farm_fail "min_samples=${FARM[min_samples]} exceeds max_samples=${FARM[max_samples]}"
    ((10#${FARM[width]} / 16 * (10#${FARM[height]} / 16) * 10#${FARM[max_samples]} <= 2147483647)) ||
        farm_fail "max_samples=${FARM[max_samples]} times the tile count exceeds 2^31 - 1"
    ((10#${FARM[signal_lead]} <= 65535)) || farm_fail "signal_lead=${FARM[signal_lead]}: at most 65535 seconds"
    if [[ -n ${FARM[time_limit]} ]] && ((10#${FARM[signal_lead]} > 0)); then
        local limit
        limit=$(farm_slurm_seconds "${FARM[time_limit]}")
        ((10#${FARM[signal_lead]} < limit)) ||
            farm_fail "signal_lead=${FARM[signal_lead]} is not shorter than time_limit=${FARM[time_limit]} ($limit s): Slurm would stop the nodes as soon as they start"
    fi

    FARM[output_dir]=$(farm_absolute "${FARM[output_dir]}")
    [[ -n ${FARM[build_dir]} ]] || FARM[build_dir]=$(cd "$FARM_SCRIPTS_DIR/../.." && pwd)/build/default
    FARM[build_dir]=$(farm_absolute "${FARM[build_dir]}")
    [[ -n ${FARM[node_program]} ]] || FARM[node_program]=${FARM[build_dir]}/tools/orvane-node/orvane-node
    [[ -n ${FARM[producer_program]} ]] || FARM[producer_program]=${FARM[build_dir]}/producer/orvane-producer
    [[ -n ${FARM[abdump_program]} ]] || FARM[abdump_program]=${FARM[build_dir]}/tools/abdump/abdump
    for key in node_program producer_program abdump_program; do
        FARM[$key]=$(farm_absolute "${FARM[$key]}")
        [[ -x ${FARM[$key]} && -f ${FARM[$key]} ]] || farm_fail "$key=${FARM[$key]}: not an executable file"
    done
}

# Seconds in a Slurm time (minutes, minutes:seconds, hours:minutes:seconds,
# days-hours, days-hours:minutes, days-hours:minutes:seconds), already
# checked as kind "slurm-time". Slurm counts in whole minutes, rounding up.
farm_slurm_seconds() {
    local time=$1 days=0 hours=0 minutes=0 seconds=0 parts=()
    if [[ $time == *-* ]]; then
        days=${time%%-*}
        IFS=: read -ra parts <<<"${time#*-}"
        hours=${parts[0]}
        minutes=${parts[1]:-0}
        seconds=${parts[2]:-0}
    else
        IFS=: read -ra parts <<<"$time"
        case ${#parts[@]} in
            1) minutes=${parts[0]} ;;
            2) minutes=${parts[0]} seconds=${parts[1]} ;;
            *) hours=${parts[0]} minutes=${parts[1]} seconds=${parts[2]} ;;
        esac
    fi
    local total=$(((((10#$days * 24 + 10#$hours) * 60 + 10#$minutes) * 60) + 10#$seconds))
    echo $(((total + 59) / 60 * 60))
}

farm_absolute() {
    case $1 in
        /*) printf '%s\n' "$1" ;;
        *) printf '%s\n' "$PWD/$1" ;;
    esac
}

# The description as farm-submit stores it in the output directory: every
# key, in the order of FARM_KEYS.
farm_write_file() {
    local file=$1 entry key
    {
        echo "# The farm as submitted by farm-submit; the merge and reruns read it."
        for entry in "${FARM_KEYS[@]}"; do
            key=${entry%%|*}
            printf '%s=%s\n' "$key" "${FARM[$key]}"
        done
    } >"$file.tmp.$$" && mv -f "$file.tmp.$$" "$file"
}

# The arguments every node of the farm is started with (without --node and
# --dump, which the node's job adds), in the array NODE_ARGS.
farm_node_arguments() {
    NODE_ARGS=(
        --width "${FARM[width]}" --height "${FARM[height]}"
        --threshold "${FARM[threshold]}" --min-samples "${FARM[min_samples]}" --max-samples "${FARM[max_samples]}"
        --samples-per-batch "${FARM[samples_per_batch]}" --farm-seed "${FARM[farm_seed]}"
        --sample-budget "${FARM[sample_budget]}" --time-budget "${FARM[time_budget]}"
        --save-interval "${FARM[save_interval]}" --log-interval "${FARM[log_interval]}"
        --threads "${FARM[threads]}" --producer "${FARM[producer_program]}"
    )
}

# The render lines every node's side file must carry, from the node program
# itself, so that both are formatted by the same code.
farm_render_lines() {
    farm_node_arguments
    "${FARM[node_program]}" "${NODE_ARGS[@]}" --print-render
}

# Reads the farm.conf of an output directory, as farm-submit wrote it.
farm_read_output_dir() {
    local dir=$1
    [[ -f $dir/farm.conf ]] || farm_fail "$dir holds no farm.conf: not the output directory of a farm"
    declare -gA FARM=()
    farm_read_file "$dir/farm.conf"
    farm_complete
}
