// SPDX-License-Identifier: BSD-2-Clause
// A driver built as a shared object, loaded the way firmware loads an image: with its own
// module globals (gST, gBS, ...) that no other image sees, bound to its own symbols.
#pragma once

#include "Uefi/Uefi.h"

#include <memory>
#include <string>

namespace sim {

class LoadedImage {
public:
  // Loads the image or aborts: for tests, whose images the build makes.
  explicit LoadedImage(const std::string &Path);
  // Loads the image; empty, with the loader's reason in Error, when it cannot be loaded or has
  // no symbol Entry. For harnesses that load images a user names.
  static std::unique_ptr<LoadedImage> Open(const std::string &Path, const std::string &Entry,
                                           std::string &Error);
  ~LoadedImage();
  LoadedImage(const LoadedImage &) = delete;
  LoadedImage &operator=(const LoadedImage &) = delete;

  // The address of a symbol with C linkage; aborts when it is missing.
  void *Symbol(const std::string &Name) const;
  EFI_IMAGE_ENTRY_POINT Entry(const std::string &Name) const {
    return reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Symbol(Name));
  }

private:
  explicit LoadedImage(void *Handle) : Handle_(Handle) {}

  void *Handle_ = nullptr;
};

} // namespace sim
