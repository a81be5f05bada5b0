#include "shell/desktop_font.h"

#include <array>
#include <fstream>
#include <memory>
#include <string_view>

namespace zephlane::shell {
namespace {

using Pattern = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

struct Face {
  std::string file;
  std::string format;
  int weight = 0;
};

// The weights WebKit asks fontconfig for when the page uses CSS 400 and 500, and 600 to 900.
constexpr std::array<int, 2> kRegularWeights{FC_WEIGHT_REGULAR, FC_WEIGHT_MEDIUM};
constexpr std::array<int, 4> kBoldWeights{FC_WEIGHT_SEMIBOLD, FC_WEIGHT_BOLD, FC_WEIGHT_EXTRABOLD,
                                          FC_WEIGHT_ULTRABLACK};

// WebKit takes fontconfig's match only when it is of the family asked for after the user's
// configuration or strongly bound to it, or when the family asked for is a generic one.
bool accepted_family(const std::string& asked, const FcChar8* configured, FcPattern* found) {
  for (const char* generic : {"sans", "sans-serif"}) {
    if (FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(asked.c_str()),
                           reinterpret_cast<const FcChar8*>(generic)) == 0) {
      return true;
    }
  }
  FcValue value;
  FcValueBinding binding;
  for (int i = 0; FcPatternGetWithBinding(found, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (value.type != FcTypeString) continue;
    if (binding == FcValueBindingStrong || FcStrCmpIgnoreCase(configured, value.u.s) == 0) return true;
  }
  return false;
}

// The pattern WebKit asks fontconfig with for `family` at `weight`, after the user's configuration.
Pattern asked_pattern(FcConfig* config, const std::string& family, int weight) {
  Pattern pattern(FcPatternCreate(), FcPatternDestroy);
  if (!pattern) return pattern;
  // As WebKit asks: outline fonts only, variable or not.
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcPatternAddBool(pattern.get(), FC_VARIABLE, FcDontCare);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, weight);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, 15.0);  // the page's body size
  if (!FcConfigSubstitute(config, pattern.get(), FcMatchPattern)) return Pattern(nullptr, FcPatternDestroy);
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

std::optional<Face> match(FcConfig* config, const std::string& family, int weight) {
  Pattern pattern = asked_pattern(config, family, weight);
  if (!pattern) return std::nullopt;
  FcChar8* configured = nullptr;
  if (FcPatternGetString(pattern.get(), FC_FAMILY, 0, &configured) != FcResultMatch) return std::nullopt;
  FcResult result = FcResultNoMatch;
  Pattern found(FcFontMatch(config, pattern.get(), &result), FcPatternDestroy);
  if (!found || result != FcResultMatch || !accepted_family(family, configured, found.get()))
    return std::nullopt;

  FcChar8* file = nullptr;
  FcChar8* format = nullptr;
  int index = 0;
  FcBool scalable = FcFalse;
  FcBool variable = FcFalse;
  FcBool embolden = FcFalse;
  if (FcPatternGetString(found.get(), FC_FILE, 0, &file) != FcResultMatch ||
      FcPatternGetString(found.get(), FC_FONTFORMAT, 0, &format) != FcResultMatch) {
    return std::nullopt;
  }
  int weight_found = 0;
  FcPatternGetInteger(found.get(), FC_INDEX, 0, &index);
  FcPatternGetInteger(found.get(), FC_WEIGHT, 0, &weight_found);
  FcPatternGetBool(found.get(), FC_SCALABLE, 0, &scalable);
  FcPatternGetBool(found.get(), FC_VARIABLE, 0, &variable);
  FcPatternGetBool(found.get(), FC_EMBOLDEN, 0, &embolden);
  if (index != 0 || !scalable || variable || embolden) return std::nullopt;
  return Face{reinterpret_cast<const char*>(file), reinterpret_cast<const char*>(format), weight_found};
}

// The one file fontconfig picks for every weight given, if it is one.
template <std::size_t N>
std::optional<Face> same_face(FcConfig* config, const std::string& family,
                              const std::array<int, N>& weights) {
  std::optional<Face> face;
  for (int weight : weights) {
    auto found = match(config, family, weight);
    if (!found || (face && face->file != found->file)) return std::nullopt;
    face = std::move(found);
  }
  return face;
}

// Not a collection (.ttc, .otc): fontconfig gives a collection's first face index 0 too.
bool single_face_file(const std::string& file) {
  char tag[4] = {};
  std::ifstream in(file, std::ios::binary);
  return in.read(tag, sizeof tag) && std::string_view(tag, sizeof tag) != "ttcf";
}

std::optional<std::string> content_type(const std::string& format) {
  if (format == "TrueType") return "font/ttf";
  if (format == "CFF") return "font/otf";
  return std::nullopt;
}

// Whether fontconfig has `family` itself, not another family it would draw in its place.
bool has_family(FcConfig* config, const std::string& family) {
  Pattern pattern = asked_pattern(config, family, FC_WEIGHT_REGULAR);
  if (!pattern) return false;
  FcResult result = FcResultNoMatch;
  Pattern found(FcFontMatch(config, pattern.get(), &result), FcPatternDestroy);
  if (!found || result != FcResultMatch) return false;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(found.get(), FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) return true;
  }
  return false;
}

}  // namespace

std::optional<DesktopFontFaces> find_desktop_font_faces(const std::string& family, FcConfig* config) {
  if (!config && !FcInit()) return std::nullopt;
  auto regular = same_face(config, family, kRegularWeights);
  auto bold = same_face(config, family, kBoldWeights);
  // WebKit draws a bold weight in synthetic bold from a face lighter than semibold.
  if (!regular || !bold || regular->file == bold->file || bold->weight < FC_WEIGHT_SEMIBOLD ||
      regular->format != bold->format || !single_face_file(regular->file) || !single_face_file(bold->file)) {
    return std::nullopt;
  }
  auto type = content_type(regular->format);
  if (!type) return std::nullopt;
  return DesktopFontFaces{std::move(regular->file), std::move(bold->file), std::move(*type)};
}

DesktopFont find_desktop_font(const std::string& gtk_family, const std::string& webkit_sans_serif,
                              FcConfig* config) {
  DesktopFont font;
  if (!config && !FcInit()) return font;
  // WebKit finds no font at all for a sans-serif family fontconfig lacks, not even for the
  // page's fallback; its own sans-serif then stays.
  if (!gtk_family.empty() && has_family(config, gtk_family)) font.sans_serif = gtk_family;
  font.faces = find_desktop_font_faces(font.sans_serif.value_or(webkit_sans_serif), config);
  return font;
}

}  // namespace zephlane::shell
