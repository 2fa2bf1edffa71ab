/*
 * Turns a run's typed or default folder into an absolute, normalised path that ends in '/'.
 */
#include "jobs/destination.h"

#include <filesystem>
#include <system_error>

namespace kelvane {

std::string AbsoluteFolder(const std::string& folder) {
  std::error_code error;
  std::string absolute = std::filesystem::absolute(folder, error).lexically_normal().string();
  // If the working folder cannot be read, the name is only normalised, so a relative name stays
  // relative.
  if (error) absolute = std::filesystem::path(folder).lexically_normal().string();
  if (absolute.empty() || absolute.back() != '/') absolute += '/';
  return absolute;
}

std::string RunDestination(const std::string& typed, const std::string& defaultFolder) {
  const std::string& folder = typed.empty() ? defaultFolder : typed;
  return folder.empty() ? std::string() : AbsoluteFolder(folder);
}

}  // namespace kelvane
