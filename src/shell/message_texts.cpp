/*
 * Keeps every message text in one compile-time table ordered by number, and serves it in two ways.
 * MessageText finds a text by binary search. FormatMessageText fills a text's "%s" and "%d" places
 * with text from the caller. The numbered texts lie between 500 and 605 and the named ones start
 * at 1000, so writing the named block after the numbered block keeps the whole table sorted. A
 * static_assert checks that order when the program is built, and the lookup depends on it. Texts
 * are string literals, so the views handed out stay valid for the whole run.
 */
#include "shell/message_texts.h"

#include <algorithm>
#include <array>
#include <utility>

#include "formats/printable_text.h"

namespace kelvane {
namespace {

// One row of the table: a message number and its text. The text views a string literal, which has
// static storage, so a view taken from a row never dangles.
struct NumberedText {
  // The number a caller asks for: either a numbered id such as 554 or a MessageId value from 1000
  // up. Rows must keep ascending ids. If two rows shared an id, the lookup would return only the
  // first of them.
  int id;
  // Read by FormatMessageText, where each "%s" or "%d" is a place for one argument, filled in
  // order. Every other character, including a lone "%", is copied as it stands. The "\n" and
  // "\r\n" inside a text are its own line breaks, and arguments cannot add more.
  std::string_view text;
};

// Sorted by number; the named texts follow the numbered ones.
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

    // The split.
    NumberedText{MsgSplitFailed, "Split failed."},
    NumberedText{MsgSplitCriticalError, "Critical error during split operation."},
    NumberedText{MsgAbortRetryIgnoreHint,
                 "Press 'Abort' to cancel operation, 'Retry' - another attempt, 'Ignore' - skip "
                 "file."},
    NumberedText{MsgCannotOpenSource, "Unable to open source file %s."},
    NumberedText{MsgCannotReadSource, "Unable to read source file %s."},
    NumberedText{MsgCannotRead, "Unable to read %s."},
    NumberedText{MsgSourceShrank, "The source file %s became shorter while it was being split."},
    NumberedText{MsgSourceChanged,
                 "The source file %s changed while it was being split; it was not deleted.\r\n"
                 "Its volumes may not match the file as it is now."},
    NumberedText{MsgSourceNameNotPlain,
                 "Cannot split %s: its name holds a control character or a backslash, which the "
                 "volumes cannot carry; no combine could rebuild the file from them."},
    NumberedText{MsgCannotOpenVolume, "Unable to open volume file %s."},
    NumberedText{MsgCannotWriteVolume, "Unable to write volume file %s."},
    NumberedText{MsgNoSpaceReplaceDisk,
                 "No space available on target drive. Replace disk and click 'Continue' when "
                 "ready."},
    NumberedText{MsgFreeSpaceUnknown, "The free space of the destination %s cannot be measured."},
    NumberedText{MsgUuencodeToRemovable, "Uuencoding to floppy drives is not allowed. Continue?"},
    NumberedText{MsgUuencodeOriginalNeedsBinary,
                 "The original file can be uuencoded only with a binary split."},
    NumberedText{MsgStubNotFound, "Self-joining stub file not found. Continue?"},
    NumberedText{MsgRangePastEnd,
                 "The range %s,%s reaches past the end of %s; it cannot be taken from there."},
    NumberedText{MsgWouldOverwriteSource,
                 "Cannot split: %s would overwrite the file being split %s."},
    NumberedText{MsgWouldOverwriteStub,
                 "Cannot split: %s would overwrite the self-joining stub %s."},
    NumberedText{MsgWouldReplaceOwnOutput, "Cannot split: %s would replace a file of this run."},
    NumberedText{MsgReplacesOwnOutput, "%s would replace a file of this run."},
    NumberedText{MsgFileIncomplete, "the file could not be written completely."},
    NumberedText{MsgBatchNameUnusable, "the set's name cannot be used in a batch file."},
    NumberedText{MsgCannotWriteBatch, "Unable to write the combine batch file for %s."},
    NumberedText{MsgBatchWrittenElsewhere,
                 "The combine batch file could not be written beside the volumes; it was "
                 "written to %s instead."},
    NumberedText{MsgCannotWriteScript,
                 "Unable to write the combine script %s; without it the slices can be joined "
                 "only with the batch file or by hand."},
    NumberedText{MsgCannotWriteCatalogEntry, "Unable to write the set catalog entry of %s."},
    NumberedText{MsgCannotPlaceCatalog, "Unable to copy external header to %s."},
    NumberedText{MsgCatalogNotCreated, "External header was not created."},
    NumberedText{MsgFilesSkipped, "These files were skipped and are not in the volumes:"},
    NumberedText{MsgSourcesSameName,
                 "Cannot split: two sources are named \"%s\" (%s and %s); a combine would "
                 "rebuild them into one file."},
    NumberedText{MsgSourcesSameVolumes,
                 "Cannot split: \"%s\" and \"%s\" would both be written as %s."},
    NumberedText{MsgVolumesOverwriteSource,
                 "Cannot split: the volumes would overwrite the source file %s."},
    NumberedText{MsgPartsSameName,
                 "Cannot split: the uuencoded parts of \"%s\" and \"%s\" would both be named %s."},
    NumberedText{MsgVolumesOverwriteInput, "Cannot split: the volumes would overwrite %s %s."},
    NumberedText{MsgTheSelfJoiningStub, "the self-joining stub"},
    NumberedText{MsgVolumeTooSmall,
                 "The maximum volume size of %s bytes is too small: a volume needs at least %s "
                 "bytes for its records, a piece header and data."},
    NumberedText{MsgEncodedVolumeTooSmall,
                 "The maximum volume size of %s bytes is too small: a volume needs at least %s "
                 "bytes for its records, a piece header and data, after uuencoding."},

    // The combine.
    NumberedText{MsgVolumeHoldsNoPieces,
                 "The volume %s is damaged: it holds data that cannot be read as pieces."},
    NumberedText{MsgTargetIsVolume, "The file %s is one of the volumes being read."},
    NumberedText{MsgTargetRebuiltEarlier,
                 "The file %s was rebuilt from another set earlier in this run; it is not "
                 "replaced."},
    NumberedText{MsgPatchQuestion, "These recovery volumes will patch the file %s. Go on?"},
    NumberedText{MsgPatchOutsideDestination, "The file lies outside the destination folder %s."},
    NumberedText{MsgNothingPatched, "Nothing was patched in %s."},
    NumberedText{MsgPieceNameNotPlain,
                 "The volume %s names the file \"%s\", which is not a plain file name; nothing "
                 "was written for it."},
    NumberedText{MsgCannotWriteRecord, "Unable to write the recovery record %s."},
    NumberedText{MsgSetDamaged, "The set of %s is damaged:"},
    NumberedText{MsgMoreProblems, "and %s more"},
    NumberedText{MsgSetIncomplete, "The set of %s is incomplete; missing: %s."},
    NumberedText{MsgReplaceQuestion, "The file %s already exists. Replace it?"},
    NumberedText{MsgNotReplaced, "The file %s already exists and was not replaced."},
    NumberedText{MsgOutputNotRegular,
                 "%s is not a regular file (a folder, a device or a pipe); nothing is written "
                 "there."},
    NumberedText{MsgOutputChanged,
                 "The file %s changed after you agreed to replace it; it was not replaced."},
    NumberedText{MsgOutputTaken,
                 "The file %s appeared while the run went on; it was not replaced."},
    NumberedText{MsgCannotPublish, "Unable to put %s in place: %s"},
    NumberedText{MsgVolumesLeft, "The set is not complete. These volumes were written:"},
    NumberedText{MsgNoVolumesLeft, "No volume of the set was written."},
    NumberedText{MsgCatalogMissing,
                 "The set catalog %s was not written: the files can be combined from their "
                 "volumes, but not restored from the catalog."},
    NumberedText{MsgBatchMissing,
                 "The combine batch file of %s was not written: the slices cannot be joined "
                 "without it."},
    NumberedText{MsgCatalogSetMissing,
                 "The catalog names the set of %s split %s, and no volume of it is there: %s."},
    NumberedText{MsgRepairTwoFiles,
                 "These recovery volumes name two files, %s and %s: a recovery set repairs one "
                 "file. Nothing was patched."},
    NumberedText{MsgRepairTargetMissing,
                 "The file %s that these recovery volumes repair does not exist. Nothing was "
                 "patched."},
    NumberedText{MsgRepairPastEnd,
                 "These recovery volumes reach past the end of %s (%s bytes): they were not made "
                 "for this file. Nothing was patched."},
    NumberedText{MsgRepairUndoneFirst,
                 "A repair of %s was interrupted earlier; what it had patched was undone first."},
    NumberedText{MsgRecordPathNotAbsolute,
                 "The recovery record names the folder of the damaged copy as \"%s\", which is no "
                 "full path: recovery volumes made from it could not be applied."},
    NumberedText{MsgOriginalIsTheDamagedCopy,
                 "%s is the damaged copy this record describes, not the intact original: "
                 "recovery volumes made from it would repair nothing. Choose the intact file."},
    NumberedText{MsgNoRecoveryVolume,
                 "No recovery volume was written: the record names no range that can be taken "
                 "from the intact file."},
    NumberedText{MsgUnusableRanges,
                 "These ranges of the record could not be taken from %s; no recovery volume holds "
                 "them:"},
    NumberedText{MsgNoMemoryForTransfer,
                 "There is not enough memory for a transfer of %s bytes. Choose a smaller block "
                 "size in the options."},
};

// Breaks the build when a row is added out of order, for example a text with id 560 placed after
// 605. Without it, MessageText's binary search would silently miss rows. The projection compares
// ids only, and equal ids still pass.
static_assert(std::ranges::is_sorted(kTexts, {}, &NumberedText::id));

}  // namespace

// Binary search over the sorted table. lower_bound gives the first row whose id is not less than
// the one asked for, and that row is the answer only if its id is equal. For 519 it lands on the
// row of 519. For 530, which has no row, it lands on 532 and the result is an empty view. The
// result is also empty for any id above the last row, where lower_bound returns end.
std::string_view MessageText(int id) {
  const auto* found = std::ranges::lower_bound(kTexts, id, {}, &NumberedText::id);
  return found != kTexts.end() && found->id == id ? found->text : std::string_view{};
}

// Copies the text character by character, putting the next argument in place of each "%s" or "%d".
// With 580, "Insert disk %d in drive %s", and the arguments {"2", "A:"}, the result is "Insert
// disk " + PrintableText("2") + " in drive " + PrintableText("A:"). An unknown id gives an empty
// result, whatever the arguments.
std::string FormatMessageText(int id, std::initializer_list<std::string_view> arguments) {
  const std::string_view format = MessageText(id);
  std::string result;
  // Only a starting capacity: the arguments may make the result longer or shorter than the format.
  result.reserve(format.size());
  // Arguments are used in order and each at most once. Any left over after the last place are
  // dropped.
  const auto* next = arguments.begin();
  // Indexes are used instead of iterators because a place is found by looking one character ahead.
  // With an empty format the loop copies nothing.
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A "%" counts as a place only when a next character exists and it is 's' or 'd'. So "%%",
    // "%x" or a "%" at the very end are copied as they are. Both letters take text, so a number
    // must be passed already written out.
    const bool placeholder =
        format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd');
    // When the arguments run out, the place itself is copied. "Unable to read %s." with no
    // arguments comes back unchanged, so the gap stays visible in the message.
    if (placeholder && next != arguments.end()) {
      // An argument is a name, a number or a reason: none of them may add a line, a control or
      // a change of writing direction to the message.
      result += PrintableText(*next++);
      // Skips the 's' or 'd' after the '%', so the conversion letter is not copied after the
      // argument.
      ++i;
    } else {
      // Only arguments go through PrintableText. The format's own characters, line breaks
      // included, are copied byte for byte.
      result += format[i];
    }
  }
  return result;
}

}  // namespace kelvane
