#!/bin/sh
# Writes a help2man include file whose COMMANDS section holds each kelva-cli command's own --help,
# so the manual page documents every option and not only the list of commands.
#   scripts/man-commands.sh PATH/TO/kelva-cli OUTPUT
set -eu
program=$1
output=$2

# The commands are the lines of the "Subcommands:" block of the program's own help.
commands=$("$program" --help | awk '/^Subcommands:/ { inside = 1; next } inside && /^  [a-z]/ { print $1; next } inside { exit }')

# roff: a backslash is written \e, and a line must not start with a dot or an apostrophe.
escape() { sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"; }

{
  echo "[COMMANDS]"
  for command in $commands; do
    echo ".SS $command"
    echo ".nf"
    "$program" "$command" --help | escape
    echo ".fi"
  done
} >"$output.tmp"
mv "$output.tmp" "$output"
