// kelva: the windowed splitter.

#include "ui/program_entry.h"

int main(int argc, char** argv) { return kelvane::KelvaMain(argc, argv); }
