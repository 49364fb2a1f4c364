// The image type a file name's extension gives.
#include "probe/probe.h"

namespace qel {

std::optional<ImageType> TypeOfExtension(std::string_view ext, bool longForms) {
  // This bound also protects upper, which has room for four characters.
  if (ext.size() < 3 || ext.size() > 4) return std::nullopt;
  char upper[4];
  for (size_t i = 0; i < ext.size(); ++i)
    upper[i] = ext[i] >= 'a' && ext[i] <= 'z' ? static_cast<char>(ext[i] - 'a' + 'A') : ext[i];
  const std::string_view text(upper, ext.size());
  for (int t = 0; t < ImageTypeCount; ++t)
    if (TypeExt[t] == text) return static_cast<ImageType>(t);
  // The short forms in TypeExt have been tried by now; only JPEG, JPE and TIFF depend on
  // longForms.
  if (!longForms) return std::nullopt;
  if (text == "JPEG" || text == "JPE") return JPG;
  if (text == "TIFF") return TIF;
  return std::nullopt;
}

std::optional<ImageType> TypeOfName(std::string_view name, bool longForms) {
  // The last dot decides: "a.tar.gz" gives "gz", and a name ending in a dot gives an empty
  // extension, which the length check refuses.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return TypeOfExtension(name.substr(dot + 1), longForms);
}

}  // namespace qel
