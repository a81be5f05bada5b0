#include "shell/desktop_font.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace zephlane::shell {
namespace {

const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t be32(const std::string& b, std::size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

// DejaVu Sans Bold declaring itself semibold (the OS/2 table's weight class): a family with a face
// of its own for CSS 600.
void write_semibold(const std::filesystem::path& to) {
  std::string font = read_file(kDejaVu / "DejaVuSans-Bold.ttf");
  const std::size_t tables = (std::uint8_t(font[4]) << 8) | std::uint8_t(font[5]);
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t record = 12 + 16 * i;
    if (font.compare(record, 4, "OS/2") != 0) continue;
    const std::size_t weight_class = be32(font, record + 8) + 4;
    font[weight_class] = 0x02;  // 600
    font[weight_class + 1] = 0x58;
  }
  std::ofstream(to, std::ios::binary) << font;
}

// A fontconfig configuration that knows the fonts of `dir` alone.
std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config_of(const std::filesystem::path& dir) {
  std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcConfigCreate(), FcConfigDestroy);
  const std::string xml = "<?xml version=\"1.0\"?><fontconfig><dir>" + dir.string() + "</dir><cachedir>" +
                          (dir / "cache").string() + "</cachedir></fontconfig>";
  EXPECT_TRUE(
      FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue));
  EXPECT_TRUE(FcConfigBuildFonts(config.get()));
  return config;
}

TEST(DesktopFont, FacesOnlyWhereThePageLooksAsWithTheSystemFont) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // from DejaVu; "semibold" is the patched bold
    const char* family;
    bool found;
  };
  const Case cases[] = {
      {"regular and bold", {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}, "DejaVu Sans", true},
      {"a generic family takes what fontconfig picks",
       {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
       "sans-serif",
       true},
      {"no bold face: drawn in synthetic bold", {"DejaVuSans.ttf"}, "DejaVu Sans", false},
      {"a semibold face of its own for 600",
       {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "semibold"},
       "DejaVu Sans",
       false},
      {"a family the desktop lacks: WebKit falls back",
       {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
       "Cantarell",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir temp;
    for (const std::string& file : c.files) {
      if (file == "semibold") {
        write_semibold(temp.path() / "DejaVuSans-SemiBold.ttf");
      } else {
        std::filesystem::copy_file(kDejaVu / file, temp.path() / file);
      }
    }
    auto config = config_of(temp.path());
    auto faces = find_desktop_font_faces(c.family, config.get());
    EXPECT_EQ(faces.has_value(), c.found);
    if (!faces || !c.found) continue;
    EXPECT_EQ(faces->regular, (temp.path() / "DejaVuSans.ttf").string());
    EXPECT_EQ(faces->bold, (temp.path() / "DejaVuSans-Bold.ttf").string());
    EXPECT_EQ(faces->content_type, "font/ttf");
  }
}

}  // namespace
}  // namespace zephlane::shell
