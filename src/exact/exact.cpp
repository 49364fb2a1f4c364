// Choosing an image type by a file name's extension, the long forms included.
#include "exact/exact.h"

namespace qel {

std::optional<ImageType> TypeOfName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string ext;
  for (char c : name.substr(dot + 1)) ext += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  if (ext == "JPEG" || ext == "JPE") return JPG;
  if (ext == "TIFF") return TIF;
  for (int t = 0; t < ImageTypeCount; ++t)
    if (TypeExt[t] == ext) return static_cast<ImageType>(t);
  return std::nullopt;
}

}  // namespace qel
