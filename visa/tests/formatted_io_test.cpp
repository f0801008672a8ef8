// The formatter and scanner of VISA formatted I/O, without a session: formats against the bytes
// they make, replies (in pieces, as transports deliver them) against what is stored.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formatted_io.h"

namespace visa {
namespace {

using namespace std::string_literals;

// Collects everything the formatter emits into one string and notes where each END fell. A case
// can then check both the bytes and the message boundaries.
class StringSink : public FormatSink {
 public:
  ViStatus put(const ViByte* data, std::size_t count) override {
    out.append(reinterpret_cast<const char*>(data), count);
    return VI_SUCCESS;
  }
  // Stores the count of bytes written before this END, not an index of the last byte.
  ViStatus endOfMessage() override {
    ends.push_back(out.size());
    return VI_SUCCESS;
  }
  std::string out;
  std::vector<std::size_t> ends;  // where END went (bytes before it)
};

// Packs the arguments into a va_list as viPrintf would, so each case can call formatOutput with
// ordinary arguments.
ViStatus print(FormatSink& sink, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ViStatus s = formatOutput(sink, format, args);
  va_end(args);
  return s;
}

// A reply as a transport hands it over: pieces that end with the reply going on, at the
// termination character, or at END. Asked for more after a piece that goes on, it times out.
class PiecesInput : public ScanInput {
 public:
  // More means the reply goes on in a later piece; TermChar means the transport stopped at the
  // termination character; End means END arrived.
  enum class Ends { More, TermChar, End };
  struct Piece {
    std::string bytes;
    Ends ends;
  };
  explicit PiecesInput(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {}
  // A whole reply delivered at once and ended by END.
  explicit PiecesInput(const std::string& reply) : pieces_{{reply, Ends::End}} {}

 protected:
  // Called for the next bytes once the current piece is used up. A TermChar piece ends text
  // conversions but lets a binary read (binary_, set by the scanner) go on into the next piece, as
  // a block containing line feeds needs.
  bool more() override {
    if (next_ > 0) {
      Ends before = pieces_[next_ - 1].ends;
      if (before == Ends::End || (before == Ends::TermChar && !binary_)) return false;
    }
    // Running out after a More piece is how a transport times out, so the error is TMO rather than
    // a plain end of input.
    if (next_ == pieces_.size()) {
      error_ = VI_ERROR_TMO;
      return false;
    }
    const std::string& b = pieces_[next_++].bytes;
    data_ = reinterpret_cast<const ViByte*>(b.data());
    pos_ = 0;
    len_ = b.size();
    // Empty pieces are skipped by trying the next one. reply("") is a single empty End piece: the
    // recursive call sees End before it and returns false without setting TMO, so scanning "%d"
    // fails with INV_FMT.
    return len_ > 0 || more();
  }

 private:
  std::vector<Piece> pieces_;
  std::size_t next_ = 0;
};

// The scanning counterpart of print, mirroring viScanf.
ViStatus scan(ScanInput& input, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ViStatus s = scanInput(input, format, args);
  va_end(args);
  return s;
}

// Short names keep the expected strings readable. Any other status prints as its number, so an
// unexpected one still shows in the failure message.
std::string name(ViStatus s) {
  switch (s) {
    case VI_SUCCESS:
      return "OK";
    case VI_ERROR_INV_FMT:
      return "INV_FMT";
    case VI_ERROR_NSUP_FMT:
      return "NSUP_FMT";
    case VI_ERROR_USER_BUF:
      return "USER_BUF";
    case VI_ERROR_TMO:
      return "TMO";
    default:
      return std::to_string(s);
  }
}

// Comparing hex text makes NUL and non-printing bytes compare exactly and show legibly when a case
// fails. two holds two digits and the terminator.
std::string hex(const void* data, std::size_t n) {
  std::string out;
  char two[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", static_cast<const unsigned char*>(data)[i]);
    out += two;
  }
  return out;
}

struct PrintCase {
  const char* what;
  std::function<ViStatus(FormatSink&)> call;
  std::string expected;  // the bytes made, or the status name when the call fails
};

// The arrays feed the comma, block and raw conversions, whose element counts come from the width,
// a * argument or a # argument.
TEST(FormattedOutput, EveryConversionAndModifier) {
  const int ints[] = {1, -2, 3};
  const ViInt16 shorts[] = {-1, 300};
  const double doubles[] = {0.5, 1.5};
  const float floats[] = {0.25f, -4.0f};
  const ViByte bytes[] = {0x00, 0x01, 0x00, '\n'};
  const ViUInt16 words[] = {0x0102, 0x0304};
  const ViUInt32 longs[] = {0x01020304};
  const float one = 1.0f;
  const double minusTwo = -2.0;
  // Worked examples: %hd keeps the low 16 bits, so 70000 prints as 70000 - 65536 = 4464. "%*b"
  // with 4 writes '#', the digit count 1, the length 4, then the four bytes unchanged, line feed
  // included. "%*hb" with two words makes 4 data bytes, most significant first unless !ol reverses
  // them. %y writes the same bytes with no header. "%@1f" prints 2.7 as 3, and "%@Hd" prints 255
  // as #HFF.
  const std::vector<PrintCase> cases = {
      {"%d negative", [](auto& s) { return print(s, "%d", -42); }, "-42"},
      {"width", [](auto& s) { return print(s, "[%5d]", 42); }, "[   42]"},
      {"left", [](auto& s) { return print(s, "[%-5d]", 42); }, "[42   ]"},
      {"plus, zeros", [](auto& s) { return print(s, "%+d %05d", 5, -42); }, "+5 -0042"},
      {"width argument", [](auto& s) { return print(s, "[%*d]", 4, 7); }, "[   7]"},
      {"%ld", [](auto& s) { return print(s, "%ld", LONG_MIN); }, std::to_string(LONG_MIN)},
      {"%lld", [](auto& s) { return print(s, "%lld", 1LL << 40); }, "1099511627776"},
      {"%hd wraps", [](auto& s) { return print(s, "%hd", 70000); }, "4464"},
      {"%i %u", [](auto& s) { return print(s, "%i %u", -1, 4000000000U); }, "-1 4000000000"},
      {"hex, octal", [](auto& s) { return print(s, "%x %X %#x %o", 255, 255, 255, 8); },
       "ff FF 0xff 10"},
      {"%f", [](auto& s) { return print(s, "%f %.2f", 1.5, -0.125); }, "1.500000 -0.12"},
      {"precision argument", [](auto& s) { return print(s, "%.*f", 1, 2.25); }, "2.2"},
      {"exponents", [](auto& s) { return print(s, "%e %E %.3e", 12345.678, -1e-300, 0.0); },
       "1.234568e+04 -1.000000E-300 0.000e+00"},
      {"%g", [](auto& s) { return print(s, "%g %G %g", 0.0001, 1e-10, 100000000.0); },
       "0.0001 1E-10 1e+08"},
      {"%lf %Lf", [](auto& s) { return print(s, "%lf %Lf", 2.5, 3.25L); }, "2.500000 3.250000"},
      {"%c %s", [](auto& s) { return print(s, "%c%s", 'A', "bc"); }, "Abc"},
      {"string width, precision",
       [](auto& s) { return print(s, "[%6s][%-4s][%.2s]", "ab", "c", "xyz"); },
       "[    ab][c   ][xy]"},
      {"percent", [](auto& s) { return print(s, "100%%"); }, "100%"},
      {"empty format", [](auto& s) { return print(s, ""); }, ""},
      {"empty string", [](auto& s) { return print(s, "[%s]", ""); }, "[]"},
      {"int array", [&](auto& s) { return print(s, "%,3d", ints); }, "1,-2,3"},
      {"counted double array", [&](auto& s) { return print(s, "%,*lf", 2, doubles); },
       "0.500000,1.500000"},
      {"float array, precision", [&](auto& s) { return print(s, "%.2,2f", floats); }, "0.25,-4.00"},
      {"short array", [&](auto& s) { return print(s, "%,2hd", shorts); }, "-1,300"},
      {"empty array", [&](auto& s) { return print(s, "[%,*d]", 0, ints); }, "[]"},
      {"@1 @2 @3", [](auto& s) { return print(s, "%@1f %@2d %@3d", 2.7, 5, 1); },
       "3 5.000000 1.000000E+00"},
      {"@H @Q @B", [](auto& s) { return print(s, "%@Hd %@Qd %@Bd", 255, 8, 5); },
       "#HFF #Q10 #B101"},
      {"definite block with zeros and a line feed",
       [&](auto& s) { return print(s, "%*b", 4, bytes); }, "#14\x00\x01\x00\n"s},
      {"block count from #", [&](auto& s) { return print(s, "%#b", ViUInt32{2}, bytes); },
       "#12\x00\x01"s},
      {"block count in the width", [&](auto& s) { return print(s, "%3b", bytes); },
       "#13\x00\x01\x00"s},
      {"empty block", [&](auto& s) { return print(s, "%*b", 0, bytes); }, "#10"},
      {"16-bit block, big-endian", [&](auto& s) { return print(s, "%*hb", 2, words); },
       "#14\x01\x02\x03\x04"s},
      {"16-bit block, !ol", [&](auto& s) { return print(s, "%!ol*hb", 2, words); },
       "#14\x02\x01\x04\x03"s},
      {"float block", [&](auto& s) { return print(s, "%*zb", 1, &one); }, "#14\x3f\x80\x00\x00"s},
      {"raw bytes", [&](auto& s) { return print(s, "%*y", 3, bytes); }, "\x00\x01\x00"s},
      {"raw 32-bit", [&](auto& s) { return print(s, "%*ly", 1, longs); }, "\x01\x02\x03\x04"},
      {"raw 32-bit, !ol", [&](auto& s) { return print(s, "%!ol*ly", 1, longs); },
       "\x04\x03\x02\x01"},
      {"raw double", [&](auto& s) { return print(s, "%*Zy", 1, &minusTwo); },
       "\xc0\x00\x00\x00\x00\x00\x00\x00"s},
      {"%n refused", [](auto& s) { return print(s, "%n", nullptr); }, "NSUP_FMT"},
      {"%B not offered", [&](auto& s) { return print(s, "%*B", 1, bytes); }, "NSUP_FMT"},
      {"unknown conversion", [](auto& s) { return print(s, "%q", 1); }, "INV_FMT"},
      {"lone %", [](auto& s) { return print(s, "abc%"); }, "INV_FMT"},
      {"array without count", [&](auto& s) { return print(s, "%,d", ints); }, "INV_FMT"},
      {"long double block", [&](auto& s) { return print(s, "%*Lb", 1, bytes); }, "INV_FMT"},
      {"null string", [](auto& s) { return print(s, "%s", static_cast<char*>(nullptr)); },
       "USER_BUF"},
      {"bad @", [](auto& s) { return print(s, "%@4d", 1); }, "INV_FMT"},
      {"huge width", [](auto& s) { return print(s, "%999999999d", 1); }, "INV_FMT"},
  };
  // A failed call yields its status name in place of the bytes, so one comparison catches both a
  // wrong status and wrong output.
  for (const auto& c : cases) {
    StringSink sink;
    ViStatus s = c.call(sink);
    std::string got = s == VI_SUCCESS ? sink.out : name(s);
    EXPECT_EQ(hex(got.data(), got.size()), hex(c.expected.data(), c.expected.size()))
        << c.what << ": got \"" << got << "\"";
  }
}

TEST(FormattedOutput, LineFeedsOfTheFormatEndMessagesButLineFeedsOfArgumentsDoNot) {
  StringSink sink;
  ASSERT_EQ(print(sink, "A\nB%s\n", "x\ny"), VI_SUCCESS);
  EXPECT_EQ(sink.out, "A\nBx\ny\n");
  // "A\n" ends at 2 and the whole "A\nBx\ny\n" at 7. The line feed inside the argument "x\ny" adds
  // no END.
  EXPECT_EQ(sink.ends, (std::vector<std::size_t>{2, 7}));

  // With no line feed in the format, nothing marks END.
  StringSink none;
  ASSERT_EQ(print(none, "*IDN?"), VI_SUCCESS);
  EXPECT_TRUE(none.ends.empty());
}

// run returns the status name followed by what was stored, so one string equality checks both.
// Failed cases also show the values a conversion left alone.
struct ScanCase {
  const char* what;
  std::vector<PiecesInput::Piece> input;
  std::function<std::string(ScanInput&)> run;  // the status name and what was stored
  std::string expected;
};

using Ends = PiecesInput::Ends;
// The common case: the whole reply in one piece, ended by END.
std::vector<PiecesInput::Piece> reply(const std::string& bytes) {
  return {{bytes, Ends::End}};
}

TEST(FormattedInput, EveryConversionAndModifier) {
  const std::vector<ScanCase> cases = {
      {"%d", reply("  -42\n"),
       [](auto& in) {
         int v = 0;
         // Leading blanks are skipped; the trailing line feed is left unread.
         ViStatus st = scan(in, "%d", &v);
         return name(st) + " " + std::to_string(v);
       },
       "OK -42"},
      {"literals between", reply("1, 2;3"),
       [](auto& in) {
         int a = 0, b = 0, c = 0;
         ViStatus st = scan(in, "%d,%d;%d", &a, &b, &c);
         // Packs three values into one number: 1, 2, 3 give 1 + 20 + 300 = 321. The blank before 2
         // is skipped by %d.
         return name(st) + " " + std::to_string(a + 10 * b + 100 * c);
       },
       "OK 321"},
      {"%ld %lld %hd", reply("-9223372036854775807 1099511627776 -5"),
       [](auto& in) {
         long a = 0;
         long long b = 0;
         short c = 0;
         ViStatus st = scan(in, "%ld %lld %hd", &a, &b, &c);
         return name(st) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                std::to_string(c);
       },
       "OK -9223372036854775807 1099511627776 -5"},
      {"hex, octal, 488.2 non-decimal", reply("ff 0x1F 17 #H1f #Q17 #B101"),
       [](auto& in) {
         int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
         // "ff" and "0x1F" read as hex 255 and 31, "17" as octal 15. %d also accepts the 488.2
         // forms: #H1f is 31, #Q17 is 15, #B101 is 5.
         ViStatus s = scan(in, "%x %x %o %d %d %d", &a, &b, &c, &d, &e, &f);
         return name(s) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                std::to_string(c) + " " + std::to_string(d) + " " + std::to_string(e) + " " +
                std::to_string(f);
       },
       "OK 255 31 15 31 15 5"},
      {"integers given as reals", reply("+5.00000E+00,2.6,-1e2,9.9E37"),
       [](auto& in) {
         int a = 0, b = 0, c = 0;
         long long d = 0;
         // %d accepts a real and rounds it: 2.6 becomes 3 and -1e2 becomes -100. 9.9E37, beyond
         // any long long, is stored as LLONG_MAX.
         ViStatus st = scan(in, "%d,%d,%d,%lld", &a, &b, &c, &d);
         return name(st) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                std::to_string(c) + " " + std::to_string(d == LLONG_MAX);
       },
       "OK 5 3 -100 1"},
      {"a real given as #H", reply("#HFF"),
       [](auto& in) {
         double v = 0;
         // %lf accepts the #H form too, so "#HFF" stores 255.
         ViStatus st = scan(in, "%lf", &v);
         return name(st) + " " + std::to_string(v);
       },
       "OK 255.000000"},
      {"reals with exponents", reply("+1.5E+03,-2.5e-3,9.91E+37,.5"),
       [](auto& in) {
         float a = 0;
         double b = 0, c = 0;
         long double d = 0;
         ViStatus s = scan(in, "%f,%lf,%le,%Lg", &a, &b, &c, &d);
         char text[128];
         // The long double is cast because %g takes a double.
         std::snprintf(text, sizeof text, "%s %g %g %g %g", name(s).c_str(), a, b, c,
                       static_cast<double>(d));
         return std::string(text);
       },
       "OK 1500 -0.0025 9.91e+37 0.5"},
      {"width bounds a number", reply("12345"),
       [](auto& in) {
         int a = 0, b = 0;
         // %3d stops after three digits, "123", and the next %d takes "45" with no separator
         // between them.
         ViStatus st = scan(in, "%3d%d", &a, &b);
         return name(st) + " " + std::to_string(a) + " " + std::to_string(b);
       },
       "OK 123 45"},
      {"* suppresses", reply("1 2 word 3"),
       [](auto& in) {
         int v = 0;
         // Suppressed conversions consume input but take no argument, so &v belongs to the last
         // %d.
         ViStatus st = scan(in, "%*d %*d %*s %d", &v);
         return name(st) + " " + std::to_string(v);
       },
       "OK 3"},
      {"not a number", reply("abc"),
       [](auto& in) {
         double v = 7;
         // On failure v keeps its 7: nothing is stored.
         ViStatus st = scan(in, "%lf", &v);
         return name(st) + " " + std::to_string(static_cast<int>(v));
       },
       "INV_FMT 7"},
      {"exponent without digits", reply("1e+"),
       [](auto& in) {
         double v = 0;
         // "1e+" has no exponent digits, so the number is refused rather than read as 1.
         return name(scan(in, "%lf", &v));
       },
       "INV_FMT"},
      {"empty reply", reply(""),
       [](auto& in) {
         int v = 0;
         return name(scan(in, "%d", &v));
       },
       "INV_FMT"},
      {"literal mismatch", reply("X1"),
       [](auto& in) {
         int v = 0;
         // A literal that does not match stops the scan with INV_FMT before %d runs.
         return name(scan(in, "V%d", &v));
       },
       "INV_FMT"},
      {"%s is one word", reply("  hello world"),
       [](auto& in) {
         char w[16] = "";
         // Leading blanks are skipped and the word stops at the blank after "hello".
         ViStatus st = scan(in, "%s", w);
         return name(st) + " " + w;
       },
       "OK hello"},
      {"%5s", reply("abcdefgh"),
       [](auto& in) {
         char a[8] = "", b[8] = "";
         // %5s takes "abcde"; the next %s continues at "fgh" with no separator.
         ViStatus st = scan(in, "%5s%s", a, b);
         return name(st) + " " + a + " " + b;
       },
       "OK abcde fgh"},
      {"%#s stays inside its size", reply("abcdefg next"),
       [](auto& in) {
         char buffer[8];
         std::memset(buffer, '*', sizeof buffer);
         ViUInt32 size = 4;
         char rest[8] = "";
         // size 4 is room for three characters and a NUL. The scanner stores "abc", sets size to
         // 3, reads and drops "defg", and leaves the other four bytes untouched, as the '*' fill
         // shows. Then %s reads "next".
         ViStatus s = scan(in, "%#s %s", &size, buffer, rest);
         return name(s) + " " + std::string(buffer, 8) + " " + std::to_string(size) + " " + rest;
       },
       "OK abc\0**** 3 next"s},
      {"%#s of size 0 writes nothing", reply("abc"),
       [](auto& in) {
         char buffer[2] = {'*', '*'};
         ViUInt32 size = 0;
         // A size of 0 leaves the buffer alone, without even a NUL.
         ViStatus s = scan(in, "%#s", &size, buffer);
         return name(s) + " " + std::string(buffer, 2) + " " + std::to_string(size);
       },
       "OK ** 0"},
      {"%t takes the rest with its line feed", reply("line one\n"),
       [](auto& in) {
         char t[32] = "";
         // %t keeps the line feed that ended the reply.
         ViStatus st = scan(in, "%t", t);
         return name(st) + " [" + t + "]";
       },
       "OK [line one\n]"},
      {"%#t bounded, the rest dropped", reply("0123456789\n"),
       [](auto& in) {
         char t[8];
         std::memset(t, '*', sizeof t);
         ViUInt32 size = 6;
         // size 6 stores "01234" and a NUL and reports 5; the rest of the line is read and
         // dropped.
         ViStatus s = scan(in, "%#t", &size, t);
         // -1 shows nothing is left in the input after %#t.
         int after = in.peek();
         return name(s) + " " + std::string(t, 8) + " " + std::to_string(size) + " " +
                std::to_string(after);
       },
       "OK 01234\0** 5 -1"s},
      {"%t ends at the termination character, %T goes on to END",
       {{"first\n", Ends::TermChar}, {"second\n", Ends::End}},
       [](auto& in) {
         char a[16] = "";
         // %t stops at the first piece's termination character; "second\n" is never read.
         ViStatus s = scan(in, "%t", a);
         return name(s) + " [" + a + "]";
       },
       "OK [first\n]"},
      {"%T",
       {{"first\n", Ends::TermChar}, {"second\n", Ends::End}},
       [](auto& in) {
         char a[32] = "";
         // %T goes past the termination character on to END, joining both pieces.
         ViStatus s = scan(in, "%T", a);
         return name(s) + " [" + a + "]";
       },
       "OK [first\nsecond\n]"},
      {"a reply in pieces",
       {{"12", Ends::More}, {"34\n", Ends::End}},
       [](auto& in) {
         int v = 0;
         // The digits run on across the More piece, giving 1234.
         ViStatus st = scan(in, "%d", &v);
         return name(st) + " " + std::to_string(v);
       },
       "OK 1234"},
      {"a reply that stops coming",
       {{"12", Ends::More}},
       [](auto& in) {
         int v = 0;
         // After the More piece "12" no piece is left, so the next call to more() sets TMO.
         return name(scan(in, "%d%d", &v, &v));
       },
       "TMO"},
      {"scan sets", reply("123abc,5 ]]x!"),
       [](auto& in) {
         char a[8] = "", b[8] = "", c[8] = "";
         int n = 0;
         // %[0-9] takes "123", %[^,] takes "abc" up to the comma, the literal comma matches, %d
         // reads 5, and the blank skips white space. A ] placed first is a member of the set, so
         // %[]x] takes "]]x" and stops at '!'.
         ViStatus s = scan(in, "%[0-9]%[^,],%d %[]x]", a, b, &n, c);
         return name(s) + " " + a + " " + b + " " + std::to_string(n) + " " + c;
       },
       "OK 123 abc 5 ]]x"},
      {"scan set that matches nothing", reply("abc"),
       [](auto& in) {
         char a[8] = "";
         // A set that matches no character fails with INV_FMT rather than storing an empty string.
         return name(scan(in, "%[0-9]", a));
       },
       "INV_FMT"},
      {"%#[ bounded", reply("aaaaaa"),
       [](auto& in) {
         char a[4];
         std::memset(a, '*', sizeof a);
         ViUInt32 size = 3;
         // size 3 stores "aa" and a NUL; the fourth byte stays '*'.
         ViStatus st = scan(in, "%#[a]", &size, a);
         return name(st) + " " + std::string(a, 4);
       },
       "OK aa\0*"s},
      {"%c keeps white space", reply(" xabcd"),
       [](auto& in) {
         char c = 0;
         char three[4] = "";
         // %c does not skip white space, so c is ' '. %*c drops 'x'. %3c stores "abc" without a
         // NUL; the zeroed array ends the string.
         ViStatus s = scan(in, "%c%*c%3c", &c, three);
         return name(s) + " [" + std::string(1, c) + "] " + three;
       },
       "OK [ ] abc"},
      {"int array", reply("1,2,3"),
       [](auto& in) {
         ViInt32 a[3] = {};
         ViStatus s = scan(in, "%,3d", a);
         // 1, 2, 3 pack to 321 as above.
         return name(s) + " " + std::to_string(a[0] + 10 * a[1] + 100 * a[2]);
       },
       "OK 321"},
      {"counted double array", reply("1.5, 2.5 ,3.5\n"),
       [](auto& in) {
         ViReal64 a[10] = {};
         ViInt32 count = 10;
         // count goes in as the room, 10, and comes back as 3. Blanks around the commas are
         // accepted; 1.5 + 2.5 + 3.5 = 7.5.
         ViStatus s = scan(in, "%,#lf", &count, a);
         return name(s) + " " + std::to_string(count) + " " + std::to_string(a[0] + a[1] + a[2]);
       },
       "OK 3 7.500000"},
      {"array stops at its room", reply("1,2,3"),
       [](auto& in) {
         ViInt16 a[3] = {0, 0, 9};
         ViInt32 count = 2;
         // A room of 2 stops the array after two elements: a[2] keeps 9 and count stays 2.
         ViStatus s = scan(in, "%,#hd", &count, a);
         return name(s) + " " + std::to_string(count) + " " + std::to_string(a[2]);
       },
       "OK 2 9"},
      {"float array", reply("0.25,-4"),
       [](auto& in) {
         ViReal32 a[2] = {};
         ViStatus s = scan(in, "%,2f", a);
         return name(s) + " " + std::to_string(a[0] + a[1]);
       },
       "OK -3.750000"},
      {"%n refused", reply("1"),
       [](auto& in) {
         int n = 0;
         // %n is refused for input as it is for output.
         return name(scan(in, "%n", &n));
       },
       "NSUP_FMT"},
      {"* with a size pointer", reply("abc"),
       [](auto& in) {
         ViUInt32 size = 4;
         // A suppressed conversion cannot also take a size pointer, so the combination is INV_FMT.
         return name(scan(in, "%*#s", &size));
       },
       "INV_FMT"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh input, because more() consumes the pieces.
    PiecesInput input(c.input);
    EXPECT_EQ(c.run(input), c.expected) << c.what;
  }
}

TEST(FormattedInput, Blocks) {
  // A definite block is '#', one digit telling how many length digits follow, the length, then
  // that many bytes. "#0" starts an indefinite block that runs to END.
  const std::vector<ScanCase> cases = {
      {"definite block with zeros and line feeds", reply("#18\x00\x01\n\x00\xff\n\x00\x02\n"s),
       [](auto& in) {
         ViByte data[16];
         std::memset(data, 0xAA, sizeof data);
         ViUInt32 count = sizeof data;
         // "#18" means 8 bytes follow, and the line feeds among them are data. The ninth byte
         // still shows the 0xAA fill, so nothing was written past count.
         ViStatus s = scan(in, "%#b", &count, data);
         return name(s) + " " + std::to_string(count) + " " + hex(data, 9);
       },
       "OK 8 00010a00ff0a0002aa"},
      {"excess dropped, the next conversion reads on", reply("#15abcdeX"),
       [](auto& in) {
         char data[4] = {'*', '*', '*', '*'};
         ViUInt32 count = 2;
         char after = 0;
         // With room 2, "ab" is stored and "cde" is read and dropped; %c then reads the 'X' after
         // the block.
         ViStatus s = scan(in, "%#b%c", &count, data, &after);
         return name(s) + " " + std::to_string(count) + " " + std::string(data, 4) + " " + after;
       },
       "OK 2 ab** X"},
      {"width is the room", reply("#13abc"),
       [](auto& in) {
         char data[3] = {};
         // Without #, the width is the room.
         ViStatus s = scan(in, "%3b", data);
         return name(s) + " " + std::string(data, 3);
       },
       "OK abc"},
      {"16-bit elements, big-endian", reply("#14\x01\x02\x03\x04"),
       [](auto& in) {
         ViUInt16 w[2] = {};
         ViUInt32 count = 2;
         ViStatus s = scan(in, "%#hb", &count, w);
         char text[64];
         std::snprintf(text, sizeof text, "%s %u %04x %04x", name(s).c_str(), count, w[0], w[1]);
         return std::string(text);
       },
       "OK 2 0102 0304"},
      {"16-bit elements, !ol", reply("#14\x01\x02\x03\x04"),
       [](auto& in) {
         ViUInt16 w[2] = {};
         ViUInt32 count = 2;
         // !ol reads each 16-bit element low byte first, so the first pair becomes 0201.
         ViStatus s = scan(in, "%!ol#hb", &count, w);
         char text[64];
         std::snprintf(text, sizeof text, "%s %04x %04x", name(s).c_str(), w[0], w[1]);
         return std::string(text);
       },
       "OK 0201 0403"},
      {"real elements", reply("#14\x3f\x80\x00\x00\xc0\x00\x00\x00\x00\x00\x00\x00"s),
       [](auto& in) {
         ViReal32 f = 0;
         ViReal64 d = 0;
         ViUInt32 one = 1, other = 1;
         ViStatus s = scan(in, "%#zb", &one, &f);
         // The second scan continues in the same input where the first block ended, reading the
         // next 8 bytes as a raw double.
         if (s == VI_SUCCESS) s = scan(in, "%#Zy", &other, &d);
         return name(s) + " " + std::to_string(f) + " " + std::to_string(d);
       },
       "OK 1.000000 -2.000000"},
      {"indefinite block", reply("#0ab\ncd\n"),
       [](auto& in) {
         char data[8] = {};
         ViUInt32 count = sizeof data;
         // The "#0" block runs to END; its final line feed is not counted, leaving 5 bytes,
         // "ab\ncd".
         ViStatus s = scan(in, "%#b", &count, data);
         return name(s) + " " + std::to_string(count) + " " + std::string(data, count);
       },
       "OK 5 ab\ncd"},
      {"empty definite block", reply("#10\n"),
       [](auto& in) {
         char data[1] = {'*'};
         ViUInt32 count = 1;
         // A length of 0 stores nothing, so count is 0 and data keeps '*'.
         ViStatus s = scan(in, "%#b", &count, data);
         return name(s) + " " + std::to_string(count) + " " + data[0];
       },
       "OK 0 *"},
      {"block across termination characters",
       {{"#16ab\n", Ends::TermChar}, {"cd\n\n", Ends::TermChar}},
       [](auto& in) {
         char data[8] = {};
         ViUInt32 count = sizeof data;
         // Length 6 covers "ab\ncd\n", crossing the termination character that ended the first
         // piece; more() lets binary reads go on. One line feed is left unread.
         ViStatus s = scan(in, "%#b", &count, data);
         return name(s) + " " + std::to_string(count) + " " + hex(data, count);
       },
       "OK 6 61620a63640a"},
      {"raw bytes", reply("\x00\x01\x02\x03"s),
       [](auto& in) {
         ViByte data[4] = {};
         ViUInt32 count = 3;
         // %#y reads count bytes with no header: 3 of 4, so data[3] stays 0.
         ViStatus s = scan(in, "%#y", &count, data);
         return name(s) + " " + std::to_string(count) + " " + hex(data, 4);
       },
       "OK 3 00010200"},
      {"raw 32-bit, both orders", reply("\x01\x02\x03\x04\x01\x02\x03\x04"),
       [](auto& in) {
         ViUInt32 big = 0, little = 0;
         // A width of 1 is one 32-bit element; !ol reverses its byte order.
         ViStatus s = scan(in, "%1ly%!ol1ly", &big, &little);
         char text[64];
         std::snprintf(text, sizeof text, "%s %08x %08x", name(s).c_str(), big, little);
         return std::string(text);
       },
       "OK 01020304 04030201"},
      {"raw data shorter than its room, counted", reply("ab"),
       [](auto& in) {
         char data[10] = {};
         ViUInt32 count = sizeof data;
         // A counted raw read may end early, and count reports the 2 bytes stored.
         ViStatus s = scan(in, "%#y", &count, data);
         return name(s) + " " + std::to_string(count);
       },
       "OK 2"},
      {"raw data shorter than a fixed count", reply("ab"),
       [](auto& in) {
         char data[4] = {};
         // A fixed count of 4 with only 2 bytes present fails.
         return name(scan(in, "%4y", data));
       },
       "INV_FMT"},
      {"no #", reply("X14abcd"),
       [](auto& in) {
         char d[8];
         ViUInt32 n = 8;
         return name(scan(in, "%#b", &n, d));
       },
       "INV_FMT"},
      {"no digit count", reply("#A4abcd"),
       [](auto& in) {
         char d[8];
         ViUInt32 n = 8;
         // A letter stands where the digit count belongs.
         return name(scan(in, "%#b", &n, d));
       },
       "INV_FMT"},
      {"length not a number", reply("#2x5abcde"),
       [](auto& in) {
         char d[8];
         ViUInt32 n = 8;
         return name(scan(in, "%#b", &n, d));
       },
       "INV_FMT"},
      {"block shorter than its length", reply("#15ab"),
       [](auto& in) {
         char d[8];
         ViUInt32 n = 8;
         // The status is INV_FMT, yet n still reports the 2 bytes stored.
         ViStatus s = scan(in, "%#b", &n, d);
         return name(s) + " " + std::to_string(n);
       },
       "INV_FMT 2"},
      {"only #", reply("#"),
       [](auto& in) {
         char d[8];
         ViUInt32 n = 8;
         return name(scan(in, "%#b", &n, d));
       },
       "INV_FMT"},
      {"block without room", reply("#13abc"),
       [](auto& in) {
         char d[8];
         // %b with neither a width nor # has no room, so INV_FMT.
         return name(scan(in, "%b", d));
       },
       "INV_FMT"},
      {"block thrown away", reply("#13abc7"),
       [](auto& in) {
         int v = 0;
         // %*b reads the whole block, data included, and discards it; %d then reads 7.
         ViStatus s = scan(in, "%*b%d", &v);
         return name(s) + " " + std::to_string(v);
       },
       "OK 7"},
      {"a block that stops coming",
       {{"#15ab", Ends::More}},
       [](auto& in) {
         char d[8];
         ViUInt32 n = 8;
         // The header announces 5 bytes, but the piece goes on and nothing follows, so TMO.
         return name(scan(in, "%#b", &n, d));
       },
       "TMO"},
  };
  for (const auto& c : cases) {
    PiecesInput input(c.input);
    EXPECT_EQ(c.run(input), c.expected) << c.what;
  }
}

TEST(FormattedInput, StringInputEndsAtItsNul) {
  // StringInput ends at its NUL. The second scan starts at that end and fails with INV_FMT, not
  // with a time-out as PiecesInput does.
  StringInput input("3.5 volts");
  double v = 0;
  char unit[8] = "";
  ASSERT_EQ(scan(input, "%lf%s", &v, unit), VI_SUCCESS);
  EXPECT_EQ(v, 3.5);
  EXPECT_STREQ(unit, "volts");
  int more = 0;
  EXPECT_EQ(scan(input, "%d", &more), VI_ERROR_INV_FMT);
}

TEST(FormattedIo, WhatIsPrintedScansBack) {
  StringSink sink;
  const ViInt32 values[] = {-7, 0, 2147483647};
  const ViByte block[] = {0, '\n', 0xff, 0};
  // -1.25e-7 printed with %+.6e keeps every significant digit, so it scans back equal. The block
  // holds zeros and a line feed, which survive because the block is counted.
  ASSERT_EQ(print(sink, "%+.6e;%,3d;%*b", -1.25e-7, values, 4, block), VI_SUCCESS);
  PiecesInput input(sink.out);
  double d = 0;
  ViInt32 back[3] = {};
  ViByte data[4] = {};
  ViUInt32 count = 4;
  ASSERT_EQ(scan(input, "%lf;%,3d;%#b", &d, back, &count, data), VI_SUCCESS);
  EXPECT_EQ(d, -1.25e-7);
  EXPECT_EQ(std::vector<ViInt32>(back, back + 3), std::vector<ViInt32>(values, values + 3));
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(hex(data, 4), hex(block, 4));
}

}  // namespace
}  // namespace visa
