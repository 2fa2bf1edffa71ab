/*
 * Builds the POSIX shell script that rebuilds a split file from its numbered slices.
 * CombineScriptText refuses unsafe input with an empty text, quotes every name through
 * ShellSingleQuoted and assembles the script line by line. The script checks that each slice
 * exists, refuses a target that already exists, concatenates the slices into a temporary file,
 * compares its byte count with the size, then links the temporary file to the target name.
 */
#include "formats/combine_script.h"

#include <algorithm>

#include "formats/combine_batch.h"
#include "formats/product_version.h"
#include "formats/volume_names.h"

namespace kelvane {

std::string CombineScriptFileName(const std::string& targetName) {
  return ReplaceExtension(targetName, ".sh");
}

std::string ShellSingleQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // A quote cannot stand inside single quotes, so this closes the word, adds an escaped quote
      // and reopens it: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string CombineScriptText(const CombineScript& script) {
  const std::string& name = script.originalName;
  // The slice base must equal its BatchSafeName form, so it holds only safe characters; the
  // original name only has to be a plain name, since it is always quoted.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string::npos ||
      script.sliceBase.empty() || BatchSafeName(script.sliceBase) != script.sliceBase ||
      script.volumeCount < 1 || script.fileSize < 0) {
    return {};
  }
  // The ".x" is the extension ReplaceExtension replaces, so the script's name is built from the
  // whole slice base.
  const std::string self = CombineScriptFileName(script.sliceBase + ".x");
  std::string slices;
  for (int volume = 1; volume <= script.volumeCount; ++volume) {
    slices += " " + ShellSingleQuoted(script.sliceBase + BinaryVolumeExtension(volume));
  }
  const std::string size = std::to_string(script.fileSize);

  std::string text;
  const auto line = [&text](std::string_view content) {
    text += content;
    text += '\n';
  };
  line("#!/bin/sh");
  line("# Rebuilds a file from the slices of a binary split made by Kelvane " +
       std::string(kProductVersion) + ", into the current folder.");
  line("# Usage: sh " + self + " [FOLDER]   (FOLDER holds the slices; default: the current one)");
  line("set -u");
  line("target=" + ShellSingleQuoted(name));
  line("size=" + size);
  line("from=${1:-.}");
  line("case $from in");
  line("-h | --help | '-?' | '/?')");
  line("  echo 'Usage: sh " + self + " [FOLDER]: rebuilds the file into the current folder'");
  line("  exit 0 ;;");
  // A folder starting with '-' gets "./" in front, so that cd and cat cannot read it as an option.
  line("-*) from=./$from ;;");
  line("esac");
  line("for slice in" + slices + "; do");
  line("  if [ ! -f \"$from/$slice\" ]; then");
  line("    printf '%s: %s is missing\\n' " + ShellSingleQuoted(self) + " \"$from/$slice\" >&2");
  line("    exit 1");
  line("  fi");
  line("done");
  // The -L test also catches a dangling symbolic link, which -e misses.
  line("if [ -e \"$target\" ] || [ -L \"$target\" ]; then");
  line("  printf '%s: %s already exists; nothing was replaced\\n' " + ShellSingleQuoted(self) +
       " \"$target\" >&2");
  line("  exit 1");
  line("fi");
  line("temp=$(mktemp ./.kelva-XXXXXXXXXX) || exit 1");
  // After ln succeeds the name is a second link to the same file, so removing the temporary name
  // on exit keeps the rebuilt file.
  line("trap 'rm -f \"$temp\"' EXIT");
  line("trap 'rm -f \"$temp\"; exit 1' HUP INT TERM");
  line("(cd \"$from\" && cat" + slices + ") >\"$temp\" || exit 1");
  line("have=$(wc -c <\"$temp\" | tr -d ' ')");
  line("if [ \"$have\" != \"$size\" ]; then");
  line("  printf '%s: the slices hold %s bytes, not %s\\n' " + ShellSingleQuoted(self) +
       " \"$have\" \"$size\" >&2");
  line("  exit 1");
  line("fi");
  line("# The rebuilt file gets the permissions a new file gets here (mktemp made it private).");
  // With umask 022 this gives 0666 & ~0022 = 0644.
  line("chmod \"$(printf '%o' $((0666 & ~0$(umask))))\" \"$temp\" || exit 1");
  line("# A link never replaces a file that appeared meanwhile.");
  line("ln \"$temp\" \"./$target\" || exit 1");
  line("printf 'rebuilt %s (%s bytes) from " + std::to_string(script.volumeCount) +
       " slice(s)\\n' \"$target\" \"$size\"");
  return text;
}

}  // namespace kelvane
