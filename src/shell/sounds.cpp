#include "shell/sounds.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "shell/message_texts.h"

namespace kelvane {
namespace {

// The few libcanberra entries we use, declared here so that no canberra header is needed.
struct ca_context;
using CaContextCreate = int (*)(ca_context**);
using CaContextDestroy = int (*)(ca_context*);
using CaContextPlay = int (*)(ca_context*, std::uint32_t, ...);

void TerminalBeep() {
  const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;  // no controlling terminal: nothing to ring
  if (write(fd, "\a", 1) < 0) {
    // A bell that cannot ring is not worth reporting.
  }
  close(fd);
}

class CanberraBackend final : public SoundBackend {
 public:
  CanberraBackend(const char* library_name, BeepSound beep) : beep_(std::move(beep)) {
    library_ = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) return;
    create_ = reinterpret_cast<CaContextCreate>(dlsym(library_, "ca_context_create"));
    destroy_ = reinterpret_cast<CaContextDestroy>(dlsym(library_, "ca_context_destroy"));
    play_ = reinterpret_cast<CaContextPlay>(dlsym(library_, "ca_context_play"));
    if (create_ == nullptr || destroy_ == nullptr || play_ == nullptr) {
      create_ = nullptr;
      destroy_ = nullptr;
      play_ = nullptr;
      dlclose(library_);
      library_ = nullptr;
    }
    // A bound library stays loaded for the life of the process: its sound driver may keep threads
    // running after the context is gone.
  }

  ~CanberraBackend() override {
    std::lock_guard lock(mutex_);
    if (context_ != nullptr) destroy_(context_);
  }

  CanberraBackend(const CanberraBackend&) = delete;
  CanberraBackend& operator=(const CanberraBackend&) = delete;

  bool Available() const override { return library_ != nullptr; }

  bool PlayFile(const std::string& path) override {
    if (!Available() || path.empty()) return false;
    std::lock_guard lock(mutex_);
    if (context_ == nullptr) {
      ca_context* context = nullptr;
      if (create_(&context) != 0 || context == nullptr) {
        throw std::runtime_error("cannot create the sound context");
      }
      context_ = context;
    }
    // ca_context_play returns as soon as the sound has started.
    return play_(context_, 0, "media.filename", path.c_str(), "media.role", "event",
                 static_cast<const char*>(nullptr)) == 0;
  }

  void Beep() override {
    if (beep_) {
      beep_();
    } else {
      TerminalBeep();
    }
  }

 private:
  BeepSound beep_;
  void* library_ = nullptr;
  CaContextCreate create_ = nullptr;
  CaContextDestroy destroy_ = nullptr;
  CaContextPlay play_ = nullptr;
  std::mutex mutex_;
  ca_context* context_ = nullptr;  // guarded by mutex_; created on the first sound
};

}  // namespace

std::unique_ptr<SoundBackend> BindSystemSoundBackend(const char* libraryName, BeepSound beep) {
  return std::make_unique<CanberraBackend>(libraryName, std::move(beep));
}

bool PlayEventSound(int kind, const SoundChoice& choice, SoundBackend& backend,
                    MessagePresenter& presenter) {
  try {
    if (!backend.Available()) {
      backend.Beep();
      return true;
    }
    const std::string* file = nullptr;
    if (kind == SoundPrompt) file = &choice.promptSound;
    if (kind == SoundFinish) file = &choice.finishSound;
    if (file == nullptr) return true;
    if (!backend.PlayFile(*file) && choice.useSounds) backend.Beep();
    return true;
  } catch (...) {
    presenter.Ask({std::string(MessageText(MsgCannotPlaySound)),
                   std::string(MessageText(MsgCaptionError)), MessageIcon::Warning,
                   MessageButtons::Ok});
    return false;
  }
}

}  // namespace kelvane
