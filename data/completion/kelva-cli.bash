# bash completion for kelva-cli: the command names, then file names.
_kelva_cli() {
  local current=${COMP_WORDS[COMP_CWORD]}
  if [[ $COMP_CWORD -eq 1 ]]; then
    mapfile -t COMPREPLY < <(compgen -W 'split combine restore recover list options test --help --version' -- "$current")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$current")
  fi
}
complete -o filenames -F _kelva_cli kelva-cli
