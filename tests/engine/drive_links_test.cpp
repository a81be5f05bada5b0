// The link parser: which pasted pieces give a Drive id (and resource key), hostile ones included,
// and how a whole text is split, trimmed and de-duplicated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/drive_links.h"

namespace zephlane {
namespace {

const std::string kId = "1AbCdEfGhIjKlMnOpQrStUvWxYz_0-23";
const std::string kId2 = "0BxYz9876543210zyXWvuTsRqP";
const std::string kId9 = "abcdefghi";
const std::string kId10 = "abcdefghij";
const std::string kId14 = "abcdefghijklmn";
const std::string kId15 = "abcdefghijklmno";
const std::string kId128(128, 'x');
const std::string kId129(129, 'x');

struct LinkCase {
  std::string input;
  std::vector<DriveLink> links;
};

}  // namespace

void PrintTo(const DriveLink& link, std::ostream* out) {
  *out << link.id << (link.resource_key ? " key=" + *link.resource_key : "");
}

namespace {

DriveLink id(const std::string& id, std::optional<std::string> key = std::nullopt) {
  return {id, std::move(key)};
}

TEST(DriveLinks, OnePieceAtATime) {
  const std::string file = "https://drive.google.com/file/d/";
  const LinkCase cases[] = {
      // Bare ids: 15 to 128 characters of the id alphabet.
      {kId, {id(kId)}},
      {kId15, {id(kId15)}},
      {kId14, {}},
      {kId128, {id(kId128)}},
      {kId129, {}},
      {kId + "!", {}},
      {"ÀbcdefghijklmnopQ", {}},
      // The recognised link forms.
      {file + kId + "/view?usp=sharing", {id(kId)}},
      {"https://docs.google.com/document/d/" + kId + "/edit", {id(kId)}},
      {"https://drive.google.com/drive/folders/" + kId, {id(kId)}},
      {"https://drive.google.com/drive/u/0/folders/" + kId + "?resourcekey=0-abc", {id(kId, "0-abc")}},
      {"https://drive.google.com/open?id=" + kId, {id(kId)}},
      {"https://drive.google.com/uc?id=" + kId14 + "&export=download", {id(kId14)}},
      {"https://drive.google.com/open?id=" + kId10, {id(kId10)}},
      {"https://lh3.googleusercontent.com/d/" + kId, {id(kId)}},
      {"HTTPS://DRIVE.GOOGLE.COM/file/d/" + kId, {id(kId)}},
      {"http://drive.google.com:443/file/d/" + kId, {id(kId)}},
      // Ids from the query and the path: length, alphabet, first "id" pair only.
      {"https://drive.google.com/open?id=" + kId9, {}},
      {"https://drive.google.com/open?id=" + kId129, {}},
      {"https://drive.google.com/open?id=bad!&id=" + kId, {}},
      {file + kId + "/view?id=bad!", {id(kId)}},
      {"https://drive.google.com/open?i%64=" + kId, {id(kId)}},
      {"https://drive.google.com/open?id=" + kId + "+x", {}},
      {file + kId + "%21", {}},
      {"https://drive.google.com/file/D/" + kId, {}},
      {"https://drive.google.com/file/d%2F" + kId, {}},
      {"https://drive.google.com/file%2Fd/" + kId, {}},
      {"https://drive.google.com/x/../file/d/" + kId, {id(kId)}},
      {"https://drive.google.com/d/x/%2E%2e/" + kId, {id(kId)}},
      {"https://drive.google.com/file/d/%2e%2e/" + kId, {}},
      {"https://drive.google.com/open#id=" + kId, {}},
      // Resource keys: the first non-empty one, decoded; a fragment is not the query.
      {"https://drive.google.com/open?resourcekey=&resourcekey=k2&id=" + kId, {id(kId, "k2")}},
      {file + kId + "?resourcekey=abc%0D%0AX-Evil:%201", {id(kId, "abc\r\nX-Evil: 1")}},
      {file + kId + "#resourcekey=k", {id(kId)}},
      // How the web's URL standard reads sloppy addresses.
      {"https:drive.google.com/file/d/" + kId, {id(kId)}},
      {"https:\\\\drive.google.com\\file\\d\\" + kId, {id(kId)}},
      {"https://drive%2Egoogle%2Ecom/file/d/" + kId, {id(kId)}},
      {"https://user:pass@docs.google.com/spreadsheets/d/" + kId + "/edit", {id(kId)}},
      {"https://a@b@drive.google.com/file/d/" + kId, {id(kId)}},
      {"drive.google.com/file/d/" + kId, {}},
      // Other hosts and schemes.
      {"https://evil.com/file/d/" + kId, {}},
      {"https://drive.google.com.evil.com/file/d/" + kId, {}},
      {"https://drive.google.com@evil.com/file/d/" + kId, {}},
      {"https://evil.com@drive.google.com/file/d/" + kId, {id(kId)}},
      {"https://evil.com|google.com/file/d/" + kId, {}},
      {"https://evil.com%2F.google.com/file/d/" + kId, {}},
      {"https://drive\x01.google.com/file/d/" + kId, {}},
      {"https://drive.google.com:99999/file/d/" + kId, {}},
      {"https://drive.google.com:44x/file/d/" + kId, {}},
      {"https://@/file/d/" + kId, {}},
      {"https://xn--ggle-0nda.google.com/file/d/" + kId, {}},  // Punycode labels are not read
      {"https://notgoogle.com/file/d/" + kId, {id(kId)}},      // a plain suffix test
      {"ftp://drive.google.com/file/d/" + kId, {}},
      {"javascript:alert(1)//drive.google.com/file/d/" + kId, {}},
      {"data:text/html;base64,PHNjcmlwdD4=", {}},
      {"file:///file/d/" + kId, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_drive_links(c.input), c.links) << c.input;
}

TEST(DriveLinks, WholeTexts) {
  const std::string link = "https://drive.google.com/file/d/" + kId;
  const LinkCase cases[] = {
      {"", {}},
      {" \n\t ", {}},
      {"please download these files", {}},
      {kId + "\n" + kId2, {id(kId), id(kId2)}},
      {kId + "," + kId2 + ";" + kId15, {id(kId), id(kId2), id(kId15)}},
      {kId + "\u00a0" + kId2 + "\u3000" + kId15, {id(kId), id(kId2), id(kId15)}},
      {"<" + kId + "> [" + kId2 + "] ('" + kId15 + "')", {id(kId), id(kId2), id(kId15)}},
      {"See " + link + "/view.", {id(kId)}},
      {"(" + link + ")", {id(kId)}},
      {"\"" + link + "\".", {}},  // the quote stays: only the full stop goes after it
      {"(" + link + ").", {}},
      {link + "?resourcekey=k1 " + kId + " https://drive.google.com/open?id=" + kId + "&resourcekey=k2",
       {id(kId, "k1")}},
      {kId + " " + link + "?resourcekey=k1", {id(kId)}},
      {kId2 + " " + kId + " " + kId2, {id(kId2), id(kId)}},
      {kId15 + " ABCDEFGHIJKLMNO", {id(kId15), id("ABCDEFGHIJKLMNO")}},
      {"data:text/html," + link, {id(kId)}},  // a comma ends a piece wherever it is
  };
  for (const auto& c : cases) EXPECT_EQ(parse_drive_links(c.input), c.links) << c.input;
}

}  // namespace
}  // namespace zephlane
