# bash completion for saverpack(1): its commands, each command's options,
# the values of options that have a few, and file names where files are
# expected (manifests for build, installer files for settings, try and
# sign). Plain bash: it needs no completion library.

_saverpack_options() {  # COMMAND: the options it takes ("=" ends those joined to their value)
    case $1 in
    build) echo "-f --force -o --stub= --strict" ;;
    settings) echo "--json --manifest" ;;
    try) echo "--answers= --silent --keep --host --expect= --json --screenshots= --clear-cache" ;;
    sign) echo "-f --force --cert --key --pkcs12 --password-file --password-env --timestamp" ;;
    list) echo "--json" ;;
    extract) echo "-f --force -o --all -C" ;;
    verify) echo "" ;;
    create) echo "-f --force --stored --xor= --compress --inline= --alias=" ;;
    scramble) echo "-f --force --key= --unscramble" ;;
    patch) echo "-f --force --payload= --scramble --keep-marker --store-offset" ;;
    compress | decompress) echo "-f --force" ;;
    esac
}

# File names (and folders, to walk into) whose names end in $2 (any case);
# every file when $2 is empty.
_saverpack_files() {  # WORD SUFFIX
    local name
    compopt -o filenames 2>/dev/null
    while IFS= read -r name; do
        if [[ -d $name || -z $2 || ${name,,} == *"$2" ]]; then
            COMPREPLY+=("$name")
        fi
    done < <(compgen -f -- "$1")
}

_saverpack_folders() {  # WORD
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$1")
}

# The values of OPTION that WORD begins.
_saverpack_value() {  # OPTION WORD
    case $1 in
    -o | --stub | --payload | --cert | --key | --pkcs12 | --password-file) _saverpack_files "$2" "" ;;
    -C | --keep | --screenshots) _saverpack_folders "$2" ;;
    --password-env) mapfile -t COMPREPLY < <(compgen -e -- "$2") ;;
    --expect) mapfile -t COMPREPLY < <(compgen -W "installed failed declined damaged" -- "$2") ;;
    --answers)
        # A list: complete its last answer.
        local done=${2%"${2##*,}"}
        mapfile -t COMPREPLY < <(compgen -P "$done" -W "yes no ok" -- "${2##*,}")
        compopt -o nospace 2>/dev/null
        ;;
    *) return 1 ;;
    esac
}

_saverpack() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "build settings try sign list extract verify create scramble patch
            compress decompress --help --version" -- "$cur")
        return 0
    fi
    local command=${COMP_WORDS[1]}
    local option
    for option in "${COMP_WORDS[@]:2:COMP_CWORD-2}"; do
        [[ $option == -- ]] && { _saverpack_operand "$command" "$cur"; return 0; }
    done
    # bash splits "--stub=FILE" at "=" (COMP_WORDBREAKS): the word is "="
    # right after the option, or the value after "=".
    if [[ $cur == = ]]; then
        _saverpack_value "$prev" "" && return 0
    elif [[ $prev == = ]] && ((COMP_CWORD >= 3)); then
        _saverpack_value "${COMP_WORDS[COMP_CWORD-2]}" "$cur" && return 0
    elif [[ $cur == --*=* ]]; then
        _saverpack_value "${cur%%=*}" "${cur#*=}" && COMPREPLY=("${COMPREPLY[@]/#/${cur%%=*}=}") && return 0
    fi
    case $prev in
    -o | -C | --keep | --cert | --key | --pkcs12 | --password-file | --password-env)
        _saverpack_value "$prev" "$cur"
        return 0
        ;;
    --timestamp) return 0 ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_saverpack_options "$command") --help --" -- "$cur")
        [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return 0
    fi
    _saverpack_operand "$command" "$cur"
}

_saverpack_operand() {  # COMMAND WORD
    case $1 in
    build) _saverpack_files "$2" .ini ;;
    settings | try | sign) _saverpack_files "$2" .exe ;;
    *) _saverpack_files "$2" "" ;;
    esac
}

complete -F _saverpack saverpack
