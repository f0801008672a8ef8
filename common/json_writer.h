#pragma once
// A small JSON writer for the programs' machine-readable output. Strings are written as valid
// JSON whatever bytes they hold: quotes, backslashes and control characters are escaped, valid
// UTF-8 is kept, and every byte that is not part of valid UTF-8 becomes U+FFFD (instrument
// replies and file names are not always text).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// `text` as a JSON string literal, quotes included.
std::string jsonString(std::string_view text);
// A JSON number that reads back as the same double (shortest form); null when not finite.
std::string jsonNumber(double value);

class JsonWriter {
 public:
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& beginObject();
  JsonWriter& endObject();
  // The name of the next member of the object being written.
  JsonWriter& key(std::string_view name);
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(double number);
  JsonWriter& value(std::int64_t number);
  JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
  JsonWriter& value(bool flag);
  JsonWriter& null();

  // The text written so far.
  const std::string& text() const { return out_; }

 private:
  void beforeValue();

  std::string out_;
  // Per open container: whether a member has been written (for the commas).
  std::vector<bool> filled_;
  bool afterKey_ = false;
};

}  // namespace common
