// The desktop's UI font as web fonts for the page. WebKitGTK resolves a system font through
// fontconfig once per size and weight, over a millisecond each, and the first frame uses a couple
// of dozen of them; a web font is parsed once and serves every size. The style sheet declares the
// family "Zephlane UI" with a regular face (weights up to 500) and a bold one (600 and up), the
// document preloads both, and the shell serves them from the files found here. A request it cannot
// serve fails, and the page falls back to sans-serif, the same font resolved the slow way.
#pragma once

#include <fontconfig/fontconfig.h>

#include <optional>
#include <string>
#include <string_view>

namespace zephlane::shell {

inline constexpr std::string_view kFontRegularPath = "/fonts/ui-regular";
inline constexpr std::string_view kFontBoldPath = "/fonts/ui-bold";

struct DesktopFontFaces {
  std::string regular;  // font files
  std::string bold;
  std::string content_type;  // "font/ttf" or "font/otf"
};

// The files fontconfig gives `family` (WebKit's sans-serif) for the page's two faces; `config`
// null is the process's own configuration. Found only when the page would look exactly as with
// the system font: a match WebKit itself would take, the regular file fontconfig's choice at 400
// and 500, the bold one, semibold or heavier, at 600, 700, 800 and 900 (a lighter one WebKit
// would draw in synthetic bold). Plain single-face outline files only: a variable font names its
// face by an index a web font cannot give, and a collection holds faces the page never uses (a
// CJK one tens of megabytes).
std::optional<DesktopFontFaces> find_desktop_font_faces(const std::string& family,
                                                        FcConfig* config = nullptr);

// What the page is drawn in: the family WebKit's sans-serif becomes (none: WebKit's own stays) and
// the faces served for it.
struct DesktopFont {
  std::optional<std::string> sans_serif;
  std::optional<DesktopFontFaces> faces;
};

// The desktop font for GTK's font family `gtk_family` (empty when GTK names none), where
// `webkit_sans_serif` is WebKit's own sans-serif family: GTK's family when fontconfig has a font of
// that very family (not one it substitutes), and the faces of whichever family sans-serif is then.
DesktopFont find_desktop_font(const std::string& gtk_family, const std::string& webkit_sans_serif,
                              FcConfig* config = nullptr);

}  // namespace zephlane::shell
