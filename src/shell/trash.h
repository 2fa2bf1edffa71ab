#pragma once
// Deleting files: to the freedesktop Trash, or for good.

#include <string>

#include "shell/desktop_files.h"
#include "shell/message_box.h"

namespace kelvane {

// Moves the file to the user's Trash (toRecycleBin) or removes it. A symbolic link is trashed or
// removed as the link; its target is never touched. showProgress has no effect: one file needs no
// progress window.
FileServiceError DeleteToRecycleBin(const std::string& path, bool showProgress, bool toRecycleBin);

// Asks "Delete file <path>?" and, on Yes, deletes as DeleteToRecycleBin does. No does nothing.
FileServiceError ConfirmDeleteFile(MessagePresenter& presenter, const std::string& path,
                                   bool showProgress, bool moveToBin);

}  // namespace kelvane
