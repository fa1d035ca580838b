/*
 * Checks shell quoting twice: against expected spellings, and by passing quoted text through a
 * real shell and comparing the bytes that come back.
 */
#include "base/shell_quote.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace velmora {
namespace {

TEST(ShellQuote, QuotesEverythingButSafeWords) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // A single quote can't be escaped inside single quotes, so the quoting closes, adds \' and
  // reopens: it's becomes 'it'\''s', nine characters. A leading tilde forces quotes because the
  // shell would expand it.
  const Case cases[] = {
      {"", "''"},
      {"'", "''\\'''"},
      {"it's", "'it'\\''s'"},
      {"app.log", "app.log"},
      {"--tail=100", "--tail=100"},
      {"a_b-c.d,e:f/g=h@i%j+k", "a_b-c.d,e:f/g=h@i%j+k"},
      {"my app.log", "'my app.log'"},
      {"~/logs/app.log", "'~/logs/app.log'"},
      {"café.log", "'café.log'"},
      {"$HOME", "'$HOME'"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_quote(c.text), c.quoted) << c.text;
  EXPECT_EQ(shell_quote("'").size(), 6u);
  EXPECT_EQ(shell_quote("it's").size(), 9u);
}

std::string through_shell(const std::string& text) {
  // The outer double quotes belong to popen's own shell: escape what it would expand there.
  std::string escaped;
  // Two shells read the command. The outer one removes these backslashes, so '\$HOME' reaches the
  // inner one as '$HOME', exactly as shell_quote wrote it.
  for (char c : shell_quote(text)) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') escaped += '\\';
    escaped += c;
  }
  std::string command = "/bin/sh -c \"printf %s " + escaped + "\"";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  std::array<char, 256> buffer{};
  // Reads until fread gives 0, so output longer than the buffer is collected whole. printf %s adds
  // no newline that would spoil the comparison.
  for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

TEST(ShellQuote, APosixShellGivesBackTheOriginalBytes) {
  for (std::string text : {std::string("it's"), std::string("two\nlines"), std::string("$HOME `id` $(id)"),
                           std::string("~ * ? [a] {b,c}"), std::string("café → 🔑"), std::string("back\\slash \"q\""),
                           std::string("")}) {
    EXPECT_EQ(through_shell(text), text);
  }
}

}  // namespace
}  // namespace velmora
