#include "pattern.h"

#include <bitset>
#include <cctype>
#include <string>
#include <vector>

namespace visa {
namespace {

constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxExpression = 1024;

unsigned char fold(unsigned char c) {
  return static_cast<unsigned char>(std::toupper(c));
}

// Abstract syntax: alternatives of sequences of (possibly repeated) atoms.
struct Node {
  enum Kind { Set, Concat, Alternate, Star, Plus } kind = Set;
  std::bitset<256> set;  // Set: the characters accepted (already case-folded)
  std::vector<Node> children;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<Node> parse() {
    auto node = alternation(0);
    if (!node || pos_ != text_.size()) return std::nullopt;
    return node;
  }

 private:
  std::optional<Node> alternation(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    Node alt{Node::Alternate, {}, {}};
    for (;;) {
      auto seq = sequence(depth);
      if (!seq) return std::nullopt;
      alt.children.push_back(std::move(*seq));
      if (pos_ < text_.size() && text_[pos_] == '|') {
        ++pos_;
        continue;
      }
      break;
    }
    if (alt.children.size() == 1) return std::move(alt.children.front());
    return alt;
  }

  std::optional<Node> sequence(int depth) {
    Node seq{Node::Concat, {}, {}};
    while (pos_ < text_.size() && text_[pos_] != '|' && text_[pos_] != ')') {
      auto a = atom(depth);
      if (!a) return std::nullopt;
      while (pos_ < text_.size() && (text_[pos_] == '*' || text_[pos_] == '+')) {
        Node rep{text_[pos_] == '*' ? Node::Star : Node::Plus, {}, {}};
        rep.children.push_back(std::move(*a));
        a = std::move(rep);
        ++pos_;
      }
      seq.children.push_back(std::move(*a));
    }
    if (seq.children.empty() && depth == 0 && text_.empty()) return std::nullopt;
    return seq;
  }

  std::optional<Node> atom(int depth) {
    char c = text_[pos_++];
    Node n{Node::Set, {}, {}};
    switch (c) {
      case '?':
        n.set.set();
        return n;
      case '*':
      case '+':
      case ']':
        return std::nullopt;  // nothing to repeat, or a stray bracket
      case '(': {
        auto inner = alternation(depth + 1);
        if (!inner || pos_ >= text_.size() || text_[pos_] != ')') return std::nullopt;
        ++pos_;
        return inner;
      }
      case '[':
        return bracket();
      case '\\':
        if (pos_ >= text_.size()) return std::nullopt;
        c = text_[pos_++];
        [[fallthrough]];
      default:
        n.set.set(fold(static_cast<unsigned char>(c)));
        return n;
    }
  }

  std::optional<Node> bracket() {
    Node n{Node::Set, {}, {}};
    bool negate = pos_ < text_.size() && text_[pos_] == '^';
    if (negate) ++pos_;
    bool any = false;
    while (pos_ < text_.size() && text_[pos_] != ']') {
      unsigned char lo = static_cast<unsigned char>(text_[pos_++]);
      if (lo == '\\' && pos_ < text_.size()) lo = static_cast<unsigned char>(text_[pos_++]);
      unsigned char hi = lo;
      if (pos_ + 1 < text_.size() && text_[pos_] == '-' && text_[pos_ + 1] != ']') {
        hi = static_cast<unsigned char>(text_[pos_ + 1]);
        pos_ += 2;
        if (hi < lo) return std::nullopt;
      }
      for (int ch = lo; ch <= hi; ++ch) {
        n.set.set(fold(static_cast<unsigned char>(ch)));
        n.set.set(static_cast<unsigned char>(std::tolower(ch)));
      }
      any = true;
    }
    if (pos_ >= text_.size() || !any) return std::nullopt;  // unclosed or empty list
    ++pos_;
    // Matching folds the input to upper case, so the negation is decided on folded characters.
    if (negate) n.set.flip();
    return n;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// A Thompson automaton: a state either tests one character or splits into two.
struct ResourcePattern::Program {
  struct State {
    enum Kind { Char, Split, Match } kind = Match;
    std::bitset<256> set;
    int out = -1;
    int out2 = -1;
  };
  std::vector<State> states;
  int start = -1;
  std::string prefix;

  int add(const State& s) {
    states.push_back(s);
    return static_cast<int>(states.size()) - 1;
  }

  // Out pointers into `states` are kept as indices to survive reallocation.
  struct Hole {
    int state;
    bool second;
  };
  struct Frag {
    int start;
    std::vector<Hole> holes;
  };

  void patch(const std::vector<Hole>& holes, int target) {
    for (const Hole& h : holes) (h.second ? states[h.state].out2 : states[h.state].out) = target;
  }

  Frag build(const Node& n) {
    switch (n.kind) {
      case Node::Set: {
        int s = add({State::Char, n.set, -1, -1});
        return {s, {{s, false}}};
      }
      case Node::Concat: {
        if (n.children.empty()) {
          int s = add({State::Split, {}, -1, -1});  // an empty sequence passes straight through
          return {s, {{s, false}}};
        }
        Frag first = build(n.children.front());
        std::vector<Hole> holes = first.holes;
        for (std::size_t i = 1; i < n.children.size(); ++i) {
          Frag next = build(n.children[i]);
          patch(holes, next.start);
          holes = next.holes;
        }
        return {first.start, holes};
      }
      case Node::Alternate: {
        Frag result = build(n.children.front());
        for (std::size_t i = 1; i < n.children.size(); ++i) {
          Frag other = build(n.children[i]);
          int s = add({State::Split, {}, result.start, other.start});
          result.start = s;
          result.holes.insert(result.holes.end(), other.holes.begin(), other.holes.end());
        }
        return result;
      }
      case Node::Star: {
        Frag inner = build(n.children.front());
        int s = add({State::Split, {}, inner.start, -1});
        patch(inner.holes, s);
        return {s, {{s, true}}};
      }
      case Node::Plus: {
        Frag inner = build(n.children.front());
        int s = add({State::Split, {}, inner.start, -1});
        patch(inner.holes, s);
        return {inner.start, {{s, true}}};
      }
    }
    return {-1, {}};
  }

  void addState(std::vector<int>& list, std::vector<char>& on, int s) const {
    // Iterative closure over split states.
    std::vector<int> stack{s};
    while (!stack.empty()) {
      int i = stack.back();
      stack.pop_back();
      if (i < 0 || on[static_cast<std::size_t>(i)]) continue;
      on[static_cast<std::size_t>(i)] = 1;
      const State& st = states[static_cast<std::size_t>(i)];
      if (st.kind == State::Split) {
        stack.push_back(st.out2);
        stack.push_back(st.out);
      } else {
        list.push_back(i);
      }
    }
  }
};

ResourcePattern::ResourcePattern(std::unique_ptr<Program> program) : program_(std::move(program)) {}
ResourcePattern::ResourcePattern(ResourcePattern&&) noexcept = default;
ResourcePattern& ResourcePattern::operator=(ResourcePattern&&) noexcept = default;
ResourcePattern::~ResourcePattern() = default;

std::optional<ResourcePattern> ResourcePattern::compile(std::string_view expression) {
  if (expression.empty() || expression.size() > kMaxExpression) return std::nullopt;
  auto ast = Parser(expression).parse();
  if (!ast) return std::nullopt;
  auto program = std::make_unique<Program>();
  Program::Frag f = program->build(*ast);
  int match = program->add({Program::State::Match, {}, -1, -1});
  program->patch(f.holes, match);
  program->start = f.start;
  for (char c : expression) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    program->prefix += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // A letter followed by '*' or '+' or inside an alternative is not a fixed prefix.
  std::size_t n = program->prefix.size();
  if (n < expression.size() && (expression[n] == '*' || expression[n] == '+') && n > 0) {
    program->prefix.pop_back();
  }
  if (expression.find('|') != std::string_view::npos) program->prefix.clear();
  return ResourcePattern(std::move(program));
}

bool ResourcePattern::matches(std::string_view text) const {
  const Program& p = *program_;
  std::vector<int> current;
  std::vector<int> next;
  std::vector<char> on(p.states.size(), 0);
  p.addState(current, on, p.start);
  for (char c : text) {
    unsigned char u = fold(static_cast<unsigned char>(c));
    next.clear();
    std::fill(on.begin(), on.end(), 0);
    for (int i : current) {
      const Program::State& st = p.states[static_cast<std::size_t>(i)];
      if (st.kind == Program::State::Char && st.set.test(u)) p.addState(next, on, st.out);
    }
    current.swap(next);
    if (current.empty()) return false;
  }
  for (int i : current) {
    if (p.states[static_cast<std::size_t>(i)].kind == Program::State::Match) return true;
  }
  return false;
}

const std::string& ResourcePattern::literalPrefix() const {
  return program_->prefix;
}

}  // namespace visa
