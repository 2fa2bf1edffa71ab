/*
 * Edits INI-style profiles while keeping their raw lines as they were, so comments, blank lines
 * and unknown lines survive a rewrite. Each lookup reclassifies lines with Classify. Section and
 * key names match without regard to ASCII case, and the first match wins. Values pass through
 * ValueOf when read and Stored when written. In the Qt dialect these apply QSettings escaping;
 * otherwise they only strip matching quotes. Save publishes the serialized text through
 * WriteWholeFile and replaces only the file that InspectName saw.
 */
#include "formats/profile_file.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formats/output_file.h"
#include "formats/text_file.h"

namespace kelvane {

namespace {

namespace fs = std::filesystem;

// Parse drops a leading BOM and records that it was there, and Serialize writes it back.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Only ASCII letters fold, so the bytes of multi-byte UTF-8 never change.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

bool HasControl(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// Quotes are stripped only when both ends hold the same quote character. A lone '"' stays as it
// is, and so does "abc'.
std::string_view StripQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// A code point as UTF-8 (a lone surrogate as it stands; such values come only from hand edits).
void AppendUtf8(std::string& out, std::uint32_t code) {
  // QtUnescaped passes at most four hex digits or three octal digits, so no value exceeds 0xFFFF
  // and three bytes are enough.
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A value as QSettings writes it: see the header.
std::string QtEscaped(std::string_view value) {
  std::string out;
  // A leading '@' is doubled, e.g. "@x" becomes "@@x", and QtUnescaped strips "@@" back to "@x".
  if (value.starts_with('@')) out += '@';
  bool quote = false;
  bool escapeNextIfHex = false;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ';' || c == ',' || c == '=') quote = true;
    // "\x1" followed by "a" would read as "\x1a": a hex digit after a hex escape is escaped too.
    if (escapeNextIfHex && HexValue(c) >= 0) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
      continue;
    }
    escapeNextIfHex = false;
    switch (c) {
      // Hex digits include 0-7, so a digit after "\0" is escaped. Otherwise "\0" followed by "1"
      // would read back as the octal escape "\01".
      case '\0':
        out += "\\0";
        escapeNextIfHex = true;
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      case '"':
      case '\\':
        out += '\\';
        out += c;
        break;
      default:
        // The shortest hex form is used: 0x1B becomes "\x1b" and 0x05 becomes "\x5".
        if (byte < 0x20 || byte == 0x7F) {
          constexpr char kHex[] = "0123456789abcdef";
          out += "\\x";
          if (byte >= 16) out += kHex[byte >> 4];
          out += kHex[byte & 15];
          escapeNextIfHex = true;
        } else {
          out += c;
        }
    }
  }
  // Classify trims blanks around a value, and unquoted commas split a list when read. Quoting
  // keeps edge spaces and separators.
  if (quote || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) {
    out.insert(out.begin(), '"');
    out += '"';
  }
  return out;
}

// The value QSettings meant by what it wrote.
std::string QtUnescaped(std::string_view raw) {
  std::string out;
  bool quoted = false;
  std::size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i++];
    // Quotes only switch comma handling on and off; they never reach the value.
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (c == ',' && !quoted) {
      // A list, as QSettings reads it: its items keep no blanks around them.
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
      out += c;
      while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) ++i;
      continue;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash at the very end is dropped.
    if (i >= raw.size()) break;
    const char code = raw[i++];
    switch (code) {
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case '"':
      case '\'':
      case '?':
      case '\\':
      case ';':
      case ',':
      case '=':
        out += code;
        break;
      case 'x': {
        std::uint32_t value = 0;
        int digits = 0;
        // Up to four digits are read, e.g. "\x263a" gives U+263A as three UTF-8 bytes. "\x" with
        // no digits adds nothing.
        while (i < raw.size() && digits < 4 && HexValue(raw[i]) >= 0) {
          value = value * 16 + static_cast<std::uint32_t>(HexValue(raw[i++]));
          ++digits;
        }
        if (digits > 0) AppendUtf8(out, value);
        break;
      }
      default:
        // Up to three octal digits are read, e.g. "\101" gives 'A'.
        if (code >= '0' && code <= '7') {
          std::uint32_t value = static_cast<std::uint32_t>(code - '0');
          for (int digits = 1; digits < 3 && i < raw.size() && raw[i] >= '0' && raw[i] <= '7';
               ++digits) {
            value = value * 8 + static_cast<std::uint32_t>(raw[i++] - '0');
          }
          AppendUtf8(out, value);
        }
        // Any other escaped character is dropped, as QSettings drops it.
    }
  }
  // QSettings' own markers for values that are no plain text.
  if (out.starts_with("@@")) return out.substr(1);
  // "@ByteArray(" is 11 characters, so "@ByteArray(abc)" gives "abc".
  if (out.starts_with("@ByteArray(") && out.ends_with(')')) {
    return out.substr(11, out.size() - 12);
  }
  return out;
}

enum class LineKind { kBlank, kComment, kSection, kKey, kOther };

struct LineView {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section name or key, trimmed
  // Both views point into the classified line and are valid only while that string lives.
  std::string_view value;  // trimmed, quotes kept
};

// Only ';' starts a comment. A line such as "#a=b" classifies as a key.
LineView Classify(std::string_view line) {
  const std::string_view text = Trim(line);
  if (text.empty()) return {LineKind::kBlank, {}, {}};
  if (text.front() == ';') return {LineKind::kComment, {}, {}};
  if (text.front() == '[') {
    // A '[' line without ']' is not a header; it is not a key either, since keys never start
    // with '['. Text after the first ']' is ignored.
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return {LineKind::kOther, {}, {}};
    return {LineKind::kSection, Trim(text.substr(1, close - 1)), {}};
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return {LineKind::kOther, {}, {}};
  // The split is at the first '=', so "a = b=c" gives the key "a" and the value "b=c".
  return {LineKind::kKey, Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

std::string KeyLine(std::string_view key, std::string_view value) {
  std::string line;
  line.reserve(key.size() + 1 + value.size());
  line.append(key);
  line.push_back('=');
  line.append(value);
  return line;
}

std::string SectionLine(std::string_view section) {
  std::string line;
  line.reserve(section.size() + 2);
  line.push_back('[');
  line.append(section);
  line.push_back(']');
  return line;
}

}  // namespace

// Lines break at CRLF, LF or a lone CR. A final line break adds no empty line: "a\r\nb\n" gives
// "a" and "b". Empty text gives no lines.
ProfileFile ProfileFile::Parse(std::string_view text, ProfileDialect dialect) {
  ProfileFile file(dialect);
  if (text.starts_with(kBom)) {
    file.bom_ = true;
    text.remove_prefix(kBom.size());
  }
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      file.lines_.emplace_back(text);
      break;
    }
    file.lines_.emplace_back(text.substr(0, end));
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (crlf ? 2 : 1));
  }
  return file;
}

std::string ProfileFile::Serialize() const {
  // Every line, the last included, gets this one ending, so mixed endings in the input come out
  // uniform.
  const std::string_view lineEnd = dialect_ == ProfileDialect::kQt ? "\n" : "\r\n";
  std::size_t size = bom_ ? kBom.size() : 0;
  for (const std::string& line : lines_) size += line.size() + lineEnd.size();
  std::string text;
  text.reserve(size);
  if (bom_) text.append(kBom);
  for (const std::string& line : lines_) {
    text.append(line);
    text.append(lineEnd);
  }
  return text;
}

// A missing file counts as an empty profile of the given dialect. On any other failure `out` is
// left untouched.
ProfileError ProfileFile::Load(const fs::path& path, ProfileFile& out, ProfileDialect dialect,
                               std::size_t maxSize) {
  std::string text;
  switch (ReadTextFile(path, maxSize, text)) {
    case TextFileResult::kOk:
      out = Parse(text, dialect);
      return ProfileError::kNone;
    case TextFileResult::kMissing:
      out = ProfileFile(dialect);
      return ProfileError::kNone;
    case TextFileResult::kTooLarge:
      return ProfileError::kTooLarge;
    default:
      return ProfileError::kReadFailed;
  }
}

ProfileError ProfileFile::Save(const fs::path& path) const {
  // Links and other kinds of file are refused. Passing the key seen here makes the publish fail if
  // the file is swapped before the rename.
  const NameState state = InspectName(path.string());
  if (state.kind != NameState::Kind::kFree && state.kind != NameState::Kind::kRegular) {
    return ProfileError::kWriteFailed;
  }
  PublishRule rule;
  if (state.kind == NameState::Kind::kRegular) rule.replacing = state.key;
  return WriteWholeFile(path.string(), Serialize(), rule) == OutputResult::kOk
             ? ProfileError::kNone
             : ProfileError::kWriteFailed;
}

std::string ProfileFile::ValueOf(std::string_view raw) const {
  return dialect_ == ProfileDialect::kQt ? QtUnescaped(raw) : std::string(StripQuotes(raw));
}

std::string ProfileFile::Stored(std::string_view value) const {
  return dialect_ == ProfileDialect::kQt ? QtEscaped(value) : std::string(value);
}

// Only the first header with a matching name counts; any later header with the same name is never
// searched.
std::size_t ProfileFile::FindSection(std::string_view name) const {
  name = Trim(name);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const LineView line = Classify(lines_[i]);
    if (line.kind == LineKind::kSection && EqualsFolded(line.name, name)) return i;
  }
  return kNotFound;
}

// Returns the index of the next header, or lines_.size() when the section runs to the end.
std::size_t ProfileFile::SectionEnd(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && Classify(lines_[i]).kind != LineKind::kSection) ++i;
  return i;
}

std::size_t ProfileFile::FindKey(std::size_t header, std::string_view key) const {
  key = Trim(key);
  // An empty key is never found, even though a "=value" line classifies as a key.
  if (key.empty()) return kNotFound;
  for (std::size_t i = header + 1; i < lines_.size(); ++i) {
    const LineView line = Classify(lines_[i]);
    if (line.kind == LineKind::kSection) break;
    if (line.kind == LineKind::kKey && EqualsFolded(line.name, key)) return i;
  }
  return kNotFound;
}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
  const std::size_t header = FindSection(section);
  if (header == kNotFound) return std::string(fallback);
  const std::size_t line = FindKey(header, key);
  if (line == kNotFound) return std::string(fallback);
  return ValueOf(Classify(lines_[line]).value);
}

// Key lines come back rebuilt as trimmed "name=value" with raw values (no ValueOf). Other
// non-blank, non-comment lines come back trimmed; comments and blank lines are left out.
std::vector<std::string> ProfileFile::ReadSection(std::string_view section) const {
  std::vector<std::string> result;
  const std::size_t header = FindSection(section);
  if (header == kNotFound) return result;
  for (std::size_t i = header + 1; i < lines_.size(); ++i) {
    const LineView line = Classify(lines_[i]);
    if (line.kind == LineKind::kSection) break;
    if (line.kind == LineKind::kKey) {
      result.push_back(KeyLine(line.name, line.value));
    } else if (line.kind == LineKind::kOther) {
      result.emplace_back(Trim(lines_[i]));
    }
  }
  return result;
}

std::vector<std::pair<std::string, std::string>> ProfileFile::ReadKeys(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> keys;
  const std::size_t header = FindSection(section);
  if (header == kNotFound) return keys;
  // Of duplicate keys only the first is reported, the same one that FindKey returns.
  std::unordered_set<std::string> seen;  // folded
  for (std::size_t i = header + 1; i < lines_.size(); ++i) {
    const LineView line = Classify(lines_[i]);
    if (line.kind == LineKind::kSection) break;
    // A line without a key ("=value") is one ReadString cannot name.
    if (line.kind == LineKind::kKey && !line.name.empty() &&
        seen.insert(Folded(line.name)).second) {
      keys.emplace_back(line.name, ValueOf(line.value));
    }
  }
  return keys;
}

std::vector<std::string> ProfileFile::SectionNames() const {
  std::vector<std::string> names;
  std::set<std::string> seen;  // folded
  for (const std::string& text : lines_) {
    const LineView line = Classify(text);
    if (line.kind != LineKind::kSection) continue;
    if (seen.insert(Folded(line.name)).second) names.emplace_back(line.name);
  }
  return names;
}

bool ProfileFile::HasSection(std::string_view section) const {
  return FindSection(section) != kNotFound;
}

// These rules make a written line classify back as the same section and key. A ']' would end the
// header early, a leading '[' or ';' would make a header or a comment, and an '=' would split the
// key. The value may hold '='.
ProfileError ProfileFile::CheckEntry(std::string_view section, std::string_view key,
                                     std::string_view value) {
  if (section.empty() || HasControl(section) || section.find(']') != std::string_view::npos) {
    return ProfileError::kBadName;
  }
  if (key.empty() || HasControl(key) || key.front() == '[' || key.front() == ';' ||
      key.find('=') != std::string_view::npos) {
    return ProfileError::kBadName;
  }
  if (HasControl(value)) return ProfileError::kBadValue;
  return ProfileError::kNone;
}

ProfileError ProfileFile::WriteString(std::string_view section, std::string_view key,
                                      std::string_view given) {
  // Names are trimmed rather than refused: reading ignores those blanks anyway.
  section = Trim(section);
  key = Trim(key);
  // The check runs on the stored form, so in the Qt dialect control characters have already become
  // escapes and pass.
  const std::string stored = Stored(given);
  const std::string_view value = stored;
  if (const ProfileError error = CheckEntry(section, key, value); error != ProfileError::kNone) {
    return error;
  }

  const std::size_t header = FindSection(section);
  if (header == kNotFound) {
    // A new section goes at the end of the file with no blank line before it.
    lines_.push_back(SectionLine(section));
    lines_.push_back(KeyLine(key, value));
    return ProfileError::kNone;
  }
  const std::size_t existing = FindKey(header, key);
  if (existing != kNotFound) {
    // The existing spelling of the key is kept and only the value changes. Later duplicates stay
    // as they are.
    lines_[existing] = KeyLine(Classify(lines_[existing]).name, value);
    return ProfileError::kNone;
  }
  // After the section's last non-blank line, so a blank line separating it from the next
  // section stays where it is.
  std::size_t at = SectionEnd(header);
  while (at > header + 1 && Classify(lines_[at - 1]).kind == LineKind::kBlank) --at;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), KeyLine(key, value));
  return ProfileError::kNone;
}

ProfileError ProfileFile::WriteStrings(
    std::string_view section, const std::vector<std::pair<std::string, std::string>>& given) {
  section = Trim(section);
  // Every entry is checked before any line changes, so either all entries are written or none.
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(given.size());
  for (const auto& [key, value] : given) entries.emplace_back(key, Stored(value));
  for (const auto& [key, value] : entries) {
    if (const ProfileError error = CheckEntry(section, Trim(key), value);
        error != ProfileError::kNone) {
      return error;
    }
  }
  // An empty list creates no section.
  if (entries.empty()) return ProfileError::kNone;

  std::size_t header = FindSection(section);
  if (header == kNotFound) {
    lines_.push_back(SectionLine(section));
    header = lines_.size() - 1;
  }
  // Each key's line, by folded key: the first one in the section, or the one added here.
  std::unordered_map<std::string, std::size_t> existing;
  // After this loop `end` is the index just past the section's last line.
  std::size_t end = header + 1;
  for (; end < lines_.size(); ++end) {
    const LineView line = Classify(lines_[end]);
    if (line.kind == LineKind::kSection) break;
    if (line.kind == LineKind::kKey) existing.emplace(Folded(line.name), end);
  }
  std::unordered_map<std::string, std::size_t> added;  // folded key -> index in `lines`
  std::vector<std::string> lines;
  for (const auto& [rawKey, value] : entries) {
    const std::string_view key = Trim(rawKey);
    std::string folded = Folded(key);
    if (const auto found = existing.find(folded); found != existing.end()) {
      lines_[found->second] = KeyLine(Classify(lines_[found->second]).name, value);
    } else if (const auto again = added.find(folded); again != added.end()) {
      std::string& line = lines[again->second];
      // Folded-equal keys have the same length, so the first spelling is kept and only the value
      // is replaced: "Key=1" then "KEY=2" gives "Key=2".
      line = KeyLine(std::string_view(line).substr(0, key.size()), value);
    } else {
      added.emplace(std::move(folded), lines.size());
      lines.push_back(KeyLine(key, value));
    }
  }
  // After the section's last non-blank line, as WriteString adds a key.
  std::size_t at = end;
  while (at > header + 1 && Classify(lines_[at - 1]).kind == LineKind::kBlank) --at;
  // The existing indices are all key lines before `at`, and their updates are already done, so
  // this insert shifts none of them.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  return ProfileError::kNone;
}

bool ProfileFile::DeleteKey(std::string_view section, std::string_view key) {
  const std::size_t header = FindSection(section);
  if (header == kNotFound) return false;
  const std::size_t line = FindKey(header, key);
  if (line == kNotFound) return false;
  // Only the first matching line goes. A later duplicate key becomes the one that reads find, and
  // the section header stays even when it is left empty.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line));
  return true;
}

}  // namespace kelvane
