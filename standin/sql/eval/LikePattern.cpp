/*
 * Matches T-SQL LIKE by decoding the pattern and the text from UTF-8 into code points, compiling
 * the pattern once into a list of elements, and walking the text against that list. Case is folded
 * on both sides: Compile folds literals and set bounds, and Match folds each text character before
 * comparing. The escape text must decode to exactly one code point.
 */
#include "standin/sql/eval/LikePattern.h"

#include <vector>

#include "standin/sql/Messages.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql {
namespace {

std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the count of continuation bytes, for example 0xC3 gives 1. A sequence
    // cut short at the string's end keeps the bits read so far, and i advances by the bytes
    // actually consumed.
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    // The mask keeps the lead byte's payload bits: 0x1F for one extra byte, 0x0F for two, 0x07 for
    // three.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    size_t j = 1;
    for (; j <= static_cast<size_t>(extra) && i + j < s.size(); ++j)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3F);
    out.push_back(cp);
    i += j;
  }
  return out;
}

// Case folding for ASCII and Latin-1 letters, what the server's names and paths use.
char32_t Fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // Latin-1 capitals 0xC0 to 0xDE map 32 higher, skipping the multiplication sign at 0xD7.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}

// One element of a compiled pattern.
struct Element {
  enum class Kind { AnyRun, AnyOne, Literal, Set } kind;
  char32_t literal = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;  // Set: inclusive ranges
};

std::vector<Element> Compile(const std::u32string& p, std::optional<char32_t> escape) {
  std::vector<Element> out;
  for (size_t i = 0; i < p.size(); ++i) {
    char32_t c = p[i];
    // An escape character at the pattern's very end is no escape, and it falls to the other cases.
    if (escape && c == *escape && i + 1 < p.size()) {
      out.push_back({Element::Kind::Literal, Fold(p[++i]), false, {}});
    } else if (c == '%') {
      // Adjacent % marks collapse into one AnyRun, so Match keeps a single backtrack point for
      // them.
      if (out.empty() || out.back().kind != Element::Kind::AnyRun) out.push_back({Element::Kind::AnyRun, 0, false, {}});
    } else if (c == '_') {
      out.push_back({Element::Kind::AnyOne, 0, false, {}});
    } else if (c == '[' && p.find(']', i + 1) != std::u32string::npos) {
      Element set{Element::Kind::Set, 0, false, {}};
      size_t j = i + 1;
      if (p[j] == '^' && p.find(']', j + 1) != std::u32string::npos) {
        set.negated = true;
        ++j;
      }
      // A ']' right after the opening bracket is a member, as is '-' at either end.
      for (bool first = true; j < p.size() && (p[j] != ']' || first); ++j, first = false) {
        char32_t lo = Fold(p[j]);
        // A range needs a character after '-' that is not ']', so "[a-]" holds 'a' and '-'.
        if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
          set.ranges.emplace_back(lo, Fold(p[j + 2]));
          j += 2;
        } else {
          set.ranges.emplace_back(lo, lo);
        }
      }
      out.push_back(std::move(set));
      // j rests on the closing ']', and the loop's ++i steps past it.
      i = j;
    } else {
      out.push_back({Element::Kind::Literal, Fold(c), false, {}});
    }
  }
  return out;
}

bool MatchesOne(const Element& e, char32_t c) {
  switch (e.kind) {
    case Element::Kind::AnyOne: return true;
    case Element::Kind::Literal: return e.literal == c;
    case Element::Kind::Set: {
      bool in = false;
      for (const auto& [lo, hi] : e.ranges) in = in || (c >= lo && c <= hi);
      return in != e.negated;
    }
    case Element::Kind::AnyRun: return true;
  }
  return false;
}

// Greedy matching with one backtrack point per %, linear in practice.
bool Match(const std::vector<Element>& pattern, const std::u32string& text) {
  size_t p = 0, t = 0;
  size_t star = std::string::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p].kind == Element::Kind::AnyRun) {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && MatchesOne(pattern[p], Fold(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p].kind == Element::Kind::AnyRun) ++p;
  return p == pattern.size();
}

}  // namespace

bool LikeMatch(const std::string& text, const std::string& pattern, const std::optional<std::string>& escape) {
  std::optional<char32_t> escape_char;
  if (escape) {
    std::u32string e = Decode(*escape);
    // ESCAPE '' or ESCAPE 'ab' decodes to 0 or 2 code points and throws 506.
    if (e.size() != 1) throw SqlError{506, 16, FormatMessage(kInvalidEscape, {*escape})};
    escape_char = e[0];
  }
  return Match(Compile(Decode(pattern), escape_char), Decode(text));
}

}  // namespace standin::sql
