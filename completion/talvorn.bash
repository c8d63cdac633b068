# Bash completion for talvorn. Installed where bash-completion looks for it
# (share/bash-completion/completions/talvorn); it can also be sourced as it is.
#
#   talvorn [--diff] [--check] [--validate COMMAND] [--keep N] [--] FILE FUNCTION ARG1 [ARG2 [ARG3 [ARG4]]]
#   talvorn [OPTIONS] --edits LIST FILE
#
# Options first, then a file name, then the function code, then the fixed words
# that each function takes at each place (positions, sides, compare modes).
# Texts are the user's own, COMMAND and N included, so nothing is offered for them.

# The options: offered in place of the file name when the word starts with "-",
# and passed over when the places of the other words are counted. They count
# only before the file name, and -- ends them. The words that ask for the usage
# or the version stand alone, so they are offered only as the first word; with
# more words after them they are the file name.
_talvorn_options='--diff --check --validate --keep --edits --'
_talvorn_info='--help -h --version'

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

_talvorn_files()
{
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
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
    local i options=1 given=''
    for ((i = 1; i < cword; i++)); do
        if ((options)); then
            case ${words[i]} in
            --diff | --check)
                given+=" ${words[i]}"
                continue
                ;;
            --validate | --keep)
                given+=" ${words[i]}"
                # Its COMMAND or N is the next word.
                ((i++))
                continue
                ;;
            --edits)
                given+=' --edits'
                # LIST is the next word: a file name.
                if ((i + 1 == cword)); then
                    _talvorn_files
                    return
                fi
                ((i++))
                continue
                ;;
            --)
                given+=' --'
                options=0
                continue
                ;;
            esac
            options=0
        fi
        params+=("${words[i]}")
    done
    # The word being completed is the COMMAND of --validate or the N of --keep.
    ((i > cword)) && return
    # 1 is FILE, 2 FUNCTION, 3 to 6 ARG1 to ARG4.
    local place=$((${#params[@]} + 1))

    # After --edits LIST only FILE follows.
    [[ " $given " == *" --edits "* ]] && ((place > 1)) && return
    if ((place == 1)); then
        if ((options)) && [[ $cur == -* ]]; then
            local offer='' word
            for word in $_talvorn_options; do
                [[ " $given " == *" $word "* ]] || offer+=" $word"
            done
            ((cword == 1)) && offer+=" $_talvorn_info"
            COMPREPLY=($(compgen -W "$offer" -- "$cur"))
        else
            _talvorn_files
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
