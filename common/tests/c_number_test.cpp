// atof/atoi semantics on std::string and printf formatting, independent of the process locale.

#include "common/c_number.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct AtofCase {
  const char* text;
  double value;
};

class Atof : public ::testing::TestWithParam<AtofCase> {};

TEST_P(Atof, ReadsTheLeadingNumber) {
  const AtofCase& c = GetParam();
  EXPECT_DOUBLE_EQ(common::atof(c.text), c.value) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Atof,
    ::testing::Values(AtofCase{"0.1", 0.1}, AtofCase{"5.125", 5.125}, AtofCase{"-51.25", -51.25},
                      AtofCase{"+3", 3}, AtofCase{"  \t\n 7.5", 7.5}, AtofCase{"1e3", 1000},
                      AtofCase{"2.5E-3", 0.0025}, AtofCase{".5", 0.5}, AtofCase{"5.", 5},
                      AtofCase{"12abc", 12}, AtofCase{"4.5V", 4.5}, AtofCase{"3,5", 3},
                      AtofCase{"1e", 1}, AtofCase{"1e+", 1}, AtofCase{"0x10", 16}, AtofCase{"", 0},
                      AtofCase{"abc", 0}, AtofCase{"-", 0}, AtofCase{".", 0}, AtofCase{" - 5", 0},
                      AtofCase{"0.0", 0}, AtofCase{"1e-400", 0}));

TEST(Atof, SpecialValuesAsC) {
  EXPECT_TRUE(std::isinf(common::atof("inf")));
  EXPECT_LT(common::atof("-Infinity"), 0);
  EXPECT_TRUE(std::isnan(common::atof("nan")));
  EXPECT_TRUE(std::isinf(common::atof("1e999")));
}

TEST(Atof, StopsAtAnEmbeddedNul) {
  EXPECT_DOUBLE_EQ(common::atof(std::string("12\0"
                                            "34",
                                            5)),
                   12);
}

struct AtoiCase {
  const char* text;
  int value;
};

class Atoi : public ::testing::TestWithParam<AtoiCase> {};

TEST_P(Atoi, ReadsTheLeadingInteger) {
  const AtoiCase& c = GetParam();
  EXPECT_EQ(common::atoi(c.text), c.value) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(Texts, Atoi,
                         ::testing::Values(AtoiCase{"100", 100}, AtoiCase{"  -42", -42},
                                           AtoiCase{"+7x", 7}, AtoiCase{"2000 ms", 2000},
                                           AtoiCase{"3.9", 3}, AtoiCase{"", 0}, AtoiCase{"ms", 0},
                                           AtoiCase{"1e5", 1}, AtoiCase{"2147483647", INT_MAX},
                                           AtoiCase{"99999999999", INT_MAX},
                                           AtoiCase{"-99999999999", INT_MIN}));

struct FormatCase {
  const char* format;
  double value;
  const char* text;
};

class Cformat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Cformat, PrintsAsPrintf) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(common::cformat(c.format, c.value), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Cformat,
    ::testing::Values(FormatCase{"%f", 5000, "5000.000000"}, FormatCase{"%f", -0.5, "-0.500000"},
                      FormatCase{"%.16f", 50, "50.0000000000000000"},
                      FormatCase{"%.16f", 4e-6, "0.0000040000000000"},
                      FormatCase{"%.30f", 0.1, "0.100000000000000005551115123126"},
                      FormatCase{"%g", 1e-7, "1e-07"}, FormatCase{"%.3f Hz", 2.5, "2.500 Hz"}));

TEST(Cformat, LongOutputIsNotCut) {
  std::string text = common::cformat("%.30f", 1e300);
  EXPECT_EQ(text.size(), 301u + 31u);
  EXPECT_EQ(text.substr(0, 4), "1000");
  EXPECT_EQ(text.substr(text.size() - 31), "." + std::string(30, '0'));
}

TEST(Cprintf, FormatsSeveralArguments) {
  EXPECT_EQ(common::cprintf("%ld readings, %s", 12L, "done"), "12 readings, done");
  EXPECT_EQ(common::cprintf("%s", ""), "");
}

// With a locale whose decimal mark is a comma, plain printf and strtod change; ours must not.
// The locale is compiled into a temporary folder (LOCPATH) so the test needs no installed one.
TEST(CNumber, IgnoresTheProcessLocale) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("c_number_locale_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string command =
      "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0 && !fs::exists(dir / "de_DE.UTF-8")) {
    fs::remove_all(dir);
    GTEST_SKIP() << "localedef cannot build de_DE here";
  }
  ::setenv("LOCPATH", dir.c_str(), 1);
  const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
  ASSERT_NE(set, nullptr);
  char plain[32];
  std::snprintf(plain, sizeof plain, "%.1f", 2.5);
  ASSERT_STREQ(plain, "2,5");  // the locale really is in effect

  EXPECT_EQ(common::cformat("%f", 0.1), "0.100000");
  EXPECT_EQ(common::cformat("%.16f", 50), "50.0000000000000000");
  EXPECT_DOUBLE_EQ(common::atof("0.125"), 0.125);
  EXPECT_DOUBLE_EQ(common::atof("0,125"), 0);

  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  fs::remove_all(dir);
}

}  // namespace
