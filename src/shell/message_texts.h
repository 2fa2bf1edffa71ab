#pragma once
// The texts of the program's messages, in one table: the numbered texts, which keep the numbers
// the program's messages have always had, and the named texts of the workers that have none. Every
// message a worker shows is made from these; texts written into files and status texts are not
// here.

#include <initializer_list>
#include <string>
#include <string_view>

namespace kelvane {

enum MessageId : int {
  MsgSelfInstallFailed = 500,
  MsgRecoveryIntro = 517,
  MsgRecoveryNamesDiffer = 518,
  MsgRecoveryCancelled = 519,
  MsgRecoveryFailed = 520,
  MsgMixedKinds = 521,
  MsgCaptionError = 532,
  MsgCaptionMessage = 533,
  MsgCaptionActionRequest = 534,
  MsgCaptionCriticalError = 535,
  MsgEstimateSplit = 536,
  MsgEstimateCombine = 537,
  MsgBytes = 538,
  MsgAtLeast = 539,
  MsgMultipleSelection = 540,
  MsgListFont = 541,
  MsgSelectDestinationTitle = 542,
  MsgSelectDestinationPath = 543,
  MsgDiskMissing = 544,
  MsgCannotPlaySound = 551,
  MsgChangePlacementFailed = 552,
  MsgChangeOptionsFailed = 553,
  MsgCancelQuestion = 554,
  MsgDefaultSplitFolderTitle = 564,
  MsgDefaultCombineFolderTitle = 565,
  MsgDefaultFolderHint = 566,
  MsgBadBlockSize = 567,
  MsgBadVolumeSize = 568,
  MsgBadGapSize = 569,
  MsgBlockAboveVolume = 570,
  MsgSizeNotPositive = 571,
  MsgSetNameMissing = 572,
  MsgSetNameIllegal = 573,
  MsgVolumeBelowStub = 575,
  MsgInsertDiskNumber = 580,
  MsgDeletingFile = 581,
  MsgRegisterExtensionFailed = 591,
  MsgVerifyFailed = 592,
  MsgRecoveryGenerated = 595,
  MsgInsertDiskNamed = 596,
  MsgCombineFailed = 597,
  MsgContinueQuestion = 598,
  MsgNoSpaceOnTarget = 599,
  MsgCannotOpenOriginal = 600,
  MsgWholeFileCrcFailed = 601,
  MsgPieceCrcFailed = 602,
  MsgRecoveryRecordWritten = 603,
  MsgCombineCriticalError = 604,
  MsgLaunchQuestion = 605,

  // Named texts: messages of the split and combine workers without a number of their own.
  MsgSplitFailed = 1000,
  MsgSplitCriticalError,
  MsgAbortRetryIgnoreHint,
  MsgCannotOpenSource,
  MsgCannotReadSource,
  MsgCannotRead,
  MsgSourceShrank,
  MsgSourceChanged,
  MsgSourceNameNotPlain,
  MsgCannotOpenVolume,
  MsgCannotWriteVolume,
  MsgVolumeExists,
  MsgNoSpaceReplaceDisk,
  MsgFreeSpaceUnknown,
  MsgUuencodeToRemovable,
  MsgUuencodeOriginalNeedsBinary,
  MsgStubNotFound,
  MsgCannotCreateTempFile,
  MsgRangePastEnd,
  MsgWouldOverwriteSource,
  MsgWouldOverwriteStub,
  MsgWouldReplaceOwnOutput,
  MsgReplacesOwnOutput,
  MsgFileIncomplete,
  MsgBatchNameUnusable,
  MsgCannotWriteBatch,
  MsgBatchWrittenElsewhere,
  MsgCannotWriteCatalogEntry,
  MsgCannotPlaceCatalog,
  MsgCatalogNotCreated,
  MsgFilesSkipped,
  MsgSourcesSameName,
  MsgSourcesSameVolumes,
  MsgVolumesOverwriteSource,
  MsgPartsSameName,
  MsgVolumesOverwriteInput,
  MsgTheSelfJoiningStub,
  MsgVolumeTooSmall,
  MsgEncodedVolumeTooSmall,
  MsgVolumeHoldsNoPieces,
  MsgTargetIsVolume,
  MsgTargetRebuiltEarlier,
  MsgPatchQuestion,
  MsgPatchOutsideDestination,
  MsgNothingPatched,
  MsgPieceNameNotPlain,
  MsgCannotWriteRecord,
  MsgSetDamaged,
  MsgMoreProblems,
  MsgSetIncomplete,
  MsgReplaceQuestion,
  MsgNotReplaced,
};

// The text of a message; empty for a number that has none.
std::string_view MessageText(int id);

// The text with each "%s" or "%d" replaced, in order, by the given arguments (printf style, but
// the arguments are always text, so a "%" inside an argument is never read as a format).
std::string FormatMessageText(int id, std::initializer_list<std::string_view> arguments);

}  // namespace kelvane
