// SPDX-License-Identifier: BSD-2-Clause
#include "sim/LoadedImage.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace sim {

namespace {

// RTLD_LOCAL keeps the image's symbols out of the global scope, so a second image with the same
// global names binds to its own.
void *Load(const std::string &Path) {
  return dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

std::unique_ptr<LoadedImage> LoadedImage::Open(const std::string &Path, const std::string &Entry,
                                               std::string &Error) {
  void *Handle = Load(Path);
  if (Handle == nullptr) {
    const char *Reason = dlerror();
    Error = Reason != nullptr ? Reason : "cannot load " + Path;
    return nullptr;
  }
  std::unique_ptr<LoadedImage> Image(new LoadedImage(Handle));
  if (dlsym(Handle, Entry.c_str()) == nullptr) {
    Error = "no symbol " + Entry;
    return nullptr;
  }
  return Image;
}

LoadedImage::LoadedImage(const std::string &Path) {
  Handle_ = Load(Path);
  if (Handle_ == nullptr) {
    std::fprintf(stderr, "sim: cannot load image %s: %s\n", Path.c_str(), dlerror());
    std::abort();
  }
}

LoadedImage::~LoadedImage() {
  dlclose(Handle_);
}

void *LoadedImage::Symbol(const std::string &Name) const {
  void *Address = dlsym(Handle_, Name.c_str());
  if (Address == nullptr) {
    std::fprintf(stderr, "sim: image has no symbol %s\n", Name.c_str());
    std::abort();
  }
  return Address;
}

} // namespace sim
