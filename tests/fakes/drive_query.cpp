/*
 * Parses a Drive search string `q` into terms joined by `and`, and tests items against those
 * terms. tokenize splits the text into words, single-quoted strings and the operators = and !=.
 * parse splits the tokens at each lowercase word `and`, and each group must be exactly three
 * tokens in one of the supported forms. matches keeps an item only when every term holds, so a
 * query with no terms matches everything.
 */
#include "fakes/drive_query.h"

#include <algorithm>
#include <cctype>

namespace zephlane::fakes {
namespace {

struct Token {
  enum Kind { kWord, kString, kOperator } kind;
  std::string text;

  bool is(Kind k, const std::string& t) const { return kind == k && text == t; }
};

// Words, quoted texts and the operators = and !=; nullopt on anything else, a bad escape or an
// unterminated quote.
std::optional<std::vector<Token>> tokenize(const std::string& q) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < q.size();) {
    const unsigned char c = static_cast<unsigned char>(q[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == '\'') {
      std::string text;
      // Inside quotes a backslash escapes only a backslash or a quote, so 'it\'s' reads as it's.
      for (++i;; ++i) {
        if (i >= q.size()) return std::nullopt;
        if (q[i] == '\'') break;
        if (q[i] == '\\') {
          if (++i >= q.size() || (q[i] != '\\' && q[i] != '\'')) return std::nullopt;
        }
        text += q[i];
      }
      // Steps past the closing quote.
      ++i;
      tokens.push_back({Token::kString, std::move(text)});
    } else if (c == '=') {
      tokens.push_back({Token::kOperator, "="});
      ++i;
    } else if (c == '!' && i + 1 < q.size() && q[i + 1] == '=') {
      tokens.push_back({Token::kOperator, "!="});
      i += 2;
    } else if (std::isalnum(c) || c == '_') {
      std::size_t end = i;
      while (end < q.size() && (std::isalnum(static_cast<unsigned char>(q[end])) || q[end] == '_')) ++end;
      tokens.push_back({Token::kWord, q.substr(i, end - i)});
      i = end;
    } else {
      return std::nullopt;
    }
  }
  return tokens;
}

std::string ascii_lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<DriveQuery> DriveQuery::parse(const std::string& q) {
  auto tokens = tokenize(q);
  if (!tokens) return std::nullopt;
  DriveQuery query;
  // An empty or all-space q has no terms and matches every item.
  if (tokens->empty()) return query;

  // Each `and` opens a new group. A leading or doubled `and` therefore leaves an empty group,
  // which fails the size check.
  std::vector<std::vector<Token>> groups(1);
  for (auto& token : *tokens) {
    if (token.is(Token::kWord, "and")) {
      groups.emplace_back();
    } else {
      groups.back().push_back(std::move(token));
    }
  }
  for (const auto& t : groups) {
    // Each group must be operand, operator, operand, so an `or` clause makes a longer group and is
    // refused.
    if (t.size() != 3) return std::nullopt;
    const bool string_operand = t[2].kind == Token::kString;
    if (t[0].kind == Token::kString && t[1].is(Token::kWord, "in") && t[2].is(Token::kWord, "parents")) {
      query.terms_.push_back({Test::kInParents, t[0].text});
    } else if (t[0].is(Token::kWord, "name") && t[1].is(Token::kOperator, "=") && string_operand) {
      query.terms_.push_back({Test::kNameIs, t[2].text});
    } else if (t[0].is(Token::kWord, "name") && t[1].is(Token::kWord, "contains") && string_operand) {
      // The needle is lowered here and the name at match time, so contains ignores ASCII case
      // while = stays exact.
      query.terms_.push_back({Test::kNameContains, ascii_lower(t[2].text)});
    } else if (t[0].is(Token::kWord, "mimeType") && t[1].is(Token::kOperator, "=") && string_operand) {
      query.terms_.push_back({Test::kMimeIs, t[2].text});
    } else if (t[0].is(Token::kWord, "mimeType") && t[1].is(Token::kOperator, "!=") && string_operand) {
      query.terms_.push_back({Test::kMimeIsNot, t[2].text});
    } else if (t[0].is(Token::kWord, "trashed") && t[1].is(Token::kOperator, "=") &&
               (t[2].is(Token::kWord, "true") || t[2].is(Token::kWord, "false"))) {
      // trashed takes a bare word true or false, not a quoted string.
      query.terms_.push_back({Test::kTrashed, "", t[2].text == "true"});
    } else if (t[0].is(Token::kWord, "sharedWithMe") && t[1].is(Token::kOperator, "=") &&
               t[2].is(Token::kWord, "true")) {
      // Only `sharedWithMe = true` is accepted.
      query.terms_.push_back({Test::kSharedWithMe, "", true});
    } else {
      return std::nullopt;
    }
  }
  return query;
}

bool DriveQuery::matches(const DriveItem& item) const {
  return std::all_of(terms_.begin(), terms_.end(), [&](const Term& term) {
    switch (term.test) {
      case Test::kInParents:
        return std::find(item.parents.begin(), item.parents.end(), term.text) != item.parents.end();
      case Test::kNameIs:
        return item.name == term.text;
      case Test::kNameContains:
        return ascii_lower(item.name).find(term.text) != std::string::npos;
      case Test::kMimeIs:
        return item.mime_type == term.text;
      case Test::kMimeIsNot:
        return item.mime_type != term.text;
      case Test::kTrashed:
        return item.trashed == term.flag;
      case Test::kSharedWithMe:
        return item.shared_with_me;
    }
    // Keeps every path of the lambda returning a bool.
    return false;
  });
}

}  // namespace zephlane::fakes
