// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::testing {

// A strict reader of one JSON object per line, enough to read a log back:
// each key's value as its text (a string decoded; a number, null, or an
// array or object as it stands). nullopt when the line is no valid JSON.
class JsonLine {
 public:
  static std::optional<std::map<std::string, std::string>> Parse(std::string_view text) {
    JsonLine reader(text);
    std::map<std::string, std::string> fields;
    if (!reader.Object(&fields)) return std::nullopt;
    reader.Space();
    if (reader.at_ != text.size()) return std::nullopt;
    return fields;
  }

 private:
  explicit JsonLine(std::string_view text) : text_(text) {}

  void Space() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool Eat(char c) {
    Space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool String(std::string& out) {
    if (!Eat('"')) return false;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c == '\\') {
        if (at_ >= text_.size()) return false;
        c = text_[at_++];
        if (c == 'u') {
          if (at_ + 4 > text_.size()) return false;
          c = static_cast<char>(std::stoi(std::string(text_.substr(at_, 4)), nullptr, 16));
          at_ += 4;
        } else if (c == 'n') {
          c = '\n';
        } else if (c != '"' && c != '\\' && c != '/') {
          return false;
        }
      }
      out += c;
    }
    return Eat('"');
  }
  bool Value(std::string& out) {
    Space();
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '"') return String(out);
    if (at_ < text_.size() && text_[at_] == '{') {
      if (!Object(nullptr)) return false;
    } else if (Eat('[')) {
      if (!Eat(']')) {
        do {
          std::string item;
          if (!Value(item)) return false;
        } while (Eat(','));
        if (!Eat(']')) return false;
      }
    } else if (text_.substr(at_, 4) == "null" || text_.substr(at_, 4) == "true") {
      at_ += 4;
    } else if (text_.substr(at_, 5) == "false") {
      at_ += 5;
    } else {
      if (at_ < text_.size() && text_[at_] == '-') ++at_;
      const std::size_t digits = at_;
      while (at_ < text_.size() &&
             (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.'))
        ++at_;
      if (at_ == digits) return false;
    }
    out = std::string(text_.substr(start, at_ - start));
    return true;
  }
  bool Object(std::map<std::string, std::string>* fields) {
    if (!Eat('{')) return false;
    if (Eat('}')) return true;
    do {
      std::string key, value;
      if (!String(key) || !Eat(':') || !Value(value)) return false;
      if (fields && !fields->emplace(key, value).second) return false;  // a key twice
    } while (Eat(','));
    return Eat('}');
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// One CSV row's cells, quotes undone.
inline std::vector<std::string> CsvCells(std::string_view row) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (quoted) {
      if (c == '"' && i + 1 < row.size() && row[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cells.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

}  // namespace torvane::testing
