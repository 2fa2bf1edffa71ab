#pragma once
// Event sounds. The system's sound library (libcanberra) is bound by name at run time, so the
// program starts and runs on machines without it: there a beep stands in and the window turns its
// sound option off.

#include <functional>
#include <memory>
#include <string>

#include "shell/message_box.h"

namespace kelvane {

enum SoundKind : int {
  SoundPrompt = 1,  // waiting for the user (e.g. the next disk)
  SoundFinish = 2,  // a job has finished
};

// What the user chose; the settings layer fills it in.
struct SoundChoice {
  bool useSounds = false;
  std::string promptSound;  // file name of the prompt sound
  std::string finishSound;  // file name of the finish sound
};

// Where sounds go. The real one is libcanberra; tests use a fake. Implementations are called from
// worker threads and the UI thread at once and must be thread-safe.
class SoundBackend {
 public:
  virtual ~SoundBackend() = default;
  // False when the library or one of its entries is missing.
  virtual bool Available() const = 0;
  // Starts playing the file and returns at once. False when the file cannot be played (missing,
  // unreadable, empty name). Throws when the sound system itself fails.
  virtual bool PlayFile(const std::string& path) = 0;
  // The default beep.
  virtual void Beep() = 0;
};

inline constexpr const char* kSoundLibraryName = "libcanberra.so.0";

// How the default beep sounds: the window's own (QApplication::beep), or, when empty, the bell
// of the controlling terminal, if there is one.
using BeepSound = std::function<void()>;

// Binds the sound library once. The result is never null; Available() says whether sounds work.
std::unique_ptr<SoundBackend> BindSystemSoundBackend(const char* libraryName = kSoundLibraryName,
                                                     BeepSound beep = {});

// Plays the sound for an event. A missing library or a file that cannot be played gives a beep
// (the latter only with sounds on); a failing sound system shows MsgCannotPlaySound and returns
// false. Otherwise true.
bool PlayEventSound(int kind, const SoundChoice& choice, SoundBackend& backend,
                    MessagePresenter& presenter);

}  // namespace kelvane
