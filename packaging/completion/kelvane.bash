# bash completion for kelvane

# Device paths, as files under /dev unless the word is already a path, and the
# scheme of a network device.
_kelvane_devices()
{
    local cur=$1 path
    # The schemes of the printer's and the scanner's forms.
    local schemes=(socket:// ipp:// ipps:// cups:) scheme
    for scheme in "${schemes[@]}"; do
        [[ $scheme == "$cur"* ]] && COMPREPLY+=("$scheme")
    done
    # A word of a scheme is an address, not a path.
    for scheme in "${schemes[@]}"; do
        [[ $cur == "${scheme%%:*}":* ]] && return
    done
    [[ $cur == /* ]] || cur=/dev/$cur
    local IFS=$'\n'
    for path in $(compgen -f -- "$cur"); do
        [[ -d $path ]] && path+=/
        COMPREPLY+=("$path")
    done
}

_kelvane()
{
    COMPREPLY=()
    # The words as the user typed them: bash splits socket://HOST:PORT at
    # each colon, so the current and the previous word are taken from the line.
    local line=${COMP_LINE:0:COMP_POINT}
    local cur=${line##*[[:space:]]}
    local before=${line%"$cur"}
    before=${before%"${before##*[![:space:]]}"}
    local prev=${before##*[[:space:]]}

    case $prev in
        --scanner | --printer)
            _kelvane_devices "$cur"
            # A directory or the scheme is a step on the way, not a whole word.
            if [[ ${#COMPREPLY[@]} -eq 1 && ( ${COMPREPLY[0]} == */ || ${COMPREPLY[0]} == cups: ) ]]; then
                compopt -o nospace 2>/dev/null
            fi
            ;;
        --pause-ms)
            mapfile -t COMPREPLY < <(compgen -W '0 500 1000 2000' -- "$cur")
            ;;
        --log-data)
            mapfile -t COMPREPLY < <(compgen -W 'yes no' -- "$cur")
            ;;
        --help | -h | --version | --list-devices | --check-settings) ;;
        *)
            if [[ $cur == -* || -z $cur ]]; then
                mapfile -t COMPREPLY < <(compgen -W \
                    '--scanner --printer --pause-ms --log-data --check --check-settings --list-devices --help --version' -- "$cur")
            fi
            ;;
    esac

    # bash replaces only the part of the word after its last colon.
    if [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]]; then
        local head=${cur%"${cur##*:}"} i
        for i in "${!COMPREPLY[@]}"; do
            COMPREPLY[i]=${COMPREPLY[i]#"$head"}
        done
    fi
}

complete -F _kelvane kelvane
