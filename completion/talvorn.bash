# Bash completion for talvorn. Installed where bash-completion looks for it
# (share/bash-completion/completions/talvorn); it can also be sourced as it is.
#
#   talvorn FILE FUNCTION ARG1 [ARG2 [ARG3 [ARG4]]]
#
# A file name first, then the function code, then the fixed words that each
# function takes at each place (positions, sides, compare modes). Texts are
# the user's own, so nothing is offered for them.

# The options: offered in place of the file name when the word starts with "-",
# and passed over when the places of the other words are counted.
_talvorn_options='--help -h --version'

_talvorn_functions='A AP C CC D DP F R RP'
_talvorn_modes='II SI SC IC'

# The words of a list that begin with cur, in the letter case of cur: the
# program takes function codes, positions and modes in either case.
_talvorn_offer()
{
    local list=$1
    [[ $cur == [a-z]* ]] && list=${list,,}
    COMPREPLY=($(compgen -W "$list" -- "$cur"))
}

_talvorn()
{
    local cur words cword
    COMPREPLY=()
    if declare -F _init_completion >/dev/null; then
        # A text such as port=8080 stays one word.
        _init_completion -n =: || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local -a params=()
    local i
    for ((i = 1; i < cword; i++)); do
        [[ " $_talvorn_options " == *" ${words[i]} "* ]] || params+=("${words[i]}")
    done
    # 1 is FILE, 2 FUNCTION, 3 to 6 ARG1 to ARG4.
    local place=$((${#params[@]} + 1))

    if ((place == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$_talvorn_options" -- "$cur"))
        elif declare -F _filedir >/dev/null; then
            _filedir
        else
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
        return
    fi
    if ((place == 2)); then
        _talvorn_offer "$_talvorn_functions"
        return
    fi

    local function=${params[1]:0:1}
    case ${function^^}$place in
    A4) _talvorn_offer 'BOF TOF' ;;
    A5)
        # A side only after a target: BOF and TOF take none.
        local position=${params[3]^^}
        position=${position//[[:blank:]]/}
        [[ $position == @(BOF|TOF) ]] || _talvorn_offer 'B'
        ;;
    R5 | D4 | F4) _talvorn_offer "$_talvorn_modes" ;;
    esac
}

complete -F _talvorn talvorn
