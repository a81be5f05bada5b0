// The files.list `q` the fake understands: terms joined by "and", each one of
//   'X' in parents | name = 'X' | name contains 'X' | mimeType = 'X' | mimeType != 'X'
//   trashed = true | trashed = false | sharedWithMe = true
// In quotes, \\ stands for a backslash and \' for an apostrophe. Internal to the fake.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_google.h"

namespace zephlane::fakes {

class DriveQuery {
 public:
  // nullopt when `q` is malformed or has a term the fake does not know; an empty `q` keeps all.
  static std::optional<DriveQuery> parse(const std::string& q);
  bool matches(const DriveItem& item) const;

 private:
  enum class Test { kInParents, kNameIs, kNameContains, kMimeIs, kMimeIsNot, kTrashed, kSharedWithMe };
  struct Term {
    Test test;
    std::string text;
    bool flag = false;
  };
  std::vector<Term> terms_;
};

}  // namespace zephlane::fakes
