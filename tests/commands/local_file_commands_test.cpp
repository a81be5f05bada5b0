// The local-file commands as the page calls them: through core_commands() and the real
// dispatcher, with camelCase arguments, JSON answers and the errors' display texts.
#include <gtest/gtest.h>

#include "local/local_fs_support.h"
#include "support/core_fixture.h"

namespace zephlane {
namespace {

namespace fs = std::filesystem;
using testing::CoreFixture;
using testing::write_file;

// HOME points at a fresh temporary folder, so the listing's home path and roots are known in
// advance, and USER is set to a fixed test name.
class LocalFileCommands : public ::testing::Test {
 protected:
  LocalFileCommands() : root(folder.path().string()) {
    core.env.set("HOME", root).set("USER", "zephlane-test-nobody");
  }
  // Members are built in declaration order, and root is built from folder, so folder must stay
  // declared before root.
  CoreFixture core;
  testing::TempDir folder;
  std::string root;
};

// The whole answer is compared as a dumped string, so key order counts: currentPath, parentPath,
// homePath, roots, entries. The dot file is hidden by default, Documents comes before b.txt, and
// the roots hold Home and its Documents.
TEST_F(LocalFileCommands, ListingAnswersItsRecord) {
  write_file(folder.path() / "b.txt", "abc");
  write_file(folder.path() / ".hidden", "");
  fs::create_directory(folder.path() / "Documents");
  // 1 s plus 999,900,000 ns shows as modifiedMs 1999, so the extra 0.9 ms is cut off and not
  // rounded up.
  testing::set_mtime(folder.path() / "b.txt", 1, 999'900'000);
  testing::set_mtime(folder.path() / "Documents", 0, 0);

  const std::string expected =
      R"({"currentPath":")" + root + R"(","parentPath":")" + folder.path().parent_path().string() +
      R"(","homePath":")" + root + R"(","roots":[{"name":"Home","path":")" + root +
      R"(","size":0,"modifiedMs":null,"isDir":true,"key":")" + root +
      R"(","lossy":false},{"name":"Documents","path":")" + root +
      R"(/Documents","size":0,"modifiedMs":null,"isDir":true,"key":")" + root +
      R"(/Documents","lossy":false}],"entries":[{"name":"Documents","path":")" + root +
      R"(/Documents","size":0,"modifiedMs":0,"isDir":true,"key":")" + root +
      R"(/Documents","lossy":false},{"name":"b.txt","path":")" + root +
      R"(/b.txt","size":3,"modifiedMs":1999,"isDir":false,"key":")" + root + R"(/b.txt","lossy":false}]})";
  // Absent keys, explicit nulls and a path padded with blanks alongside showHidden false all give
  // the same record, so this command trims its path.
  for (const Json& args : {Json::object(), Json{{"path", nullptr}, {"showHidden", nullptr}},
                           Json{{"path", "  " + root + "  "}, {"showHidden", false}}}) {
    const CommandReply reply = core.call("list_local_files", args);
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value.dump(), expected) << args.dump();
  }
  // With showHidden true the dot file joins the two entries, making three.
  const CommandReply hidden = core.call("list_local_files", {{"path", root}, {"showHidden", true}});
  ASSERT_TRUE(hidden.ok);
  EXPECT_EQ(hidden.value["entries"].size(), 3u);
}

// Each failure has ok false and answers its display text: invalid-input errors carry their own
// message, and file-system errors carry the OS text and error code.
TEST_F(LocalFileCommands, FailuresAnswerTheirDisplayText) {
  write_file(folder.path() / "file", "");
  const struct {
    const char* command;
    Json args;
    std::string text;
  } cases[] = {
      {"list_local_files",
       {{"path", root + "/nope"}},
       "Dữ liệu đầu vào không hợp lệ: Thư mục không tồn tại: " + root + "/nope"},
      {"list_local_files",
       {{"path", root + "/file"}},
       "Dữ liệu đầu vào không hợp lệ: Đường dẫn không phải là thư mục: " + root + "/file"},
      {"create_local_folder",
       {{"parentPath", root}, {"name", "a:b"}},
       "Dữ liệu đầu vào không hợp lệ: Tên thư mục máy tính không hợp lệ (không được chứa ký tự đặc biệt như "
       "/ "
       "\\ : * ? \" < > | hoặc kết thúc bằng dấu chấm)."},
      {"create_local_folder",
       {{"parentPath", root}, {"name", "file"}},
       "Lỗi đọc/ghi tệp: File exists (os error 17)"},
      {"get_local_image_preview",
       {{"path", root + "/notes.txt"}},
       "Dữ liệu đầu vào không hợp lệ: Định dạng tệp không hỗ trợ xem trước ảnh."},
      {"reveal_in_folder",
       {{"path", root + "/nope"}},
       "Lỗi đọc/ghi tệp: No such file or directory (os error 2)"},
      // Not trimmed: the blank belongs to the name.
      {"reveal_in_folder", {{"path", " " + root}}, "Lỗi đọc/ghi tệp: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const CommandReply reply = core.call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.command;
    EXPECT_EQ(reply.value, Json(c.text)) << c.command;
  }
}

// Each call lacks one argument or has one of the wrong type. Afterwards the temporary folder is
// still empty, so no failed create_local_folder made anything.
TEST_F(LocalFileCommands, ArgumentsAreReadByTheirKeys) {
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"list_local_files", {{"path", 5}}},
           {"list_local_files", {{"showHidden", "yes"}}},
           {"create_local_folder", {{"name", "x"}}},
           {"create_local_folder", {{"parentPath", root}}},
           {"get_local_image_preview", Json::object()},
           {"reveal_in_folder", {{"path", nullptr}}},
       }) {
    const CommandReply reply = core.call(command, args);
    EXPECT_FALSE(reply.ok) << command << " " << args.dump();
  }
  EXPECT_TRUE(fs::is_empty(folder.path()));
  // The parent is read first, as the command declares its arguments.
  EXPECT_EQ(
      core.call("create_local_folder", Json::object()).value,
      Json("invalid args `parentPath` for command `create_local_folder`: command create_local_folder missing "
           "required key parentPath"));
}

// The parent has a trailing slash and the name is padded with blanks. The name is trimmed and the
// path is joined without a doubled slash, and the answer's keys follow the same order as a listing
// entry.
TEST_F(LocalFileCommands, FolderAndPreviewAnswers) {
  const CommandReply created =
      core.call("create_local_folder", {{"parentPath", root + "/"}, {"name", " Mới "}});
  ASSERT_TRUE(created.ok) << created.value.dump();
  std::vector<std::string> keys;
  for (const auto& [key, value] : created.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "size", "modifiedMs", "isDir", "key", "lossy"}));
  EXPECT_EQ(created.value["name"], "Mới");
  EXPECT_EQ(created.value["path"], root + "/Mới");
  EXPECT_EQ(created.value["isDir"], true);
  EXPECT_TRUE(created.value["modifiedMs"].is_number_integer());

  write_file(folder.path() / "a.png", "foo");
  const CommandReply preview = core.call("get_local_image_preview", {{"path", root + "/a.png"}});
  ASSERT_TRUE(preview.ok);
  // The file holds "foo", which encodes to Zm9v, and is not a real PNG, so image/png comes from
  // the .png name.
  EXPECT_EQ(preview.value, Json("data:image/png;base64,Zm9v"));
}

}  // namespace
}  // namespace zephlane
