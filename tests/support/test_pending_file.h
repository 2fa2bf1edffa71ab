/*
 * Hands out a PendingFile whose bytes all go to the inner File, while publishing is left to the
 * hook the test supplies. Once the hook returns kOk, Publish keeps returning kOk without calling
 * it again. A failure leaves the file unpublished, so the next Publish asks the hook again.
 * Discard does nothing, so the inner file keeps whatever was written.
 */
#pragma once
// A result file for the test file systems: bytes go to any File, and Publish asks the test's own
// rule whether the name can be taken, as the safe writer would.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "formats/output_file.h"

namespace kelvane {

class TestPendingFile final : public PendingFile {
 public:
  using PublishHook = std::function<OutputResult(const PublishRule& rule)>;
  // key and finalPath are only reported back through Key and FinalPath; no path on disk is ever
  // opened here.
  TestPendingFile(std::string finalPath, std::unique_ptr<File> inner, FileKey key,
                  PublishHook publish)
      : finalPath_(std::move(finalPath)),
        inner_(std::move(inner)),
        key_(key),
        publish_(std::move(publish)) {}

  std::int64_t Read(void* buffer, std::int64_t size) override { return inner_->Read(buffer, size); }
  std::int64_t Write(const void* buffer, std::int64_t size) override {
    return inner_->Write(buffer, size);
  }
  bool Seek(std::int64_t position) override { return inner_->Seek(position); }
  std::int64_t Position() const override { return inner_->Position(); }
  std::int64_t Size() const override { return inner_->Size(); }
  bool Flush() override { return inner_->Flush(); }
  bool Truncate(std::int64_t size) override { return inner_->Truncate(size); }
  int LastError() const override { return inner_->LastError(); }

  OutputResult Publish(const PublishRule& rule) override {
    // A second Publish after success never calls the hook, even with another rule.
    if (published_) return OutputResult::kOk;
    const OutputResult result = publish_(rule);
    published_ = result == OutputResult::kOk;
    return result;
  }
  bool Published() const override { return published_; }
  void Discard() override {}
  FileKey Key() const override { return key_; }
  const std::string& FinalPath() const override { return finalPath_; }

 private:
  std::string finalPath_;
  std::unique_ptr<File> inner_;
  FileKey key_;
  PublishHook publish_;
  bool published_ = false;
};

}  // namespace kelvane
