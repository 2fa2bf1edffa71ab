#pragma once
// How volume files are named. All volumes of a set share their name without extension; a reader
// finds the other volumes by listing the files of that base name.

#include <string>
#include <string_view>

namespace kelvane {

// The kinds of volume set a split writes; the values are those of the run's operation type.
enum class SplitType { Solid = 1, Separate = 2, Binary = 3, Recovery = 4 };

// An 8.3-style name: blanks removed, the text before the first dot cut to 8 characters, the text
// from the last dot cut to 4 (the dot and three). A name starting with a dot is its own base.
// "My Long File.text" gives "MyLongFi.tex"; "archive.tar.gz" gives "archive.gz". Characters are
// counted as UTF-8 code points, so a cut never splits one.
std::string ShortDosName(std::string_view name);

// The name part of a path: what follows its last folder separator.
std::string_view NamePart(std::string_view path);

// The folder part of a path, with its trailing separator: what precedes the name part.
std::string_view FolderPart(std::string_view path);

// Replaces the extension of the path's name part (from its last dot on) by `extension`, which
// includes its dot; appends it when the name has no dot.
std::string ReplaceExtension(std::string_view path, std::string_view extension);

// ".001" … ".099", ".100" … ".999", ".1000": at least three digits.
std::string BinaryVolumeExtension(int volumeNumber);

// The file name of volume `volumeNumber` (from 1). `destinationPath` ends in a folder separator.
// `name` is the set name (solid and recovery sets), the source file's name without folder
// (separate splits), or for a binary split the short name that is its set name and the batch
// file's target name: the short form is taken once, where that name is made, so the volumes
// are named exactly as the batch file copies them (".bashrc" gives ".bashrc.bas" and volumes
// ".bashrc.001", never ".bashrc..001").
std::string VolumeFileName(SplitType type, std::string_view destinationPath, std::string_view name,
                           int volumeNumber);

// A set's parity files share its volumes' name without extension: NAME.kvpar1, NAME.kvpar2 ...
inline constexpr std::string_view kParityExtension = ".kvpar";

// What runs a self-joining set's first volume, told by the stub's own first bytes (not by the
// system that splits): an ELF program (Linux), or a Windows one.
enum class StubFormat { Windows, Elf };
StubFormat StubFormatOf(std::string_view firstBytes);

// The first volume of a self-joining set is a program: NAME.exe for Windows, NAME.run for an ELF
// stub. Either way it keeps the set's base name, so the search from any volume finds it.
std::string SelfJoiningFileName(std::string_view volumeFileName,
                                StubFormat format = StubFormat::Windows);
std::string_view SelfJoiningExtension(StubFormat format);

}  // namespace kelvane
