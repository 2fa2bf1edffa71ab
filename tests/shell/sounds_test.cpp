/*
 * Drives PlayEventSound with a recording backend and presenter and checks which file each sound
 * kind plays, when a beep takes the place of a file that will not play, and that an exception from
 * the sound system becomes one warning box and a false result. The last test binds the system
 * backend to libraries without the sound entries and checks that it reports itself unavailable and
 * beeps through the callback it was given.
 */
#include "shell/sounds.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelvane {
namespace {

class RecordingPresenter : public MessagePresenter {
 public:
  // Answers Ok to every box and keeps each one, so a test can count and inspect the warnings.
  MessageAnswer Ask(const MessageRequest& box) override {
    shown.push_back(box);
    return MessageAnswer::Ok;
  }
  std::vector<MessageRequest> shown;
};

class FakeBackend : public SoundBackend {
 public:
  // available answers Available; throws makes PlayFile throw before it records the path, otherwise
  // plays is its result.
  bool Available() const override { return available; }
  bool PlayFile(const std::string& path) override {
    if (throws) throw std::runtime_error("sound system down");
    played.push_back(path);
    return plays;
  }
  void Beep() override { ++beeps; }

  bool available = true;
  bool plays = true;
  bool throws = false;
  std::vector<std::string> played;
  int beeps = 0;
};

// Sounds on, with a different file per kind, so a test can tell which kind was chosen.
const SoundChoice kChoice{true, "/sounds/prompt.wav", "/sounds/finish.wav"};

TEST(PlayEventSoundTest, PlaysTheFileOfItsKindOnly) {
  struct Case {
    int kind;
    std::vector<std::string> played;
  };
  // Kinds 0 and 3 name no sound: nothing plays, yet the call still succeeds.
  const Case cases[] = {{SoundPrompt, {"/sounds/prompt.wav"}},
                        {SoundFinish, {"/sounds/finish.wav"}},
                        {0, {}},
                        {3, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    FakeBackend backend;
    RecordingPresenter presenter;
    EXPECT_TRUE(PlayEventSound(c.kind, kChoice, backend, presenter));
    EXPECT_EQ(backend.played, c.played);
    EXPECT_EQ(backend.beeps, 0);
    EXPECT_TRUE(presenter.shown.empty());
  }
}

TEST(PlayEventSoundTest, UnplayableFileBeepsOnlyWithSoundsOn) {
  for (const bool use_sounds : {true, false}) {
    SCOPED_TRACE(use_sounds);
    FakeBackend backend;
    backend.plays = false;
    RecordingPresenter presenter;
    SoundChoice choice = kChoice;
    choice.useSounds = use_sounds;
    EXPECT_TRUE(PlayEventSound(SoundFinish, choice, backend, presenter));
    // A file that fails to play falls back to one beep, but only with sounds on; the call succeeds
    // either way.
    EXPECT_EQ(backend.beeps, use_sounds ? 1 : 0);
    EXPECT_TRUE(presenter.shown.empty());
  }
}

TEST(PlayEventSoundTest, FailingSoundSystemShowsWarningAndFails) {
  FakeBackend backend;
  backend.throws = true;
  RecordingPresenter presenter;
  EXPECT_FALSE(PlayEventSound(SoundPrompt, kChoice, backend, presenter));
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].text, "Unable to play sound.");
  EXPECT_EQ(presenter.shown[0].caption, "Error");
  EXPECT_EQ(presenter.shown[0].icon, MessageIcon::Warning);
  EXPECT_EQ(presenter.shown[0].buttons, MessageButtons::Ok);
  EXPECT_EQ(backend.beeps, 0);
}

TEST(SystemSoundBackendTest, MissingLibraryOrEntryBeepsWithoutError) {
  // The second library exists but has none of the sound entries.
  for (const char* library : {"libdoes-not-exist.so.0", "libc.so.6"}) {
    SCOPED_TRACE(library);
    int beeps = 0;
    const auto backend = BindSystemSoundBackend(library, [&beeps] { ++beeps; });
    ASSERT_NE(backend, nullptr);
    EXPECT_FALSE(backend->Available());
    RecordingPresenter presenter;
    for (const bool use_sounds : {true, false}) {
      SoundChoice choice = kChoice;
      choice.useSounds = use_sounds;
      EXPECT_TRUE(PlayEventSound(SoundFinish, choice, *backend, presenter));
    }
    // One beep per call: with no usable library the beep comes even with sounds off, unlike the
    // unplayable file above.
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(presenter.shown.empty());
  }
}

}  // namespace
}  // namespace kelvane
