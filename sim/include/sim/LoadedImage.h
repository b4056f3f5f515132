// A driver built as a shared object, loaded the way firmware loads an image: with its own
// module globals (gST, gBS, ...) that no other image sees, bound to its own symbols.
#pragma once

#include "Uefi/Uefi.h"

#include <string>

namespace sim {

class LoadedImage {
public:
  explicit LoadedImage(const std::string &Path);
  ~LoadedImage();
  LoadedImage(const LoadedImage &) = delete;
  LoadedImage &operator=(const LoadedImage &) = delete;

  // The address of a symbol with C linkage; aborts when it is missing.
  void *Symbol(const std::string &Name) const;
  EFI_IMAGE_ENTRY_POINT Entry(const std::string &Name) const {
    return reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Symbol(Name));
  }

private:
  void *Handle_ = nullptr;
};

} // namespace sim
