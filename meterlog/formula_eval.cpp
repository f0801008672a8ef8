#include "meterlog/formula_eval.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace meterlog::formula {

Value Value::num(double v) {
  Value r;
  r.kind = Kind::Number;
  r.number = v;
  return r;
}
Value Value::boolean(bool b) {
  Value r;
  r.kind = Kind::Bool;
  r.number = b ? 1 : 0;
  return r;
}
Value Value::str(std::string t) {
  Value r;
  r.kind = Kind::Text;
  r.text = std::move(t);
  return r;
}
Value Value::error(std::string e) {
  Value r;
  r.kind = Kind::Error;
  r.text = std::move(e);
  return r;
}
Value Value::ref(const memory::MemoryWorksheet* s, int r1, int c1, int r2, int c2) {
  Value r;
  r.kind = Kind::Reference;
  r.sheet = s;
  r.r1 = std::min(r1, r2);
  r.r2 = std::max(r1, r2);
  r.c1 = std::min(c1, c2);
  r.c2 = std::max(c1, c2);
  return r;
}

namespace {
constexpr int kMaxRow = 1048576;
constexpr int kMaxColumn = 16384;
}  // namespace

struct Evaluator::Node {
  enum class Kind { Number, Text, Bool, Error, Ref, Name, Func, Unary, Binary };
  Kind kind = Kind::Number;
  double number = 0;
  std::string text;   // text, error, name, function name or operator
  std::string sheet;  // qualifier of a reference or name ("" = the formula's sheet)
  int row = 0, column = 0;
  std::vector<std::unique_ptr<Node>> args;
};

namespace {

using Node = Evaluator::Node;
using NodePtr = std::unique_ptr<Node>;

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Recursive descent over one formula. Throws ParseError on text it does not know.
struct ParseError {};

class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {
    if (!s_.empty() && s_[0] == '=') p_ = 1;
  }
  NodePtr parse() {
    NodePtr n = comparison();
    skip();
    if (p_ != s_.size()) throw ParseError{};
    return n;
  }

 private:
  void skip() {
    while (p_ < s_.size() && s_[p_] == ' ') ++p_;
  }
  bool take(const char* op) {
    skip();
    std::size_t n = std::char_traits<char>::length(op);
    if (s_.compare(p_, n, op) != 0) return false;
    p_ += n;
    return true;
  }
  static NodePtr binary(std::string op, NodePtr a, NodePtr b) {
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::Binary;
    n->text = std::move(op);
    n->args.push_back(std::move(a));
    n->args.push_back(std::move(b));
    return n;
  }
  NodePtr comparison() {
    NodePtr a = concat();
    for (;;) {
      const char* found = nullptr;
      for (const char* op : {"<=", ">=", "<>", "<", ">", "="})
        if (take(op)) {
          found = op;
          break;
        }
      if (!found) return a;
      a = binary(found, std::move(a), concat());
    }
  }
  NodePtr concat() {
    NodePtr a = additive();
    while (take("&")) a = binary("&", std::move(a), additive());
    return a;
  }
  NodePtr additive() {
    NodePtr a = term();
    for (;;) {
      if (take("+"))
        a = binary("+", std::move(a), term());
      else if (take("-"))
        a = binary("-", std::move(a), term());
      else
        return a;
    }
  }
  NodePtr term() {
    NodePtr a = power();
    for (;;) {
      if (take("*"))
        a = binary("*", std::move(a), power());
      else if (take("/"))
        a = binary("/", std::move(a), power());
      else
        return a;
    }
  }
  NodePtr power() {
    NodePtr a = unary();
    while (take("^")) a = binary("^", std::move(a), unary());
    return a;
  }
  NodePtr unary() {
    if (take("-")) {
      auto n = std::make_unique<Node>();
      n->kind = Node::Kind::Unary;
      n->text = "-";
      n->args.push_back(unary());
      return n;
    }
    if (take("+")) return unary();
    return range();
  }
  NodePtr range() {
    NodePtr a = primary();
    while (take(":")) a = binary(":", std::move(a), primary());
    return a;
  }
  NodePtr primary() {
    skip();
    if (p_ >= s_.size()) throw ParseError{};
    char c = s_[p_];
    auto n = std::make_unique<Node>();
    if (c == '(') {
      ++p_;
      NodePtr inner = comparison();
      if (!take(")")) throw ParseError{};
      return inner;
    }
    if (c == '"') {
      std::string t;
      ++p_;
      for (;;) {
        if (p_ >= s_.size()) throw ParseError{};
        if (s_[p_] == '"') {
          if (p_ + 1 < s_.size() && s_[p_ + 1] == '"') {
            t += '"';
            p_ += 2;
            continue;
          }
          ++p_;
          break;
        }
        t += s_[p_++];
      }
      n->kind = Node::Kind::Text;
      n->text = t;
      return n;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      const char* begin = s_.c_str() + p_;
      char* end = nullptr;
      n->number = std::strtod(begin, &end);
      if (end == begin) throw ParseError{};
      p_ += static_cast<std::size_t>(end - begin);
      return n;
    }
    if (c == '#') {
      std::size_t start = p_;
      while (p_ < s_.size() && s_[p_] != '!' && s_[p_] != '?' && s_[p_] != ',' && s_[p_] != ')')
        ++p_;
      if (p_ < s_.size() && (s_[p_] == '!' || s_[p_] == '?')) ++p_;
      n->kind = Node::Kind::Error;
      n->text = s_.substr(start, p_ - start);
      return n;
    }
    std::string sheet;
    if (c == '\'') {
      ++p_;
      for (;;) {
        if (p_ >= s_.size()) throw ParseError{};
        if (s_[p_] == '\'') {
          if (p_ + 1 < s_.size() && s_[p_ + 1] == '\'') {
            sheet += '\'';
            p_ += 2;
            continue;
          }
          ++p_;
          break;
        }
        sheet += s_[p_++];
      }
      if (p_ >= s_.size() || s_[p_] != '!') throw ParseError{};
      ++p_;
    }
    std::size_t start = p_;
    auto wordChar = [](char ch) {
      return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.' || ch == '$' ||
             ch == '!';
    };
    while (p_ < s_.size() && wordChar(s_[p_])) ++p_;
    std::string word = s_.substr(start, p_ - start);
    if (word.empty()) throw ParseError{};
    if (auto bang = word.rfind('!'); bang != std::string::npos) {
      if (!sheet.empty()) throw ParseError{};
      sheet = word.substr(0, bang);
      word = word.substr(bang + 1);
    }
    skip();
    if (sheet.empty() && p_ < s_.size() && s_[p_] == '(') {
      ++p_;
      n->kind = Node::Kind::Func;
      n->text = upper(word);
      if (!take(")")) {
        do n->args.push_back(comparison());
        while (take(","));
        if (!take(")")) throw ParseError{};
      }
      return n;
    }
    n->sheet = sheet;
    if (cellAddress(word, n->row, n->column)) {
      n->kind = Node::Kind::Ref;
      return n;
    }
    std::string u = upper(word);
    if (sheet.empty() && (u == "TRUE" || u == "FALSE")) {
      n->kind = Node::Kind::Bool;
      n->number = u == "TRUE" ? 1 : 0;
      return n;
    }
    n->kind = Node::Kind::Name;
    n->text = word;
    return n;
  }

  // "R2C1" (absolute R1C1) or "$B$2" / "B2" (A1).
  static bool cellAddress(const std::string& w, int& row, int& column) {
    auto digits = [&](std::size_t& i, int& out) {
      std::size_t from = i;
      long v = 0;
      while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i])) && v <= kMaxRow * 10L)
        v = v * 10 + (w[i++] - '0');
      out = static_cast<int>(v);
      return i > from;
    };
    std::size_t i = 0;
    if (w.size() >= 4 && w[0] == 'R') {
      i = 1;
      int r = 0, c = 0;
      if (digits(i, r) && i < w.size() && w[i] == 'C' && (++i, digits(i, c)) && i == w.size() &&
          r >= 1 && r <= kMaxRow && c >= 1 && c <= kMaxColumn) {
        row = r;
        column = c;
        return true;
      }
    }
    i = 0;
    if (i < w.size() && w[i] == '$') ++i;
    int c = 0;
    std::size_t letters = 0;
    while (i < w.size() && w[i] >= 'A' && w[i] <= 'Z' && letters < 4) {
      c = c * 26 + (w[i++] - 'A' + 1);
      ++letters;
    }
    if (letters == 0 || letters > 3) return false;
    if (i < w.size() && w[i] == '$') ++i;
    int r = 0;
    if (!digits(i, r) || i != w.size() || r < 1 || r > kMaxRow || c > kMaxColumn) return false;
    row = r;
    column = c;
    return true;
  }

  const std::string& s_;
  std::size_t p_ = 0;
};

bool toNumber(const Value& v, double& out, Value& error) {
  switch (v.kind) {
    case Value::Kind::Empty:
      out = 0;
      return true;
    case Value::Kind::Number:
    case Value::Kind::Bool:
      out = v.number;
      return true;
    case Value::Kind::Text: {
      char* end = nullptr;
      out = std::strtod(v.text.c_str(), &end);
      if (!v.text.empty() && *end == '\0') return true;
      error = Value::error("#VALUE!");
      return false;
    }
    case Value::Kind::Error:
      error = v;
      return false;
    default:
      error = Value::error("#VALUE!");
      return false;
  }
}

std::string toText(const Value& v) {
  if (v.kind == Value::Kind::Text) return v.text;
  if (v.kind == Value::Kind::Bool) return v.number != 0 ? "TRUE" : "FALSE";
  if (v.kind == Value::Kind::Number) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", v.number);
    return buf;
  }
  return {};
}

// Order of the spreadsheet's comparisons: numbers < text < logical values; empty is 0 or "".
int compare(const Value& a, const Value& b) {
  auto rank = [](const Value& v, const Value& other) {
    if (v.kind == Value::Kind::Empty)
      return other.kind == Value::Kind::Text ? 1 : other.kind == Value::Kind::Bool ? 2 : 0;
    return v.kind == Value::Kind::Text ? 1 : v.kind == Value::Kind::Bool ? 2 : 0;
  };
  int ra = rank(a, b), rb = rank(b, a);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 1) {
    std::string x = upper(a.text), y = upper(b.text);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
}

}  // namespace

const memory::MemoryWorksheet* Evaluator::sheetNamed(const std::string& name) const {
  for (const auto& s : book_.sheets())
    if (upper(s->name()) == upper(name)) return s.get();
  return nullptr;
}

Value Evaluator::evaluate(const memory::MemoryWorksheet& sheet, const std::string& formula) {
  NodePtr root;
  try {
    root = Parser(formula).parse();
  } catch (const ParseError&) {
    return Value::error("#NAME?");
  }
  return eval(*root, sheet);
}

Value Evaluator::name(const memory::MemoryWorksheet& sheet, const std::string& name) {
  std::string qualified = name.find('!') == std::string::npos ? sheet.name() + "!" + name : name;
  const memory::MemoryWorksheet* owner = &sheet;
  if (auto bang = qualified.rfind('!'); bang != std::string::npos) {
    owner = sheetNamed(qualified.substr(0, bang));
    if (!owner) return Value::error("#REF!");
  }
  const std::string* refersTo = owner->definedNames().find(qualified);
  if (!refersTo) refersTo = owner->definedNames().find(qualified.substr(qualified.rfind('!') + 1));
  if (!refersTo) return Value::error("#NAME?");
  // Names may refer to names; a loop among them ends here.
  if (++depth_ > 64) {
    --depth_;
    return Value::error("#REF!");
  }
  Value v = evaluate(*owner, *refersTo);
  --depth_;
  return v;
}

Value Evaluator::scalar(const Value& v) {
  if (v.kind == Value::Kind::Reference) {
    if (v.r1 != v.r2 || v.c1 != v.c2) return Value::error("#VALUE!");
    return cell(*v.sheet, v.r1, v.c1);
  }
  if (v.kind == Value::Kind::Array) return v.array.empty() ? Value::error("#VALUE!") : v.array[0];
  return v;
}

void Evaluator::collect(const Value& v, std::vector<Value>& out) {
  if (v.kind == Value::Kind::Reference) {
    auto key = std::make_tuple(v.sheet, v.r1, v.c1, v.r2, v.c2);
    auto it = ranges_.find(key);
    if (it == ranges_.end()) {
      std::vector<Value> values;
      const auto& cells = v.sheet->allCells();
      const long area = static_cast<long>(v.r2 - v.r1 + 1) * (v.c2 - v.c1 + 1);
      auto add = [&](int r, int c) {
        Value x = cell(*v.sheet, r, c);
        if (x.kind != Value::Kind::Empty) values.push_back(x);
      };
      // Only the cells that hold something: a column may reach the last row of the sheet.
      if (area <= static_cast<long>(cells.size())) {
        for (int c = v.c1; c <= v.c2; ++c)
          for (int r = v.r1; r <= v.r2; ++r)
            if (cells.count({r, c})) add(r, c);
      } else {
        for (int c = v.c1; c <= v.c2; ++c)
          for (auto at = cells.lower_bound({v.r1, 0}); at != cells.end() && at->first.first <= v.r2;
               ++at)
            if (at->first.second == c) add(at->first.first, c);
      }
      it = ranges_.emplace(key, std::move(values)).first;
    }
    out.insert(out.end(), it->second.begin(), it->second.end());
  } else if (v.kind == Value::Kind::Array) {
    out.insert(out.end(), v.array.begin(), v.array.end());
  } else {
    out.push_back(v);
  }
}

Value Evaluator::cell(const memory::MemoryWorksheet& sheet, int row, int column) {
  auto key = std::make_tuple(&sheet, row, column);
  if (auto it = cells_.find(key); it != cells_.end()) return it->second;
  if (busy_.count(key)) return Value::error("#REF!");  // a circular reference
  busy_.insert(key);
  Value result;
  const memory::ArrayFormula* array = nullptr;
  for (const auto& a : sheet.arrayFormulas())
    if (row >= a.firstRow && row <= a.lastRow && column >= a.firstColumn && column <= a.lastColumn)
      array = &a;
  if (array) {
    auto akey = std::make_pair(&sheet, memory::cellAddress(array->firstRow, array->firstColumn));
    auto it = arrays_.find(akey);
    if (it == arrays_.end()) it = arrays_.emplace(akey, evaluate(sheet, array->formula)).first;
    Value whole = it->second;
    if (whole.kind == Value::Kind::Reference) {
      Value expanded;
      expanded.kind = Value::Kind::Array;
      for (int r = whole.r1; r <= whole.r2; ++r)
        expanded.array.push_back(cell(*whole.sheet, r, whole.c1));
      whole = expanded;
    }
    if (whole.kind != Value::Kind::Array) {
      result = whole;
    } else {
      auto i = static_cast<std::size_t>(row - array->firstRow);
      result = column == array->firstColumn && i < whole.array.size() ? whole.array[i]
                                                                      : Value::error("#N/A");
    }
  } else if (auto found = sheet.allCells().find({row, column}); found != sheet.allCells().end()) {
    const memory::Cell* c = &found->second;
    switch (c->value.kind) {
      case host::CellValue::Kind::Empty:
        break;
      case host::CellValue::Kind::Number:
      case host::CellValue::Kind::Date:
        result = Value::num(c->value.number);
        break;
      case host::CellValue::Kind::Text:
        if (c->value.isFormula()) {
          result = scalar(evaluate(sheet, c->value.text));
          if (result.kind == Value::Kind::Empty) result = Value::num(0);
        } else {
          result = Value::str(c->value.text);
        }
        break;
    }
  }
  busy_.erase(key);
  cells_[key] = result;
  return result;
}

Value Evaluator::eval(const Node& n, const memory::MemoryWorksheet& sheet) {
  switch (n.kind) {
    case Node::Kind::Number:
      return Value::num(n.number);
    case Node::Kind::Text:
      return Value::str(n.text);
    case Node::Kind::Bool:
      return Value::boolean(n.number != 0);
    case Node::Kind::Error:
      return Value::error(n.text);
    case Node::Kind::Ref: {
      const memory::MemoryWorksheet* s = n.sheet.empty() ? &sheet : sheetNamed(n.sheet);
      if (!s) return Value::error("#REF!");
      return Value::ref(s, n.row, n.column, n.row, n.column);
    }
    case Node::Kind::Name:
      return name(sheet, n.sheet.empty() ? n.text : n.sheet + "!" + n.text);
    case Node::Kind::Func:
      return call(n, sheet);
    case Node::Kind::Unary: {
      Value v = scalar(eval(*n.args[0], sheet)), err;
      double x = 0;
      if (!toNumber(v, x, err)) return err;
      return Value::num(-x);
    }
    case Node::Kind::Binary:
      break;
  }
  if (n.text == ":") {
    Value a = eval(*n.args[0], sheet), b = eval(*n.args[1], sheet);
    if (a.isError()) return a;
    if (b.isError()) return b;
    if (a.kind != Value::Kind::Reference || b.kind != Value::Kind::Reference || a.sheet != b.sheet)
      return Value::error("#VALUE!");
    return Value::ref(a.sheet, std::min(a.r1, b.r1), std::min(a.c1, b.c1), std::max(a.r2, b.r2),
                      std::max(a.c2, b.c2));
  }
  Value a = scalar(eval(*n.args[0], sheet));
  Value b = scalar(eval(*n.args[1], sheet));
  if (a.isError()) return a;
  if (b.isError()) return b;
  const std::string& op = n.text;
  if (op == "&") return Value::str(toText(a) + toText(b));
  if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") {
    int c = compare(a, b);
    bool r = op == "="    ? c == 0
             : op == "<>" ? c != 0
             : op == "<"  ? c < 0
             : op == ">"  ? c > 0
             : op == "<=" ? c <= 0
                          : c >= 0;
    return Value::boolean(r);
  }
  double x = 0, y = 0;
  Value err;
  if (!toNumber(a, x, err) || !toNumber(b, y, err)) return err;
  if (op == "+") return Value::num(x + y);
  if (op == "-") return Value::num(x - y);
  if (op == "*") return Value::num(x * y);
  if (op == "/") return y == 0 ? Value::error("#DIV/0!") : Value::num(x / y);
  double p = std::pow(x, y);
  return std::isfinite(p) ? Value::num(p) : Value::error("#NUM!");
}

Value Evaluator::call(const Node& n, const memory::MemoryWorksheet& sheet) {
  const std::string& f = n.text;
  const std::size_t argc = n.args.size();
  auto arg = [&](std::size_t i) { return eval(*n.args[i], sheet); };
  auto numberArg = [&](std::size_t i, double& out, Value& err) {
    return toNumber(scalar(arg(i)), out, err);
  };

  if (f == "IF") {
    if (argc < 2 || argc > 3) return Value::error("#VALUE!");
    Value c = scalar(arg(0)), err;
    double x = 0;
    if (!toNumber(c, x, err)) return err;
    if (x != 0) return arg(1);
    return argc == 3 ? arg(2) : Value::boolean(false);
  }
  if (f == "OFFSET") {
    if (argc < 3 || argc > 5) return Value::error("#VALUE!");
    Value base = arg(0);
    if (base.isError()) return base;
    if (base.kind != Value::Kind::Reference) return Value::error("#VALUE!");
    double rows = 0, cols = 0, height = base.r2 - base.r1 + 1, width = base.c2 - base.c1 + 1;
    Value err;
    if (!numberArg(1, rows, err) || !numberArg(2, cols, err)) return err;
    if (argc > 3 && !numberArg(3, height, err)) return err;
    if (argc > 4 && !numberArg(4, width, err)) return err;
    long r1 = base.r1 + std::lround(std::trunc(rows)), c1 = base.c1 + std::lround(std::trunc(cols));
    long h = std::lround(std::trunc(height)), w = std::lround(std::trunc(width));
    if (h < 1 || w < 1 || r1 < 1 || c1 < 1 || r1 + h - 1 > kMaxRow || c1 + w - 1 > kMaxColumn)
      return Value::error("#REF!");
    return Value::ref(base.sheet, static_cast<int>(r1), static_cast<int>(c1),
                      static_cast<int>(r1 + h - 1), static_cast<int>(c1 + w - 1));
  }
  if (f == "FREQUENCY") {
    if (argc != 2) return Value::error("#VALUE!");
    std::vector<Value> data, bins;
    collect(arg(0), data);
    collect(arg(1), bins);
    std::vector<double> edges;
    for (const Value& v : bins) {
      if (v.isError()) return v;
      if (v.kind == Value::Kind::Number) edges.push_back(v.number);
    }
    // Each value goes to the smallest edge at or above it (the first of equal edges), values
    // above every edge to the extra last element.
    std::vector<std::size_t> order(edges.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return edges[a] < edges[b]; });
    std::vector<double> counts(edges.size() + 1, 0);
    for (const Value& v : data) {
      if (v.isError()) return v;
      if (v.kind != Value::Kind::Number) continue;
      auto at = std::lower_bound(order.begin(), order.end(), v.number,
                                 [&](std::size_t i, double x) { return edges[i] < x; });
      counts[at == order.end() ? edges.size() : *at] += 1;
    }
    Value r;
    r.kind = Value::Kind::Array;
    for (double c : counts) r.array.push_back(Value::num(c));
    return r;
  }
  if (f == "ABS") {
    double x = 0;
    Value err;
    if (argc != 1) return Value::error("#VALUE!");
    if (!numberArg(0, x, err)) return err;
    return Value::num(std::fabs(x));
  }
  if (f == "COUNT" || f == "COUNTA") {
    double count = 0;
    for (std::size_t i = 0; i < argc; ++i) {
      std::vector<Value> values;
      collect(arg(i), values);
      for (const Value& v : values)
        if (f == "COUNTA" ? v.kind != Value::Kind::Empty : v.kind == Value::Kind::Number) ++count;
    }
    return Value::num(count);
  }
  if (f == "SUM" || f == "MIN" || f == "MAX" || f == "AVERAGE" || f == "STDEV") {
    std::vector<double> xs;
    for (std::size_t i = 0; i < argc; ++i) {
      Value a = arg(i);
      bool direct = a.kind != Value::Kind::Reference && a.kind != Value::Kind::Array;
      std::vector<Value> values;
      collect(a, values);
      for (const Value& v : values) {
        if (v.isError()) return v;
        double x = 0;
        Value err;
        // Referenced text and logical values are skipped; typed ones count.
        if (v.kind == Value::Kind::Number || (direct && toNumber(v, x, err)))
          xs.push_back(v.kind == Value::Kind::Number ? v.number : x);
        else if (direct)
          return err;
      }
    }
    if (f == "SUM") return Value::num(std::accumulate(xs.begin(), xs.end(), 0.0));
    if (f == "MIN") return Value::num(xs.empty() ? 0 : *std::min_element(xs.begin(), xs.end()));
    if (f == "MAX") return Value::num(xs.empty() ? 0 : *std::max_element(xs.begin(), xs.end()));
    double mean = xs.empty()
                      ? 0
                      : std::accumulate(xs.begin(), xs.end(), 0.0) / static_cast<double>(xs.size());
    if (f == "AVERAGE") return xs.empty() ? Value::error("#DIV/0!") : Value::num(mean);
    if (xs.size() < 2) return Value::error("#DIV/0!");
    double ss = 0;
    for (double x : xs) ss += (x - mean) * (x - mean);
    return Value::num(std::sqrt(ss / static_cast<double>(xs.size() - 1)));
  }
  return Value::error("#NAME?");
}

}  // namespace meterlog::formula
