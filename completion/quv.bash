# Bash completion for quv: the options, then an MDT or MDC score as the
# input, then any file or directory as the output or a second input, then
# more scores and the output directory; or --help or --version.

_quv()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local operands=0 typed=no options_ended=no word i
    COMPREPLY=()

    # --help and --version count only as the first word, and end the line.
    if ((COMP_CWORD == 1)) && [[ $cur == --* ]]; then
        COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        return
    fi
    [[ ${COMP_WORDS[1]} == --help || ${COMP_WORDS[1]} == --version ]] && return

    # Options count only before the input name, as quv reads them.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $options_ended == no && $word == -?* ]]; then
            [[ $word == --* ]] && options_ended=yes
            [[ $word == -*[tc]* ]] && typed=yes
        else
            options_ended=yes
            operands=$((operands + 1))
        fi
    done

    if ((operands == 0)) && [[ $options_ended == no && $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-o -k -p -t -c' -- "$cur"))
        return
    fi
    local IFS=$'\n' name
    for name in $(compgen -f -- "$cur"); do
        # With -t or -c the input's name says nothing of its type. The
        # second operand may be an output file of any name; from the third
        # on, each is another input or the output directory.
        if [[ -d $name || $operands == 1 || $typed == yes ]]; then
            COMPREPLY+=("$name")
        else
            case ${name,,} in
                *.mdt | *.mdc) COMPREPLY+=("$name") ;;
            esac
        fi
    done
}
complete -o filenames -F _quv quv
