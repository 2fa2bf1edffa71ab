# bash completion for kelva-cli                                  -*- shell-script -*-

_kelva_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="split combine restore recover list test repair options"
    local common="-y --yes --force -q --quiet -h --help"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            split | combine | restore | recover | list | test | repair | options)
                command=${words[i]}
                break
                ;;
        esac
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands -h --help --version" -- "$cur"))
        return
    fi

    case $prev in
        -d | --dest)
            _filedir -d
            return
            ;;
        -t | --type)
            COMPREPLY=($(compgen -W "solid separate binary" -- "$cur"))
            return
            ;;
        --uuencode)
            COMPREPLY=($(compgen -W "volumes original" -- "$cur"))
            return
            ;;
        --stub | --original | --patch)
            _filedir
            return
            ;;
        -s | --size | --block | --gap | -n | --name | --item | --stdin-name | --parity)
            return
            ;;
        --stub-for)
            COMPREPLY=($(compgen -W "linux windows" -- "$cur"))
            return
            ;;
    esac

    local options
    case $command in
        split)
            options="-t --type -s --size -n --name -d --dest --stdin-name --self-joining --stub
                     --stub-for --uuencode --parity
                     --no-uuencode --block --gap --no-gap --flush --no-flush --verify
                     --no-verify --format --no-format --move --trash --no-move $common"
            ;;
        combine)
            options="-d --dest --launch --patch --stdout --flush --no-flush --verify --no-verify
                     $common"
            ;;
        restore)
            options="-d --dest --item --launch --flush --no-flush --verify --no-verify $common"
            ;;
        recover)
            options="-d --dest --original -s --size --block --gap --no-gap --flush --no-flush
                     --verify --no-verify $common"
            ;;
        list)
            options="--json -h --help"
            ;;
        test)
            options="--json -q --quiet -h --help"
            ;;
        repair)
            options="$common"
            ;;
        options)
            local names="size block gap gap-enabled split-dir combine-dir flush verify format
                         move trash launch sounds speed uuencode"
            if [[ ${words[cword - 1]} == set ]]; then
                COMPREPLY=($(compgen -W "$names" -- "$cur"))
            elif [[ ${words[cword - 2]} == set ]]; then
                case $prev in
                    split-dir | combine-dir) _filedir -d ;;
                    speed) COMPREPLY=($(compgen -W "idle lowest low normal high highest
                                                    time-critical" -- "$cur")) ;;
                    uuencode) COMPREPLY=($(compgen -W "off volumes original" -- "$cur")) ;;
                    size | block | gap) ;;
                    *) COMPREPLY=($(compgen -W "on off" -- "$cur")) ;;
                esac
            elif [[ ${words[cword - 1]} == options ]]; then
                COMPREPLY=($(compgen -W "set reset -h --help" -- "$cur"))
            fi
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
        restore) _filedir qzc ;;
        recover) _filedir qzr ;;
        *) _filedir ;;
    esac
} &&
    complete -F _kelva_cli kelva-cli

# ex: filetype=sh
