#pragma once
// Thunar's custom actions (its uca.xml), edited as text: one action of ours, known by its
// unique id, added, replaced or taken out, every other byte of the user's file as it was.

#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

inline constexpr std::string_view kThunarActionId = "kelvane-send-to";

struct ThunarAction {
  std::string name;         // the menu item
  std::string command;      // as Thunar reads it: %F stands for the selected files
  std::string description;  // the status line
  std::string icon;
};

// Text with the five characters XML gives a meaning escaped.
std::string XmlEscaped(std::string_view text);

// The <action> element, one line per field, ending in a line break.
std::string ThunarActionXml(const ThunarAction& action);

// `document` with our action in it: replacing the one there, else added before </actions>. An
// empty document becomes one holding only our action. Nothing when the text is not an actions
// document we can edit (no </actions>), which is then left alone.
std::optional<std::string> WithThunarAction(std::string_view document, const ThunarAction& action);

// `document` without our action; nothing when it holds none.
std::optional<std::string> WithoutThunarAction(std::string_view document);

// Whether the document holds our action.
bool HasThunarAction(std::string_view document);

}  // namespace kelvane
