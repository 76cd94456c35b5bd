/*
 * Holds the fast JSON check to the full reader, Json::accept. Fixed tables pin the result for
 * chosen texts and the length of a leading value, and a run of random edits looks for a text that
 * the fast check accepts and the reader refuses.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/json.h"
#include "core/json_validate.h"

namespace talvex {
namespace {

// The fast check must never accept what the full reader refuses.
void expect_agrees(const std::string& text, bool expected) {
  EXPECT_EQ(is_valid_json(text), expected) << text;
  if (is_valid_json(text)) {
    EXPECT_TRUE(Json::accept(text)) << text;
  }
}

TEST(JsonValidate, TableOfTexts) {
  // The refused texts include lone surrogates, written as escapes or as raw bytes, and an overlong
  // UTF-8 form, besides plain grammar errors.
  const std::pair<const char*, bool> cases[] = {
      {R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", true},
      {R"( [1, -0, 0.5, 1e10, -2.5E-3, 9223372036854775807] )", true},
      {R"("\u00e9\ud83d\ude00\n\"\\\/")", true},
      {"\"\xC3\xA9\xF0\x9F\x98\x80\"", true},
      {"{}", true},
      {"[]", true},
      {"", false},
      {"{", false},
      {R"({"a":1,})", false},
      {"[1,]", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"+1", false},
      {"1e", false},
      {"tru", false},
      {"nul", false},
      {R"({"a" 1})", false},
      {R"({a:1})", false},
      {"\"\x01\"", false},
      {R"("\x")", false},
      {R"("\ud800")", false},
      {R"("\udc00")", false},
      {"\"\xC0\xAF\"", false},
      {"\"\xED\xA0\x80\"", false},
      {"\"\xFF\"", false},
      {"\"abc", false},
      {"{} {}", false},
      {"[1] x", false},
  };
  for (const auto& [text, ok] : cases) expect_agrees(text, ok);
}

// The value at the start of a text and where it ends; 0 for none or too deep.
TEST(JsonValidate, LengthOfTheLeadingValue) {
  const struct {
    const char* text;
    int depth;
    std::size_t length;
  } cases[] = {
      {R"({"a":[1,{"b":"}"}]},"next")", 8, 19},
      {R"("x\"y" tail)", 8, 6},
      {"12.5e3,", 8, 6},
      {"[[[]]]", 2, 6},
      {"[[[[]]]]", 2, 0},
      {" 1", 8, 0},
      {R"({"a":"\ud800"})", 8, 0},
      {"[1,]", 8, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(json_value_length(c.text, c.depth), c.length) << c.text;
}

TEST(JsonValidate, NeverAcceptsWhatTheReaderRefuses) {
  // Mutations of a real record: every text the fast check accepts must parse.
  const std::string base = R"({"batches":[{"expiry":"2027-03-01","id":5,"mrp":12.5}],"name":"Caf\u00e9 \"x\"","rx":true})";
  // The fixed seed repeats the same edits on each run, so a failing text can be reproduced.
  std::mt19937 rng(7);
  const std::string alphabet = "{}[]\",:\\0123456789.-eEtrufalsn \x80\xC3\xA9";
  for (int i = 0; i < 20000; ++i) {
    std::string t = base;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < edits; ++k) {
      // At most three characters are erased from a much longer base, so the size is never zero
      // here.
      const std::size_t at = rng() % t.size();
      switch (rng() % 3) {
        case 0: t.erase(at, 1); break;
        case 1: t.insert(t.begin() + static_cast<long>(at), alphabet[rng() % alphabet.size()]); break;
        default: t[at] = alphabet[rng() % alphabet.size()];
      }
    }
    // Checked in one direction only: a valid text that the fast check refuses does not fail this
    // test.
    if (is_valid_json(t)) {
      ASSERT_TRUE(Json::accept(t)) << t;
    }
  }
}

}  // namespace
}  // namespace talvex
