# bash completion for kelvane

_kelvane_devices()
{
    local cur=$1
    # A network device is typed by hand after its scheme.
    if [[ socket:// == "$cur"* ]]; then
        COMPREPLY+=(socket://)
    fi
    [[ $cur == socket://* ]] && return
    # Device paths: files under /dev, whatever the word starts with.
    local IFS=$'\n' path
    if [[ $cur == /* ]]; then
        for path in $(compgen -f -- "$cur"); do
            [[ -d $path ]] && path+=/
            COMPREPLY+=("$path")
        done
    else
        for path in $(compgen -f -- "/dev/$cur"); do
            [[ -d $path ]] && path+=/
            COMPREPLY+=("$path")
        done
    fi
}

_kelvane()
{
    local cur prev
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}

    case $prev in
        --scanner | --printer)
            _kelvane_devices "$cur"
            # A directory or the scheme is a step on the way, not a whole word.
            if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]]; then
                compopt -o nospace 2>/dev/null
            fi
            return
            ;;
        --pause-ms)
            mapfile -t COMPREPLY < <(compgen -W '0 500 1000 2000' -- "$cur")
            return
            ;;
        --help | -h | --version)
            return
            ;;
    esac

    if [[ $cur == -* || -z $cur ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--scanner --printer --pause-ms --check --help --version' -- "$cur")
    fi
}

complete -F _kelvane kelvane
