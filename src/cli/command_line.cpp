/*
 * Builds the kelva-cli command grammar with CLI11 and turns an argument list into a CommandLine, a
 * help or version text, or an error message. Parser's constructor adds one subcommand per command;
 * Builder binds the options that several commands share to the fields of a single CommandLine.
 * Parse runs CLI11 and records the chosen command and action. It then appends the names that
 * follow "--" and applies the rules that link options to each other. Explain rewrites CLI11's
 * errors, adding a "did you mean" hint from NearestName, which uses edit distance or a unique
 * prefix. Every public call builds a fresh Parser, so no state carries from one call to the next.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <sstream>
#include <system_error>

#include "formats/product_version.h"

namespace kelvane::cli {
namespace {

// Used in the help, the version line and every "Try ... --help" hint.
constexpr const char kProgram[] = "kelva-cli";

// Usage first, then what the command does: the order help2man and users of GNU tools expect.
class UsageFirst final : public CLI::Formatter {
 public:
  // In Sub mode, where a subcommand is printed inside another help, CLI11's expanded form is kept.
  // Otherwise the order is usage, description, positionals, option groups, subcommands, a blank
  // line and the footer.
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    std::ostringstream out;
    out << make_usage(app, name);
    out << make_description(app);
    out << make_positionals(app);
    out << make_groups(app, mode);
    out << make_subcommands(app, mode);
    out << '\n' << make_footer(app);
    return out.str();
  }

  // "-d, --dest", as GNU tools and help2man write them.
  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    // CLI11 joins the names with a bare comma. The loop inserts a space after each comma, and at
    // += 2 steps past the comma and the new space: "-d,--dest" becomes "-d, --dest".
    std::string name = CLI::Formatter::make_option_name(option, positional);
    for (std::size_t at = 0; (at = name.find(',', at)) != std::string::npos; at += 2) {
      name.insert(at + 1, 1, ' ');
    }
    return name;
  }
};

const char kFooter[] =
    "Run 'kelva-cli COMMAND --help' for the options of a command.\n"
    "Options not given come from the stored options (see 'kelva-cli options').\n"
    "Exit status: 0 done, 1 failed or cancelled, 2 bad command line, 3 damaged or missing and not "
    "repaired.";

// What every command that writes files adds to its help.
const char kRunFooter[] =
    "Existing files that this run did not write are replaced only after a question at a terminal;\n"
    "without a terminal they are kept (and the run fails) unless --force or --yes is given.\n"
    "Options not given come from the stored options (see 'kelva-cli options').\n"
    "Exit status: 0 done, 1 failed or cancelled, 2 bad command line, 3 damaged or missing and not "
    "repaired.";

// Each helper binds options by reference to fields of the one shared line. Whichever command the
// user picks fills the same fields, and the code after parsing reads them without caring which
// command set them.
struct Builder {
  CommandLine& line;

  // The subcommand takes the parent's formatter, so its help uses the same UsageFirst layout.
  CLI::App* Command(CLI::App& app, const char* name, const char* about) const {
    CLI::App* command = app.add_subcommand(name, about);
    command->formatter(app.get_formatter());
    return command;
  }

  void Common(CLI::App* command) const {
    command->add_flag("-y,--yes", line.yes,
                      "answer Yes/OK to every question (never to a patch outside the destination)");
    command->add_flag("--force", line.force, "replace existing files without asking");
    command->add_flag("-q,--quiet", line.quiet,
                      "no progress line and no notices (errors and damage are still reported)");
  }

  void Destination(CLI::App* command, const char* what) const {
    command->add_option("-d,--dest", line.destination, what)->type_name("FOLDER");
  }

  // Each on/off pair is two separate flags; Contradiction refuses a command line that gives both.
  void DiskWrites(CLI::App* command) const {
    command->add_flag("--flush", line.flush, "flush each block to the disk");
    command->add_flag("--no-flush", line.noFlush, "do not flush, whatever the stored options say");
    command->add_flag("--verify", line.verify, "read each block back and compare");
    command->add_flag("--no-verify", line.noVerify,
                      "do not read back, whatever the stored options say");
  }

  // --gap and --no-gap form a pair too; Contradiction tells --gap was given because the gap holds
  // a value.
  void Sizes(CLI::App* command) const {
    command
        ->add_option(
            "-s,--size", line.size,
            "maximum volume size: a size (64K, 1.5G, 100000; K, M, G, T are units of 1024) or a "
            "medium: floppy, mail, cd, fat32, dvd, bd ... (default: the stored size)")
        ->type_name("SIZE");
    command->add_option("--block", line.block, "bytes per read and write, e.g. 64K")
        ->type_name("SIZE");
    command->add_option("--gap", line.gap, "room left free on each removable disk")
        ->type_name("SIZE");
    command->add_flag("--no-gap", line.noGap, "leave no room free on removable disks");
  }
};

// An option given together with its --no- form: which one the user means is anybody's guess.
std::string Contradiction(const CommandLine& line) {
  // For uuencode and gap the "on" side is whether the option received a value, since these take an
  // argument rather than being flags.
  const struct {
    bool on;
    bool off;
    const char* name;
  } pairs[] = {
      {line.flush, line.noFlush, "flush"},
      {line.verify, line.noVerify, "verify"},
      {line.format, line.noFormat, "format"},
      {line.move, line.noMove, "move"},
      {line.uuencode.has_value(), line.noUuencode, "uuencode"},
      {line.gap.has_value(), line.noGap, "gap"},
  };
  // Pairs are checked in table order and the first clash is reported: --verify --no-verify --flush
  // --no-flush names flush.
  for (const auto& pair : pairs) {
    if (pair.on && pair.off) {
      return std::string("--") + pair.name + " and --no-" + pair.name + " contradict each other";
    }
  }
  return {};
}

// Gives the names with their dashes, as a user types them, so Explain can compare raw arguments
// with them.
std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// The empty filter asks for every subcommand defined, not only the one given.
std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
  return names;
}

// Levenshtein distance kept in one row. diagonal holds the previous row's value at j-1 before it
// is overwritten: "splt" against "split" gives 1, one letter missing.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The hint after a refused command line: a near name, then where the help is.
std::string Hint(const std::string& typed, const std::vector<std::string>& known,
                 const std::string& helpOf) {
  // For example, typed "lsit" with the command names gives "; did you mean 'list'?" followed by
  // the help pointer.
  std::string hint;
  if (const std::string near = NearestName(typed, known); !near.empty()) {
    hint = "; did you mean '" + near + "'?";
  }
  return hint + "\nTry '" + helpOf + " --help'.";
}

// The options hold references into this object's line, so a Parser is used where it was built and
// never copied. The public functions each make a new one.
struct Parser {
  CLI::App app{"", kProgram};
  CommandLine line;

  Parser() {
    app.formatter(std::make_shared<UsageFirst>());
    app.description(
        "Splits files into volumes of a chosen size and rebuilds them: the Kelvane splitter from a "
        "terminal.");
    app.footer(kFooter);
    app.set_version_flag("--version", std::string(kProgram) + " " + std::string(kProductVersion),
                         "print the version and exit");
    app.set_help_flag("-h,--help", "print this help and exit");
    // Exactly one command is required. With none, parsing fails and Explain reports "no command
    // given" or an unknown command.
    app.require_subcommand(1);
    const Builder add{line};

    CLI::App* split = add.Command(app, "split", "cut files into volumes");
    split->add_option("-t,--type", line.type, "kind of split: solid (default), separate, binary")
        ->type_name("TYPE")
        ->check(CLI::IsMember({"solid", "separate", "binary"}));
    add.Sizes(split);
    split->add_option("-n,--name", line.name, "set name (default: the file's or the folder's name)")
        ->type_name("SET");
    add.Destination(split, "folder for the volumes (default: the stored split folder)");
    split->add_flag("--self-joining", line.selfJoining, "make the first volume a program");
    split->add_option("--stub", line.stub, "self-joining stub to use")->type_name("FILE");
    split
        ->add_option("--stub-for", line.stubFor,
                     "self-joining for linux (first volume NAME.run) or windows (NAME.exe), "
                     "with the stub shipped for it")
        ->type_name("SYSTEM")
        ->check(CLI::IsMember({"linux", "windows"}));
    split->add_option("--uuencode", line.uuencode, "uuencode the volumes or the original file")
        ->type_name("WHAT")
        ->check(CLI::IsMember({"volumes", "original"}));
    split
        ->add_option("--parity", line.parity,
                     "add parity files: any N lost or damaged volumes of a set can be rebuilt "
                     "(N, or P% of the volumes, rounded up)")
        ->type_name("N|P%");
    split->add_flag("--no-uuencode", line.noUuencode,
                    "write plain volumes, whatever the stored options say");
    add.DiskWrites(split);
    split->add_flag("--format", line.format,
                    "offer to format each removable disk first (through udisks2; fixed drives "
                    "never)");
    split->add_flag("--no-format", line.noFormat,
                    "offer no formatting, whatever the stored options say");
    split->add_flag("--move", line.move, "delete the sources afterwards (asks first)");
    split->add_flag("--trash", line.trash, "like --move, but deleted files go to the Trash");
    split->add_flag("--no-move", line.noMove, "keep the sources, whatever the stored options say");
    add.Common(split);
    split
        ->add_option("--stdin-name", line.stdinName,
                     "the file's name in the set when the source is - (standard input)")
        ->type_name("NAME");
    split->add_option("SOURCE", line.names, "files to split (wildcards allowed; - reads stdin)")
        ->type_name("");
    split->footer(kRunFooter);

    CLI::App* combine = add.Command(app, "combine", "rebuild the files of the sets of volumes");
    add.Destination(combine, "folder for the rebuilt files (default: the stored combine folder)");
    combine->add_flag("--launch", line.launch, "open the rebuilt files afterwards");
    combine
        ->add_option("--patch", line.patches,
                     "let recovery volumes patch FILE outside the destination folder (--yes "
                     "alone never allows that)")
        ->type_name("FILE")
        ->allow_extra_args(false);
    combine->add_flag("--stdout", line.toStdout,
                      "write the one file of a set to standard output, every piece checked");
    add.DiskWrites(combine);
    add.Common(combine);
    combine->add_option("VOLUME", line.names, "any volume of each set")->type_name("");
    combine->footer(kRunFooter);

    CLI::App* restore =
        add.Command(app, "restore", "rebuild the files listed in a set catalog (.qzc)");
    add.Destination(restore, "folder for the rebuilt files (default: the stored combine folder)");
    restore
        ->add_option("--item", line.items,
                     "restore only item N of the catalog (repeatable; 'kelva-cli list "
                     "CATALOG' shows the numbers)")
        ->type_name("N")
        ->allow_extra_args(false)
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
              // The value must be whole decimal digits and at least 1. "3x" fails the end check,
              // "0" and "-2" fail the lower bound, "+3" is not read by from_chars at all, and a
              // number too large for int gives an error code.
              int number = 0;
              const auto [end, error] =
                  std::from_chars(value.data(), value.data() + value.size(), number);
              if (error != std::errc() || end != value.data() + value.size() || number < 1) {
                return "needs a positive number, not '" + value + "'";
              }
              return {};
            },
            "N"));
    restore->add_flag("--launch", line.launch, "open the rebuilt files afterwards");
    add.DiskWrites(restore);
    add.Common(restore);
    restore->add_option("CATALOG", line.names, "the set catalog")->type_name("");
    restore->footer(kRunFooter);

    CLI::App* recover = add.Command(
        app, "recover", "make recovery volumes from a recovery record (.qzr) and the intact file");
    add.Destination(recover, "folder for the recovery volumes (default: the stored split folder)");
    recover->add_option("--original", line.original, "the intact file the record was made for")
        ->type_name("FILE");
    add.Sizes(recover);
    add.DiskWrites(recover);
    add.Common(recover);
    recover->add_option("RECORD", line.names, "the recovery record")->type_name("");
    recover->footer(kRunFooter);

    CLI::App* list = add.Command(
        app, "list", "show what a set or a catalog holds, with every piece's CRC checked");
    list->add_flag("--json", line.json, "print the listing as JSON");
    list->add_option("VOLUME", line.names, "any volume of each set, or a set catalog (.qzc)")
        ->type_name("");
    list->footer("Exit status: 0 all checks passed, 1 a name is no volume, 3 damage found.");

    CLI::App* repair = add.Command(
        app, "repair", "rebuild lost or damaged volumes of a set from its parity files");
    // repair declares its own --yes, --force and --quiet, with help that fits repairing, instead
    // of using Common. It takes no --dest or disk-write options.
    repair->add_flag("-y,--yes", line.yes, "answer yes: replace damaged volumes");
    repair->add_flag("--force", line.force, "replace damaged volumes without asking");
    repair->add_flag("-q,--quiet", line.quiet, "print only what was rebuilt and what went wrong");
    repair->add_option("VOLUME", line.names, "any volume or parity file of each set")
        ->type_name("");
    repair->footer(
        "Lost volumes are rebuilt under their own names; a damaged volume is replaced only after "
        "a question at a terminal, or with --force or --yes.\n"
        "Exit status: 0 all rebuilt (or nothing to do), 1 no parity or failed, 2 bad command "
        "line, 3 damaged or missing and not repaired.");

    CLI::App* test = add.Command(app, "test", "check sets: one line per file");
    test->add_flag("--json", line.json, "print the result as JSON");
    test->add_flag("-q,--quiet", line.quiet, "print only the files that are damaged or missing");
    test->add_option("VOLUME", line.names, "any volume of each set")->type_name("");
    test->footer("Exit status: 0 all checks passed, 1 a name is no volume, 3 damage found.");

    CLI::App* options = add.Command(app, "options", "show or change the stored options");
    // options alone shows the stored options; set or reset may follow, but never both.
    options->require_subcommand(0, 1);
    CLI::App* set = add.Command(*options, "set", "change one stored option");
    set->add_option("NAME", line.optionName, "the option, as 'kelva-cli options' names it")
        ->type_name("")
        ->required();
    set->add_option("VALUE", line.optionValue, "its new value")->type_name("")->required();
    add.Command(*options, "reset", "put every stored option back to its default");
    options->footer(
        "Sizes take a size (64K, 1.5G, 100000) or, for size, a medium (floppy, cd, dvd ...); flags "
        "take on/off; folders take a path.");
  }

  ParseResult Parse(const std::vector<std::string>& arguments) {
    ParseResult result;
    // Everything after "--" is a name, whatever it looks like.
    const auto end = std::find(arguments.begin(), arguments.end(), "--");
    // CLI11 reads arguments from the back.
    std::vector<std::string> reversed(std::make_reverse_iterator(end), arguments.rend());
    // Help and version requests become output, and any other parse failure becomes error. Whatever
    // CLI11 filled in before failing is still read below.
    try {
      app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
      result.output = app.help();
    } catch (const CLI::CallForAllHelp&) {
      result.output = app.help("", CLI::AppFormatMode::All);
    } catch (const CLI::CallForVersion&) {
      result.output = app.version() + "\n";
    } catch (const CLI::ParseError& error) {
      result.error = Explain(error, arguments);
    }
    // The chosen command is read even after an error. line.action is the second level, set or
    // reset under options.
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    if (!chosen.empty()) {
      line.command = chosen.front()->get_name();
      const std::vector<CLI::App*> action = chosen.front()->get_subcommands();
      if (!action.empty()) line.action = action.front()->get_name();
    }
    // end + 1 leaves out the "--" itself, and these names come after any names parsed before it.
    if (end != arguments.end()) line.names.insert(line.names.end(), end + 1, arguments.end());
    // These rules run before the checks below, so --trash with --no-move counts as a move clash.
    if (line.trash) line.move = true;           // the Trash is a way of deleting
    if (line.stubFor) line.selfJoining = true;  // a stub is chosen for a self-joining set
    // Each check runs only while no error is set, so the first problem found is the one reported.
    if (result.error.empty() && line.stubFor && line.stub) {
      result.error = "--stub and --stub-for both choose the stub: give one";
    }
    if (result.error.empty()) result.error = Contradiction(line);
    if (result.error.empty() && line.destination == "-") {
      // A folder named "-" is never what was meant.
      result.error = "-d - is no folder; combine --stdout writes a set's file to standard output";
    }
    // The line is returned even with help text or an error; Main looks at output first, then
    // error, and only then at the line.
    result.line = line;
    return result;
  }

  // The arguments are a copy, so dropping everything from "--" onward leaves the caller's list
  // alone. It also keeps plain names from being taken for options.
  std::string Explain(const CLI::ParseError& error, std::vector<std::string> arguments) {
    arguments.erase(std::find(arguments.begin(), arguments.end(), "--"), arguments.end());
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const CLI::App* command = chosen.empty() ? nullptr : chosen.front();
    const std::string helpOf = command == nullptr
                                   ? std::string(kProgram)
                                   : std::string(kProgram) + " " + command->get_name();
    // With no command chosen, the first argument without a dash is taken as a mistyped command:
    // "splt" gives "unknown command 'splt'; did you mean 'split'?". Options alone give "no command
    // given".
    if (command == nullptr) {
      const auto first = std::find_if(arguments.begin(), arguments.end(),
                                      [](const std::string& a) { return !a.starts_with('-'); });
      if (first != arguments.end()) {
        return "unknown command '" + *first + "'" + Hint(*first, CommandNames(app), helpOf);
      }
      return "no command given\nTry 'kelva-cli --help'.";
    }
    // For an extra argument, the first dash argument that the command does not know is named, with
    // any "=value" removed. "-" (standard input) and clusters of short flags such as "-yq" are
    // passed over. If nothing is found, CLI11's own text is used.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
      // The first argument that is no option of the command, or a name too many.
      const std::vector<std::string> known = OptionNames(*command);
      for (const std::string& argument : arguments) {
        if (!argument.starts_with('-') || argument == "-" || argument == "--") continue;
        const std::string name = argument.substr(0, argument.find('='));
        if (std::find(known.begin(), known.end(), name) != known.end()) continue;
        if (!name.starts_with("--") && name.size() > 2) continue;  // combined short options
        return "unknown option '" + name + "'" + Hint(name, known, helpOf);
      }
    }
    // Lowercases the first letter only when the second letter is lowercase, so the text reads on
    // after the message prefix while a leading capitalised abbreviation stays as it is.
    std::string text = error.what();
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) != 0 &&
        std::islower(static_cast<unsigned char>(text[1])) != 0) {
      text.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
    }
    return text + "\nTry '" + helpOf + " --help'.";
  }
};

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& arguments) {
  Parser parser;
  return parser.Parse(arguments);
}

// Main prints this to standard error when kelva-cli gets no arguments.
std::string UsageText() {
  Parser parser;
  return parser.app.help();
}

// A name counts only when its distance from typed is under 3 and under half its length, with 2 as
// the least bound: "list" accepts distance 1, "combine" accepts 2. On a tie the earlier name wins,
// because the comparison is strict. If no name is close, a typed start of at least 3 letters that
// begins exactly one name returns that name. "comb" is 3 edits from "combine" but is its only
// prefix, so it gives "combine"; two letters never match as a prefix.
std::string NearestName(const std::string& typed, const std::vector<std::string>& known) {
  std::string best;
  std::size_t bestDistance = 3;  // more letters off than this is no likely typo
  int prefixes = 0;
  std::string prefixOf;
  for (const std::string& name : known) {
    if (typed.size() >= 3 && name.starts_with(typed)) {
      ++prefixes;
      prefixOf = name;
    }
    const std::size_t distance = Distance(typed, name);
    if (distance < bestDistance && distance < std::max<std::size_t>(2, name.size() / 2)) {
      best = name;
      bestDistance = distance;
    }
  }
  if (best.empty() && prefixes == 1) return prefixOf;
  return best;
}

}  // namespace kelvane::cli
