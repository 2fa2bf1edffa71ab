#pragma once
// Where the programs find the files shipped with them: the self-joining stubs and the manual.
// In a build tree they lie beside the programs (bin/qzstub.bin, bin/help); an installed tree keeps
// them in its own folders, found from the program's folder (bin) by the relative paths the build
// was configured with: by default ../libexec/kelvane for the stubs (programs for this machine's
// architecture, never run by us but copied into sets) and ../share/kelvane for the manual.

#include <string>
#include <string_view>

namespace kelvane {

enum class ShippedKind {
  Stub,  // qzstub.bin and the Windows stubs
  Data,  // the manual
};

// The installed folder of a kind, relative to the programs' folder ("../libexec/kelvane").
std::string_view InstalledFolder(ShippedKind kind);

// The path of a shipped file or folder `name` for the program in `programFolder` (with or without a
// trailing '/'): beside the program when it is there, else in the installed folder of its kind
// when it is there, else the path beside the program, the place to name when it is missing.
std::string ShippedFilePath(std::string_view programFolder, ShippedKind kind,
                            std::string_view name);

}  // namespace kelvane
