// Reads an archive back with three independent readers: `unzip -t` (every CRC), `zipinfo -v`
// (the header fields of each entry) and Python's zipfile (names, flags, sizes and contents
// compared with the source files). Every archive a test makes goes through all three.
//
//   ArchiveReport r = read_archive(zip_path, {{"Docs/", std::nullopt}, {"Docs/a.txt", src / "a.txt"}});
//   EXPECT_TRUE(r.problems.empty()) << r.problems;
//   EXPECT_EQ(r.entries[1].method, 8);
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json_read.h"

namespace zephlane::testing {

// One archive entry a test expects, in archive order; `read_archive` builds both the zipinfo line
// and the Python manifest row from it.
struct ExpectedEntry {
  std::string name;
  // When `source` is set, Python compares the entry's contents with that file chunk by chunk.
  std::optional<std::filesystem::path> source;  // none for a folder entry
  // Set for an entry written with the large-file option: its zipinfo line must then show version
  // 4.5 instead of 2.0 or 1.0.
  bool large = false;
};

// One entry as Python's zipfile saw it, filled from the JSON that `kPythonReader` prints.
struct ReadEntry {
  std::string name;
  int method = -1;  // 0 stored, 8 deflated
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  // The entry's general-purpose flag bits.
  std::uint32_t flags = 0;
  // The high 16 bits of the entry's external attributes, e.g. 0100644 for a regular file.
  std::uint32_t unix_mode = 0;
};

struct ArchiveReport {
  std::string problems;  // empty when every reader agreed with the expectations
  // Left empty when Python's output cannot be parsed, so check `problems` before indexing it.
  std::vector<ReadEntry> entries;
};

// Wraps the text in single quotes so the shell passes it as one word, with nothing expanded. Each
// quote inside becomes '\'', which closes the quoting, adds an escaped quote and reopens it. For
// example, it's becomes 'it'\''s'.
inline std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Runs a shell command; its exit status and what it printed.
inline std::pair<int, std::string> run_command(const std::string& command) {
  std::string output;
  // Appending 2>&1 puts stderr into the captured output, so a failing tool's complaint reaches the
  // report.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  const int status = ::pclose(pipe);
  // A command ended by a signal has no exit code, so it reports -1, the same as a failed popen.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Gives two lowercase hex digits per byte, high nibble first, so "a/" gives "612f". The Python
// reader turns this back with bytes.fromhex. A path that is not valid UTF-8 can therefore cross
// the JSON manifest unchanged.
inline std::string hex_bytes(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The reader in Python: prints a JSON object {problems, entries}.
inline constexpr const char* kPythonReader = R"(
import json, sys, zipfile
archive, manifest = sys.argv[1], sys.argv[2]
expected = json.load(open(manifest))
problems, entries = [], []
with zipfile.ZipFile(archive) as z:
    infos = z.infolist()
    names, want = [i.filename for i in infos], [e[0] for e in expected]
    if names != want:
        problems.append("python: names %r, expected %r" % (names, want))
    for info, (name, source) in zip(infos, expected):
        entries.append({"name": info.filename, "method": info.compress_type, "compressed": info.compress_size,
                        "size": info.file_size, "flags": info.flag_bits, "mode": info.external_attr >> 16})
        high = any(b > 0x7F for b in info.filename.encode("utf-8"))
        if bool(info.flag_bits & 0x800) != high or info.flag_bits & ~0x800:
            problems.append("python: %s has flag bits %#x" % (name, info.flag_bits))
        if source is None:
            if not info.is_dir():
                problems.append("python: %s is not a folder entry" % name)
            continue
        with z.open(info) as got, open(bytes.fromhex(source), "rb") as src:
            while True:
                a, b = got.read(1 << 20), src.read(1 << 20)
                if a != b:
                    problems.append("python: contents of %s differ" % name)
                    break
                if not a:
                    break
print(json.dumps({"problems": problems, "entries": entries}))
)";

// zipinfo -v: the fields we fix, entry by entry, as "name|origin|version|method|time|extended|mode".
inline std::vector<std::string> zipinfo_lines(const std::string& output) {
  std::vector<std::string> out;
  std::istringstream in(output);
  std::string line;
  // Returns whatever follows the first colon, without its leading spaces.
  auto value = [](const std::string& l) {
    const auto colon = l.find(':');
    std::string v = l.substr(colon + 1);
    v.erase(0, v.find_first_not_of(' '));
    return v;
  };
  std::string current;
  int name_at = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("Central directory entry #")) {
      // Each new header closes the entry gathered so far, and the entry after the last header is
      // pushed after the loop. Fields seen before the first header are dropped when `current` is
      // cleared.
      if (!current.empty()) out.push_back(current);
      current.clear();
      name_at = 3;  // the name is the third line after this header
      continue;
    }
    // Counts down one line at a time, and the line where the count reaches zero is taken as the
    // name, without its leading spaces.
    if (name_at > 0 && --name_at == 0) {
      current = line.substr(line.find_first_not_of(' '));
      continue;
    }
    if (line.find("file system or operating system of origin:") != std::string::npos ||
        line.find("minimum software version required to extract:") != std::string::npos ||
        line.find("compression method:") != std::string::npos ||
        line.find("file last modified on (DOS date/time):") != std::string::npos ||
        line.find("extended local header:") != std::string::npos) {
      current += "|" + value(line);
    } else if (line.find("Unix file attributes (") != std::string::npos) {
      const auto open = line.find('(');
      current += "|" + line.substr(open + 1, line.find(' ', open) - open - 1);
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

inline std::string expected_zipinfo_line(const ExpectedEntry& e, bool deflated) {
  const bool folder = !e.source;
  // A large entry needs 4.5 whatever its kind. Folders and deflated files need 2.0, and stored
  // files need 1.0. For example, {"big", src, true} stored gives "big|Unix|4.5|none
  // (stored)|no|1980 Jan 1 00:00:00|100644".
  const std::string version = e.large ? "4.5" : (folder || deflated) ? "2.0" : "1.0";
  // A folder is expected stored even when `deflated` is set.
  const std::string method = (deflated && !folder) ? "deflated" : "none (stored)";
  return e.name + "|Unix|" + version + "|" + method + "|no|1980 Jan 1 00:00:00|" +
         (folder ? "040755" : "100644");
}

// `deflated`: the file entries are expected deflated (folders are always stored).
inline ArchiveReport read_archive(const std::filesystem::path& archive,
                                  const std::vector<ExpectedEntry>& expected, bool deflated) {
  ArchiveReport report;
  const auto [unzip_status, unzip_out] = run_command("unzip -t " + shell_quote(archive.string()));
  // A failing reader adds its output and the checks go on, so one report carries what all three
  // readers found.
  if (unzip_status != 0) report.problems += "unzip -t failed:\n" + unzip_out + "\n";

  const auto [zipinfo_status, zipinfo_out] = run_command("zipinfo -v " + shell_quote(archive.string()));
  if (zipinfo_status != 0) report.problems += "zipinfo -v failed:\n" + zipinfo_out + "\n";
  // zipinfo prints the fields in its own order: origin, version, method, extended, time.
  std::vector<std::string> want;
  for (const auto& e : expected) want.push_back(expected_zipinfo_line(e, deflated));
  const std::vector<std::string> got = zipinfo_lines(zipinfo_out);
  if (got != want) {
    report.problems += "zipinfo entries differ:\n";
    for (const auto& l : got) report.problems += "  got  " + l + "\n";
    for (const auto& l : want) report.problems += "  want " + l + "\n";
  }

  Json manifest = Json::array();
  for (const auto& e : expected) {
    // Each manifest row is [name, hex of the source path's bytes] or [name, null] for a folder,
    // which the Python reader takes as "must be a folder entry".
    manifest.push_back(Json::array({e.name, e.source ? Json(hex_bytes(e.source->native())) : Json(nullptr)}));
  }
  // Written beside the archive and removed right after Python has run, so each archive has its own
  // manifest.
  const std::filesystem::path manifest_path = archive.string() + ".manifest.json";
  std::ofstream(manifest_path) << manifest.dump();
  const auto [py_status, py_out] =
      run_command("python3 -c " + shell_quote(kPythonReader) + " " + shell_quote(archive.string()) + " " +
                  shell_quote(manifest_path.string()));
  std::filesystem::remove(manifest_path);
  Json answer;
  try {
    // If Python crashed or printed something else, its raw output becomes the problem. The report
    // is then returned with no entries, but the unzip and zipinfo findings are kept.
    answer = Json::parse(py_out);
  } catch (const std::exception&) {
    report.problems += "python zipfile failed:\n" + py_out + "\n";
    return report;
  }
  for (const auto& p : answer["problems"]) report.problems += p.get<std::string>() + "\n";
  for (const auto& e : answer["entries"]) {
    // Entries come in the archive's own order, which Python has already compared with the expected
    // names.
    report.entries.push_back({e["name"], e["method"], e["compressed"], e["size"], e["flags"], e["mode"]});
  }
  // Checked after parsing, so a JSON answer followed by a nonzero exit still fails the test.
  if (py_status != 0) report.problems += "python exited with " + std::to_string(py_status) + "\n";
  return report;
}

}  // namespace zephlane::testing
