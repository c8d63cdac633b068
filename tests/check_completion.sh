#!/usr/bin/env bash
# The bash completion, with and without bash-completion loaded: each command
# line below, completed at its end, against the words that must be offered.
# Usage: check_completion.sh COMPLETION_FILE. Exit code 77 (skipped) when
# bash-completion is not installed.
set -u
completion=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
library=/usr/share/bash-completion/bash_completion
[ -f "$library" ] || { echo "bash-completion is not installed: completion not checked"; exit 77; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/conf.d" && touch "$work/app.conf" "$work/app.001" "$work/notes"

# COMP_WORDS as bash makes them: words at unquoted blanks, and each of the
# characters = and : a word of its own.
split_line() {
    local line=$1 word='' quote='' c i
    COMP_WORDS=()
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [[ -n $quote ]]; then
            word+=$c
            [[ $c == "$quote" ]] && quote=''
        elif [[ $c == [\'\"] ]]; then
            word+=$c
            quote=$c
        elif [[ $c == ' ' ]]; then
            [[ -n $word ]] && COMP_WORDS+=("$word")
            word=''
        elif [[ $c == [=:] ]]; then
            [[ -n $word ]] && COMP_WORDS+=("$word")
            COMP_WORDS+=("$c")
            word=''
        else
            word+=$c
        fi
    done
    # The word being completed, empty after a blank.
    COMP_WORDS+=("$word")
    [[ -z $word && ${COMP_WORDS[-2]} == [=:] && ${line: -1} != ' ' ]] && unset 'COMP_WORDS[-1]'
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
}

cases=(
    'talvorn |app.001 app.conf conf.d notes'
    'talvorn app|app.001 app.conf'
    'talvorn --|--help --version --diff --check --validate --keep --edits --'
    'talvorn -|--help -h --version --diff --check --validate --keep --edits --'
    'talvorn --diff -|--check --validate --keep --edits --'
    'talvorn --keep |'
    'talvorn --keep 3 -|--diff --check --validate --edits --'
    'talvorn --edits |app.001 app.conf conf.d notes'
    'talvorn --edits app|app.001 app.conf'
    'talvorn --edits notes |app.001 app.conf conf.d notes'
    'talvorn --edits notes app.conf |'
    'talvorn --edits notes -|--diff --check --validate --keep --'
    'talvorn --keep 3 app.conf |A AP C CC D DP F R RP'
    'talvorn --diff |app.001 app.conf conf.d notes'
    'talvorn --check --validate |'
    'talvorn --validate visudo|'
    "talvorn --validate 'visudo -cf %s' --|--diff --check --keep --edits --"
    "talvorn --check --validate 'visudo -cf %s' app.conf |A AP C CC D DP F R RP"
    'talvorn --diff -- -|'
    'talvorn -- app.conf |A AP C CC D DP F R RP'
    'talvorn --diff app.conf R port=8080 port=9090 |II SI SC IC'
    'talvorn app.conf R --diff x |II SI SC IC'
    'talvorn app.conf D --check |II SI SC IC'
    'talvorn app.conf |A AP C CC D DP F R RP'
    'talvorn app.conf r|r rp'
    'talvorn app.conf D|D DP'
    'talvorn --version |A AP C CC D DP F R RP'
    'talvorn --version app.conf |'
    'talvorn app.conf A |'
    'talvorn app.conf A timeout=30 |BOF TOF'
    'talvorn app.conf A timeout=30 t|tof'
    "talvorn app.conf AP 'log level=warning' port= |B"
    'talvorn app.conf A x TOF |'
    'talvorn app.conf A x port=9090 B |'
    'talvorn app.conf C info warning |'
    'talvorn app.conf R port=8080 port=9090 |II SI SC IC'
    'talvorn app.conf RP port= port=9090 S|SI SC'
    'talvorn app.conf R a b SC |'
    'talvorn app.conf D debug=true |II SI SC IC'
    'talvorn app.conf dp debug i|ii ic'
    'talvorn app.conf D a SC |'
    'talvorn app.conf F port=9090 |II SI SC IC'
    'talvorn app.conf F x II |'
)

run_cases() {
    local label=$1 status=0 entry line want got
    for entry in "${cases[@]}"; do
        line=${entry%%|*}
        want=${entry#*|}
        split_line "$line"
        COMPREPLY=()
        _talvorn talvorn "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ')
        want=$(printf '%s\n' $want | sort | paste -sd' ')
        if [[ $got != "$want" ]]; then
            echo "$label: '$line': offered '$got', expected '$want'"
            status=1
        fi
    done
    return $status
}

status=0
cd "$work" || exit 1
# With bash-completion, as an interactive shell has it.
(
    . "$library"
    . "$completion"
    [[ $(complete -p talvorn) == *'-F _talvorn'* ]] || { echo "talvorn has no completion"; exit 1; }
    run_cases "with bash-completion"
) || status=1
# Sourced on its own, in a shell without bash-completion (texts with = or :
# are then split as bash splits them, so those cases are left out there).
(
    . "$completion"
    kept=()
    for entry in "${cases[@]}"; do
        [[ ${entry%%|*} == *[=:]* ]] || kept+=("$entry")
    done
    cases=("${kept[@]}")
    run_cases "without bash-completion"
) || status=1
exit $status
