/*
 * Finds our action by its id element as plain text and edits only the byte range of the <action>
 * that holds it, so every other byte of the user's file stays as it was. FindOurAction gives that
 * range with its leading indentation and its closing line break, so that replacing or erasing it
 * leaves no stray blank line. Adding goes before the last </actions>.
 */
#include "shell/thunar_actions.h"

namespace kelvane {
namespace {

constexpr std::string_view kOpenAction = "<action>";
constexpr std::string_view kCloseAction = "</action>";
constexpr std::string_view kCloseActions = "</actions>";

// The whole element is matched, not the bare id: ThunarActionXml escapes '<' in names and
// commands, so a field that mentions the id cannot match.
std::string IdElement() { return "<unique-id>" + std::string(kThunarActionId) + "</unique-id>"; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where the line holding `at` begins, when only blanks stand before `at` on it; else `at`.
std::size_t LineStartIfBlank(std::string_view text, std::size_t at) {
  // For "\n\t<action>" with at = 2, start steps back to 1, and text[0] is '\n', so 1 comes back;
  // for "x <action>" the 'x' makes it return at itself.
  std::size_t start = at;
  while (start > 0 && IsBlank(text[start - 1])) --start;
  return start == 0 || text[start - 1] == '\n' ? start : at;
}

struct Range {
  std::size_t begin;
  std::size_t end;
};

// Our <action> element with its indentation and line break, when the document has one.
std::optional<Range> FindOurAction(std::string_view document) {
  const std::size_t id = document.find(IdElement());
  if (id == std::string_view::npos) return std::nullopt;
  // The nearest opening tag before the id is the one that would hold it.
  const std::size_t open = document.rfind(kOpenAction, id);
  const std::size_t close = document.find(kCloseAction, id);
  if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
  // Actions do not nest: an action that closes between the opening and the id is another's.
  const std::size_t between = document.find(kCloseAction, open);
  // When the first </action> after that opening comes before the id, the opening belongs to
  // another action and the id lies outside every action.
  if (between < id) return std::nullopt;
  Range range{LineStartIfBlank(document, open), close + kCloseAction.size()};
  // The line break after </action> goes with the range, so erasing leaves no empty line.
  if (range.end < document.size() && document[range.end] == '\n') ++range.end;
  return range;
}

}  // namespace

std::string XmlEscaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string ThunarActionXml(const ThunarAction& action) {
  // Every kind of file, and folders: Send To takes whatever is selected.
  return "<action>\n"
         "\t<icon>" +
         XmlEscaped(action.icon) +
         "</icon>\n"
         "\t<name>" +
         XmlEscaped(action.name) +
         "</name>\n"
         "\t" +
         IdElement() +
         "\n"
         "\t<command>" +
         XmlEscaped(action.command) +
         "</command>\n"
         "\t<description>" +
         XmlEscaped(action.description) +
         "</description>\n"
         "\t<patterns>*</patterns>\n"
         "\t<directories/>\n"
         "\t<audio-files/>\n"
         "\t<image-files/>\n"
         "\t<other-files/>\n"
         "\t<text-files/>\n"
         "\t<video-files/>\n"
         "</action>\n";
}

bool HasThunarAction(std::string_view document) { return FindOurAction(document).has_value(); }

std::optional<std::string> WithThunarAction(std::string_view document, const ThunarAction& action) {
  const std::string element = ThunarActionXml(action);
  // A document of blanks and line breaks only is replaced whole.
  if (document.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n" + element + "</actions>\n";
  }
  std::string edited(document);
  if (const auto ours = FindOurAction(document)) {
    edited.replace(ours->begin, ours->end - ours->begin, element);
    return edited;
  }
  // The last </actions> is taken as the root's closing tag.
  const std::size_t close = document.rfind(kCloseActions);
  if (close == std::string_view::npos) return std::nullopt;
  const std::size_t at = LineStartIfBlank(document, close);
  // For "<actions></actions>", close and at are 9 and text[8] is '>', so "\n" goes first and the
  // element starts its own line; a </actions> alone on its line gets the element at that line's
  // start.
  edited.insert(at, at == close && at > 0 && document[at - 1] != '\n' ? "\n" + element : element);
  return edited;
}

// No change gives nothing, so callers can tell that there was nothing to remove.
std::optional<std::string> WithoutThunarAction(std::string_view document) {
  const auto ours = FindOurAction(document);
  if (!ours) return std::nullopt;
  std::string edited(document);
  edited.erase(ours->begin, ours->end - ours->begin);
  return edited;
}

}  // namespace kelvane
