#include "shell/message_texts.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kelvane {
namespace {

struct NumberedText {
  int id;
  std::string_view text;
};

// Sorted by number.
constexpr std::array kTexts = {
    NumberedText{500,
                 "Self-installation has failed with the following message: %s \nThe program "
                 "may not function properly."},
    NumberedText{517,
                 "This recovery header will correct transfer errors for '%s' file.\nFirst of "
                 "all, you should specify the original source file.\nPress 'OK' to proceed, "
                 "'Cancel' - to skip recovery."},
    NumberedText{518, "Recovery terminated: names doesn't match."},
    NumberedText{519, "Recovery terminated by user"},
    NumberedText{520, "Recovery terminated: failed to create recovery data."},
    NumberedText{521, "Mixing file types (split/combine) is not allowed, command ignored."},
    NumberedText{532, "Error"},
    NumberedText{533, "Message"},
    NumberedText{534, "Action request"},
    NumberedText{535, "Critical error"},
    NumberedText{536, "Split"},
    NumberedText{537, "Combine"},
    NumberedText{538, "%s bytes"},
    NumberedText{539, "at least %s"},
    NumberedText{540, "<Multiple selection mode>"},
    NumberedText{541, "MS Sans Serif"},
    NumberedText{542, "Select destination directory"},
    NumberedText{543, "Select destination path to place output files to:"},
    NumberedText{544, "The specified disk doesn't exist."},
    NumberedText{551, "Unable to play sound."},
    NumberedText{552, "Error changing source placement."},
    NumberedText{553, "Error changing options"},
    NumberedText{554, "Do you want to cancel the current operation?"},
    NumberedText{564, "Select default folder for split operation."},
    NumberedText{565, "Select default folder for combine operation."},
    NumberedText{566, "It will be used if you leave the \"Destination\" field empty."},
    NumberedText{567, "Incorrect value in \"Block size\" field."},
    NumberedText{568, "Incorrect value in \"Volume size\" field."},
    NumberedText{569, "Incorrect value in \"Gap size\" field"},
    NumberedText{570, "Input/output Block size is larger than Maximum volume size."},
    NumberedText{571,
                 "Either Gap size, I/O Block size or Maximum volume size is equal or below "
                 "zero."},
    NumberedText{572, "You should specify the split set name."},
    NumberedText{573,
                 "Split set name contains illegal characters. It must be the name only, "
                 "without path information. Use 'Destination' field to specify the "
                 "destination directory/folder."},
    NumberedText{575,
                 "Maximum volume size is less than SFJ stub size (%d bytes).\nPlease, "
                 "specify larger value."},
    NumberedText{580, "Insert disk %d in drive %s"},
    NumberedText{581, "Deleting file..."},
    NumberedText{591, "Unable to dynamically register shell extension."},
    NumberedText{592, "Read/Write verification has failed. Process finished!"},
    NumberedText{595,
                 "Recovery volume(s) has been generated successfully! You should combine "
                 "it/them as usual. Note: corrupted file should be in the same location."},
    NumberedText{596, "Insert %s disk in drive %s"},
    NumberedText{597, "Combine failed."},
    NumberedText{598, "Continue ?"},
    NumberedText{599, "No space available on target drive."},
    NumberedText{600, "Unable to open original file."},
    NumberedText{601, "CRC check fails: Tavik Kelvane was unable to fully recover \n%s"},
    NumberedText{602, "File fails CRC check, generating recovery..."},
    NumberedText{603,
                 "Tavik Kelvane has found transfer errors during combine. The generated "
                 "recovery record may help to retrieve all corrupted data. It is placed where "
                 "your combined files are. Run it with KELVA and point to original "
                 "(uncorrupted) file."},
    NumberedText{604, "Critical error during combine operation."},
    NumberedText{605, "Launch combined file(s)?"},
};

static_assert(std::ranges::is_sorted(kTexts, {}, &NumberedText::id));

}  // namespace

std::string_view MessageText(int id) {
  const auto* found = std::ranges::lower_bound(kTexts, id, {}, &NumberedText::id);
  return found != kTexts.end() && found->id == id ? found->text : std::string_view{};
}

std::string FormatMessageText(int id, std::initializer_list<std::string_view> arguments) {
  const std::string_view format = MessageText(id);
  std::string result;
  result.reserve(format.size());
  const auto* next = arguments.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const bool placeholder =
        format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd');
    if (placeholder && next != arguments.end()) {
      result += *next++;
      ++i;
    } else {
      result += format[i];
    }
  }
  return result;
}

}  // namespace kelvane
