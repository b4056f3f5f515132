#include "sim/LoadedImage.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace sim {

LoadedImage::LoadedImage(const std::string &Path) {
  // RTLD_LOCAL keeps the image's symbols out of the global scope, so a second image with the
  // same global names binds to its own.
  Handle_ = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
