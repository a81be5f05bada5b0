/*
 * Checks how the desktop font lookup picks faces and a sans-serif family, each time against a
 * fontconfig configuration that sees only a temporary folder of DejaVu files copied from the
 * system font folder. Helpers read whole files, patch a bold face into a semibold one, and pack
 * faces into a collection by rewriting their table offsets. Each case builds its own folder and
 * configuration, first checks that fontconfig counts exactly the faces written, then compares what
 * the lookup returns. Every test needs the DejaVu fonts at the fixed path below.
 */
#include "shell/desktop_font.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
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
  // Table records start at byte 12 and take 16 bytes each: a 4-byte tag, then a checksum, then the
  // table's offset at byte 8.
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t record = 12 + 16 * i;
    if (font.compare(record, 4, "OS/2") != 0) continue;
    // The weight class sits 4 bytes into the OS/2 table.
    const std::size_t weight_class = be32(font, record + 8) + 4;
    font[weight_class] = 0x02;  // 600
    font[weight_class + 1] = 0x58;
  }
  std::ofstream(to, std::ios::binary) << font;
}

// A collection of the DejaVu `faces` in one file, the first its first face, as the CJK fonts ship.
void write_collection(const std::vector<std::string>& faces, const std::filesystem::path& to) {
  std::string header = "ttcf";
  header += std::string("\x00\x01\x00\x00", 4);  // version 1.0
  auto put32 = [](std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (24 - 8 * i));
  };
  // Zero-filled room for the 12-byte header and one 4-byte offset per face; put32 writes into
  // existing bytes, so the resize must come first.
  header.resize(12 + 4 * faces.size());
  put32(header, 8, std::uint32_t(faces.size()));
  std::string body;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    std::string font = read_file(kDejaVu / faces[f]);
    // Each face starts after the header and the faces already added; with two faces the header is
    // 20 bytes, so the first face's base is 20.
    const std::uint32_t base = std::uint32_t(header.size() + body.size());
    put32(header, 12 + 4 * f, base);
    // Table offsets count from the start of the file.
    const std::size_t tables = (std::uint8_t(font[4]) << 8) | std::uint8_t(font[5]);
    // Shifts every table record's offset by the face's base.
    for (std::size_t i = 0; i < tables; ++i) put32(font, 12 + 16 * i + 8, be32(font, 12 + 16 * i + 8) + base);
    // Pads each face to a multiple of 4 (10 bytes become 12), so the next base stays aligned.
    font.resize((font.size() + 3) / 4 * 4, '\0');
    body += font;
  }
  std::ofstream(to, std::ios::binary) << header << body;
}

// A fontconfig configuration that knows the fonts of `dir` alone.
std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config_of(const std::filesystem::path& dir) {
  // The configuration names only the temporary folder as a font dir and keeps its cache there, so
  // system fonts and the system cache are left out.
  std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcConfigCreate(), FcConfigDestroy);
  const std::string xml = "<?xml version=\"1.0\"?><fontconfig><dir>" + dir.string() + "</dir><cachedir>" +
                          (dir / "cache").string() + "</cachedir></fontconfig>";
  EXPECT_TRUE(
      FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue));
  // Scans the named folder; until then the configuration holds no fonts.
  EXPECT_TRUE(FcConfigBuildFonts(config.get()));
  return config;
}

TEST(DesktopFont, FacesOnlyWhereThePageLooksAsWithTheSystemFont) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // from DejaVu; "semibold" is the patched bold, "*.ttc" collections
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
      {"collections whose first faces are the family's", {"regular.ttc", "bold.ttc"}, "DejaVu Sans", false},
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
      } else if (file == "regular.ttc") {
        write_collection({"DejaVuSans.ttf", "DejaVuSerif.ttf"}, temp.path() / file);
      } else if (file == "bold.ttc") {
        write_collection({"DejaVuSans-Bold.ttf", "DejaVuSerif-Bold.ttf"}, temp.path() / file);
      } else {
        std::filesystem::copy_file(kDejaVu / file, temp.path() / file);
      }
    }
    auto config = config_of(temp.path());
    int known = 0;  // each collection holds two faces
    for (const std::string& file : c.files) known += file.ends_with(".ttc") ? 2 : 1;
    // The lookup is only judged once fontconfig is seen to hold exactly these faces; regular.ttc
    // plus bold.ttc gives 4.
    ASSERT_EQ(FcConfigGetFonts(config.get(), FcSetSystem)->nfont, known);
    auto faces = find_desktop_font_faces(c.family, config.get());
    EXPECT_EQ(faces.has_value(), c.found);
    // Paths are only compared where faces are expected.
    if (!faces || !c.found) continue;
    // Only the DejaVu Sans files are compared, the generic sans-serif case included, since no
    // other family has both faces here.
    EXPECT_EQ(faces->regular, (temp.path() / "DejaVuSans.ttf").string());
    EXPECT_EQ(faces->bold, (temp.path() / "DejaVuSans-Bold.ttf").string());
    EXPECT_EQ(faces->content_type, "font/ttf");
  }
}

// WebKit finds no font for a sans-serif family fontconfig lacks, not even the page's fallback.
TEST(DesktopFont, SansSerifBecomesGtksFamilyOnlyWhereFontconfigHasIt) {
  struct Case {
    const char* gtk_family;
    std::optional<std::string> sans_serif;
  };
  const Case cases[] = {
      {"DejaVu Sans", "DejaVu Sans"},
      {"dejavu sans", "dejavu sans"},
      {"Cantarell", std::nullopt},
      {"Sans", std::nullopt},  // fontconfig's name for its default, not a family
      {"", std::nullopt},
  };
  testing::TempDir temp;
  for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
    std::filesystem::copy_file(kDejaVu / file, temp.path() / file);
  auto config = config_of(temp.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gtk_family);
    DesktopFont font = find_desktop_font(c.gtk_family, "sans-serif", config.get());
    // Found families keep the GTK spelling, so "dejavu sans" stays lower-case.
    EXPECT_EQ(font.sans_serif, c.sans_serif);
    // Either way the page gets the faces WebKit's sans-serif draws in.
    EXPECT_EQ(font.faces ? font.faces->regular : "", (temp.path() / "DejaVuSans.ttf").string());
  }
}

}  // namespace
}  // namespace zephlane::shell
