// A strict JSON parser into an arena: one pass, no recursion beyond the depth limit, strings
// kept as spans of the text unless they hold escapes.

#include <emmintrin.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <system_error>

#include "json/parse.h"
#include "json/read.h"
#include "json/write.h"

namespace json {

namespace {

using detail::DMember;
using detail::DNode;
using detail::DocImpl;

struct SyntaxError {
  const char* message;
  std::size_t pos;  // P of the position rules: offending byte counted, or the text length at EOF
};

enum class Open : std::uint8_t { Value, List, Object };

// Arrays of at least this many small integers are stored one byte per item.
constexpr std::uint32_t kPackMin = 64;

class Parser {
 public:
  Parser(DocImpl& d, int max_depth)
      : d_(d), b_(d.text.data()), p_(b_), e_(b_ + d.text.size()), max_depth_(max_depth) {}

  void run() {
    // Documents of the model hold a value every 16 bytes or so, a member every 18 and an array
    // item every 180; denser texts grow the vectors (a recycled arena is usually larger anyway).
    std::size_t n = d_.text.size();
    d_.nodes.reserve(n / 12 + 16);
    d_.items.reserve(n / 128 + 16);
    d_.members.reserve(n / 14 + 16);
    if (n >= 3 && static_cast<unsigned char>(b_[0]) == 0xEF &&
        static_cast<unsigned char>(b_[1]) == 0xBB && static_cast<unsigned char>(b_[2]) == 0xBF)
      throw SyntaxError{"expected value", 1};
    skip_ws();
    value(Open::Value);
    skip_ws();
    if (p_ != e_) error_at("trailing characters");
  }

 private:
  [[noreturn]] void error_at(const char* msg) { throw SyntaxError{msg, off(p_) + 1}; }
  [[noreturn]] void error_eof(Open ctx) {
    const char* msg = ctx == Open::List     ? "EOF while parsing a list"
                      : ctx == Open::Object ? "EOF while parsing an object"
                                            : "EOF while parsing a value";
    throw SyntaxError{msg, d_.text.size()};
  }
  std::size_t off(const char* q) const { return static_cast<std::size_t>(q - b_); }

  void skip_ws() {
    // Compact text has no whitespace: one test for the common case.
    if (p_ == e_ || static_cast<unsigned char>(*p_) > ' ') return;
    ++blanks_;  // a counted run makes every container around it not canonical
    while (p_ < e_) {
      char c = *p_;
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        ++p_;
      } else {
        break;
      }
    }
  }

  std::uint32_t new_node(Kind k, const char* begin) {
    auto idx = static_cast<std::uint32_t>(d_.nodes.size());
    d_.nodes.emplace_back();
    DNode& n = d_.nodes.back();
    n.kind = k;
    n.begin = static_cast<std::uint32_t>(off(begin));
    return idx;
  }

  // Parses one value at p_ (whitespace already skipped); returns its node index.
  std::uint32_t value(Open ctx) {
    if (p_ == e_) error_eof(ctx);
    switch (*p_) {
      case '{':
        return object();
      case '[':
        return array();
      case '"': {
        const char* start = p_;
        std::uint32_t idx = new_node(Kind::String, start);
        std::uint32_t a, n;
        bool pooled, canon;
        string(a, n, pooled, canon);
        DNode& d = d_.nodes[idx];
        d.a = a;
        d.n = n;
        d.flags = static_cast<std::uint8_t>((pooled ? detail::kPooled : 0) |
                                            (canon ? detail::kCanon : 0));
        return idx;
      }
      case 't':
        return literal("true", Kind::Bool, 1, ctx);
      case 'f':
        return literal("false", Kind::Bool, 0, ctx);
      case 'n':
        return literal("null", Kind::Null, 0, ctx);
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number(ctx);
        error_at("expected value");
    }
  }

  std::uint32_t literal(const char* word, Kind k, std::uint64_t v, Open ctx) {
    const char* start = p_;
    for (const char* w = word; *w; ++w) {
      if (p_ == e_) error_eof(ctx);
      if (*p_ != *w) error_at("expected value");
      ++p_;
    }
    std::uint32_t idx = new_node(k, start);
    d_.nodes[idx].u = v;
    d_.nodes[idx].flags = detail::kCanon;
    return idx;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  std::uint32_t number(Open ctx) {
    const char* start = p_;
    bool neg = false;
    if (*p_ == '-') {
      neg = true;
      ++p_;
      if (p_ == e_) error_eof(ctx);
      if (!digit(*p_)) error_at("invalid number");
    }
    const char* int_start = p_;
    // All digits (integer and fraction) as one integer while it fits: the integer's value, and
    // for a float the fast road below.
    std::uint64_t mant = 0;
    bool overflow = false;
    if (*p_ == '0') {
      ++p_;
      if (p_ < e_ && digit(*p_)) error_at("invalid number");
    } else {
      while (p_ < e_ && digit(*p_)) {
        auto dgt = static_cast<unsigned>(*p_ - '0');
        overflow |= __builtin_mul_overflow(mant, 10u, &mant) | __builtin_add_overflow(mant, dgt, &mant);
        ++p_;
      }
    }
    const char* int_end = p_;
    bool is_float = false;
    int frac_digits = 0;
    if (p_ < e_ && *p_ == '.') {
      is_float = true;
      ++p_;
      if (p_ == e_) error_eof(ctx);
      if (!digit(*p_)) error_at("invalid number");
      while (p_ < e_ && digit(*p_)) {
        auto dgt = static_cast<unsigned>(*p_ - '0');
        overflow |= __builtin_mul_overflow(mant, 10u, &mant) | __builtin_add_overflow(mant, dgt, &mant);
        ++frac_digits;
        ++p_;
      }
    }
    int exp10 = 0;
    bool exp_large = false, has_exp = false;
    if (p_ < e_ && (*p_ == 'e' || *p_ == 'E')) {
      is_float = true;
      has_exp = true;
      ++p_;
      bool eneg = false;
      if (p_ < e_ && (*p_ == '+' || *p_ == '-')) eneg = *p_++ == '-';
      if (p_ == e_) error_eof(ctx);
      if (!digit(*p_)) error_at("invalid number");
      while (p_ < e_ && digit(*p_)) {
        if (exp10 < 100000) {
          exp10 = exp10 * 10 + (*p_ - '0');
        } else {
          exp_large = true;
        }
        ++p_;
      }
      if (eneg) exp10 = -exp10;
    }
    std::uint32_t idx = new_node(Kind::U64, start);
    DNode& n = d_.nodes[idx];
    if (!is_float && !overflow) {
      if (!neg) {
        n.kind = Kind::U64;
        n.u = mant;
        n.flags = detail::kCanon;
        return idx;
      }
      if (mant == 0) {  // "-0": the model has no integer minus zero (written "-0.0")
        n.kind = Kind::F64;
        n.f = -0.0;
        return idx;
      }
      if (mant <= (static_cast<std::uint64_t>(INT64_MAX) + 1)) {
        n.kind = Kind::I64;
        n.i = static_cast<std::int64_t>(0 - mant);
        n.flags = detail::kCanon;
        return idx;
      }
    }
    n.kind = Kind::F64;
    // Exactly representable digits and power of ten: one correctly rounded operation gives the
    // nearest double (the classic fast road of decimal conversion).
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    int scale = exp10 - frac_digits;
    if (is_float && !overflow && !exp_large && mant <= (1ull << 53) && scale >= -22 &&
        scale <= 22) {
      double x = static_cast<double>(mant);
      x = scale >= 0 ? x * kPow10[scale] : x / kPow10[-scale];
      n.f = neg ? -x : x;
      if (!has_exp && plain_float_is_written_so(int_start, int_end, frac_digits, x))
        n.flags = detail::kCanon;
      else if (written_so(start, n.f))
        n.flags = detail::kCanon;
      return idx;
    }
    // A float, or an integer beyond both 64-bit ranges: the nearest double.
    double x = 0;
    auto r = std::from_chars(start, p_, x, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      if (magnitude_below_one(int_start, int_end, p_)) {
        x = neg ? -0.0 : 0.0;
      } else {
        throw SyntaxError{"number out of range", off(p_)};
      }
    } else if (r.ec != std::errc() || r.ptr != p_) {
      throw SyntaxError{"invalid number", off(p_)};
    }
    n.f = x;
    if (written_so(start, x)) n.flags = detail::kCanon;
    return idx;
  }

  // Whether the writer gives exactly the digits I.F (int_start..int_end, then '.' and
  // frac_digits digits up to p_) for x, their correctly rounded value, without formatting it:
  // with at most 15 digits no other decimal of at most 6 places reads back as x, so the writer's
  // search for the fewest places that give x back ends at these, unless the last is a zero that
  // is not the single ".0" of an integral value.
  bool plain_float_is_written_so(const char* int_start, const char* int_end, int frac_digits,
                                 double x) const {
    if (frac_digits < 1 || frac_digits > 6 || (int_end - int_start) + frac_digits > 15) return false;
    if (p_[-1] == '0' && frac_digits > 1) return false;
    // The writer's plain layout holds from 1e-5 up; zero is written "0.0" or "-0.0".
    return x == 0 ? frac_digits == 1 : (x < 0 ? -x : x) >= 1e-5;
  }

  // Whether the writer's text of x is exactly the bytes from start to p_.
  bool written_so(const char* start, double x) const {
    char buf[64];
    const std::size_t n = detail::format_f64(buf, x);
    return n == static_cast<std::size_t>(p_ - start) && std::memcmp(buf, start, n) == 0;
  }

  // Whether a literal that from_chars found out of range underflowed (rather than overflowed):
  // the decimal exponent of its leading digit is negative.
  static bool magnitude_below_one(const char* int_start, const char* int_end, const char* end) {
    long long lead;  // decimal exponent of the first non-zero digit
    const char* q = int_start;
    while (q < int_end && *q == '0') ++q;
    if (q < int_end) {
      lead = static_cast<long long>(int_end - q) - 1;
    } else {
      lead = -1;
      const char* f = int_end;
      if (f < end && *f == '.') {
        ++f;
        while (f < end && *f == '0') {
          --lead;
          ++f;
        }
      }
    }
    const char* e = int_end;
    while (e < end && *e != 'e' && *e != 'E') ++e;
    long long ex = 0;
    if (e < end) {
      ++e;
      bool eneg = false;
      if (*e == '+' || *e == '-') eneg = *e++ == '-';
      while (e < end) {
        if (ex < 100000000) ex = ex * 10 + (*e - '0');
        ++e;
      }
      if (eneg) ex = -ex;
    }
    return lead + ex < 0;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Validates one UTF-8 sequence starting at p_ (a byte >= 0x80) and steps over it.
  void utf8() {
    auto u = [&](const char* q) { return static_cast<unsigned char>(*q); };
    unsigned char c = u(p_);
    int len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      error_at("invalid unicode code point");
    }
    const char* q = p_ + 1;
    for (int k = 1; k < len; ++k, ++q) {
      if (q >= e_) throw SyntaxError{"EOF while parsing a string", d_.text.size()};
      if ((u(q) & 0xC0) != 0x80) throw SyntaxError{"invalid unicode code point", off(q) + 1};
      cp = (cp << 6) | (u(q) & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      error_at("invalid unicode code point");
    p_ = q;
  }

  static void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Steps p_ to the next byte that is a quote, a backslash, a control byte or non-ASCII.
  void scan_plain() {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i bslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (e_ - p_ >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      // Signed compare: bytes >= 0x80 are negative, so one test catches controls and non-ASCII.
      __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, bslash)),
                                 _mm_cmplt_epi8(v, space));
      int mask = _mm_movemask_epi8(hit);
      if (mask) {
        p_ += __builtin_ctz(static_cast<unsigned>(mask));
        return;
      }
      p_ += 16;
    }
    while (p_ < e_) {
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return;
      ++p_;
    }
  }

  // A string's length must fit the node and member fields; reported at its opening quote.
  void check_length(std::size_t n, const char* start) const {
    if (!detail::string_length_fits(n)) throw SyntaxError{"string too long", off(start)};
  }

  // Parses a string at p_ (on the opening quote); leaves p_ after the closing quote. canon: every
  // escape is the one the writer uses for its character.
  void string(std::uint32_t& a, std::uint32_t& n, bool& pooled, bool& canon) {
    ++p_;
    const char* start = p_;
    canon = true;
    for (;;) {
      scan_plain();
      if (p_ == e_) throw SyntaxError{"EOF while parsing a string", d_.text.size()};
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        check_length(static_cast<std::size_t>(p_ - start), start);
        a = static_cast<std::uint32_t>(off(start));
        n = static_cast<std::uint32_t>(p_ - start);
        pooled = false;
        ++p_;
        return;
      }
      if (c == '\\') break;
      if (c < 0x20) error_at("control character (\\u0000-\\u001F) found while parsing a string");
      utf8();
    }
    // Escapes: decode into the pool.
    std::string& pool = d_.pool;
    std::size_t pool_start = pool.size();
    pool.append(start, p_);
    for (;;) {
      const char* run = p_;
      scan_plain();
      pool.append(run, p_);
      if (p_ == e_) throw SyntaxError{"EOF while parsing a string", d_.text.size()};
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        break;
      }
      if (c < 0x20) error_at("control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        const char* s = p_;
        utf8();
        pool.append(s, p_);
        continue;
      }
      // A backslash.
      ++p_;
      if (p_ == e_) throw SyntaxError{"EOF while parsing a string", d_.text.size()};
      switch (*p_) {
        case '"': pool.push_back('"'); ++p_; break;
        case '\\': pool.push_back('\\'); ++p_; break;
        case '/': pool.push_back('/'); ++p_; canon = false; break;
        case 'b': pool.push_back('\b'); ++p_; break;
        case 'f': pool.push_back('\f'); ++p_; break;
        case 'n': pool.push_back('\n'); ++p_; break;
        case 'r': pool.push_back('\r'); ++p_; break;
        case 't': pool.push_back('\t'); ++p_; break;
        case 'u': {
          ++p_;
          std::uint32_t cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (e_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
              if (p_ == e_ || (p_[0] == '\\' && p_ + 1 == e_))
                throw SyntaxError{"EOF while parsing a string", d_.text.size()};
              error_at("lone leading surrogate in hex escape");
            }
            p_ += 2;
            std::uint32_t lo = hex4();
            if (lo < 0xDC00 || lo > 0xDFFF) {
              --p_;
              error_at("lone leading surrogate in hex escape");
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            --p_;
            error_at("invalid unicode code point");
          }
          // The writer spells only control characters this way, as \u00xx in lower case,
          // and those with a letter escape by the letter.
          if (cp >= 0x20 || cp == '\b' || cp == '\t' || cp == '\n' || cp == '\f' ||
              cp == '\r' || p_[-4] != '0' || p_[-3] != '0' || (p_[-1] >= 'A' && p_[-1] <= 'F'))
            canon = false;
          put_utf8(pool, cp);
          break;
        }
        default:
          error_at("invalid escape");
      }
    }
    check_length(pool.size() - pool_start, start);
    a = static_cast<std::uint32_t>(pool_start);
    n = static_cast<std::uint32_t>(pool.size() - pool_start);
    pooled = true;
  }

  std::uint32_t hex4() {
    std::uint32_t cp = 0;
    for (int k = 0; k < 4; ++k) {
      if (p_ == e_) throw SyntaxError{"EOF while parsing a string", d_.text.size()};
      int h = hex(*p_);
      if (h < 0) error_at("invalid escape");
      cp = (cp << 4) | static_cast<std::uint32_t>(h);
      ++p_;
    }
    return cp;
  }

  void open_container() {
    if (++depth_ >= max_depth_) error_at("recursion limit exceeded");
  }

  std::uint32_t array() {
    const char* start = p_;
    open_container();
    std::uint32_t idx = new_node(Kind::Array, start);
    ++p_;
    std::size_t mark = item_stack_.size();
    const std::uint64_t blanks = blanks_;
    std::uint8_t canon = detail::kCanon;
    std::uint16_t height = 0;
    skip_ws();
    if (p_ == e_) error_eof(Open::List);
    if (*p_ != ']') {
      for (;;) {
        std::uint32_t item = value(Open::List);
        item_stack_.push_back(item);
        const DNode& c = d_.nodes[item];
        canon &= c.flags;
        height = std::max(height, c.height);
        skip_ws();
        if (p_ == e_) error_eof(Open::List);
        if (*p_ == ',') {
          ++p_;
          skip_ws();
          if (p_ == e_) error_eof(Open::List);
          if (*p_ == ']') error_at("trailing comma");
          continue;
        }
        if (*p_ == ']') break;
        error_at("expected `,` or `]`");
      }
    }
    ++p_;
    --depth_;
    auto count = static_cast<std::uint32_t>(item_stack_.size() - mark);
    DNode& n = d_.nodes[idx];
    n.u = off(p_);
    n.n = count;
    n.height = closed_height(height);
    if (blanks_ != blanks) canon = 0;
    n.flags = canon;
    if (count >= kPackMin && packable(mark, count, idx)) {
      n.flags |= detail::kPacked;
      n.a = static_cast<std::uint32_t>(d_.bytes.size());
      for (std::size_t k = mark; k < item_stack_.size(); ++k)
        d_.bytes.push_back(static_cast<char>(d_.nodes[item_stack_[k]].u));
      d_.nodes.resize(d_.nodes.size() - count);
    } else {
      n.a = static_cast<std::uint32_t>(d_.items.size());
      d_.items.insert(d_.items.end(), item_stack_.begin() + static_cast<std::ptrdiff_t>(mark),
                      item_stack_.end());
    }
    item_stack_.resize(mark);
    return idx;
  }

  // The items are the last `count` nodes (scalars only) and all are integers 0..255.
  bool packable(std::size_t mark, std::uint32_t count, std::uint32_t idx) const {
    if (d_.nodes.size() != static_cast<std::size_t>(idx) + 1 + count) return false;
    for (std::size_t k = mark; k < item_stack_.size(); ++k) {
      const DNode& c = d_.nodes[item_stack_[k]];
      if (c.kind != Kind::U64 || c.u > 255) return false;
    }
    return true;
  }

  std::uint32_t object() {
    const char* start = p_;
    open_container();
    std::uint32_t idx = new_node(Kind::Object, start);
    ++p_;
    std::size_t mark = member_stack_.size();
    const std::uint64_t blanks = blanks_;
    std::uint8_t canon = detail::kCanon;
    std::uint16_t height = 0;
    skip_ws();
    if (p_ == e_) error_eof(Open::Object);
    if (*p_ != '}') {
      for (;;) {
        if (*p_ != '"') error_at("key must be a string");
        DMember m;
        bool pooled, key_canon;
        string(m.key_off, m.key_len, pooled, key_canon);
        if (pooled) m.key_len |= DMember::kKeyPooled;
        // The writer puts keys in ascending byte order, each once.
        if (canon && (!key_canon || (member_stack_.size() > mark &&
                                     !ascending(d_.key(member_stack_.back()), d_.key(m)))))
          canon = 0;
        skip_ws();
        if (p_ == e_) error_eof(Open::Object);
        if (*p_ != ':') error_at("expected `:`");
        ++p_;
        skip_ws();
        m.value = value(Open::Object);
        const DNode& c = d_.nodes[m.value];
        canon &= c.flags;
        height = std::max(height, c.height);
        member_stack_.push_back(m);
        skip_ws();
        if (p_ == e_) error_eof(Open::Object);
        if (*p_ == ',') {
          ++p_;
          skip_ws();
          if (p_ == e_) error_eof(Open::Object);
          if (*p_ == '}') error_at("trailing comma");
          continue;
        }
        if (*p_ == '}') break;
        error_at("expected `,` or `}`");
      }
    }
    ++p_;
    --depth_;
    DNode& n = d_.nodes[idx];
    n.u = off(p_);
    n.height = closed_height(height);
    if (blanks_ != blanks) canon = 0;
    n.flags = canon;
    n.a = static_cast<std::uint32_t>(d_.members.size());
    n.n = static_cast<std::uint32_t>(member_stack_.size() - mark);
    d_.members.insert(d_.members.end(), member_stack_.begin() + static_cast<std::ptrdiff_t>(mark),
                      member_stack_.end());
    member_stack_.resize(mark);
    return idx;
  }

  // a < b in byte order; most neighbouring keys differ in their first byte.
  static bool ascending(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && a[0] != b[0])
      return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    return a < b;
  }

  static std::uint16_t closed_height(std::uint16_t inner) {
    return inner == 0xffff ? inner : static_cast<std::uint16_t>(inner + 1);
  }

  DocImpl& d_;
  const char* b_;
  const char* p_;
  const char* e_;
  int max_depth_;
  int depth_ = 0;
  std::uint64_t blanks_ = 0;  // runs of whitespace met so far
  std::vector<std::uint32_t> item_stack_;
  std::vector<DMember> member_stack_;
};

Value copy_doc(const DocImpl& d, std::uint32_t idx, std::uint32_t sub) {
  const DNode& n = d.nodes[idx];
  if (sub != 0xffffffffu) return Value(static_cast<std::uint64_t>(
      static_cast<unsigned char>(d.bytes[n.a + sub])));
  switch (n.kind) {
    case Kind::Null:
      return Value();
    case Kind::Bool:
      return Value(n.u != 0);
    case Kind::U64:
      return Value(n.u);
    case Kind::I64:
      return Value(n.i);
    case Kind::F64:
      return Value(n.f);
    case Kind::String:
      return Value(std::string(d.str(n.a, n.n, n.flags & detail::kPooled)));
    case Kind::Array: {
      Value out = Value::array();
      auto& arr = out.get_ref<Value::array_t&>();
      arr.reserve(n.n);
      if (n.flags & detail::kPacked) {
        for (std::uint32_t k = 0; k < n.n; ++k)
          arr.emplace_back(static_cast<std::uint64_t>(static_cast<unsigned char>(d.bytes[n.a + k])));
      } else {
        for (std::uint32_t k = 0; k < n.n; ++k)
          arr.push_back(copy_doc(d, d.items[n.a + k], 0xffffffffu));
      }
      return out;
    }
    case Kind::Object: {
      Value out = Value::object();
      auto& obj = out.get_ref<Value::object_t&>();
      for (std::uint32_t k = 0; k < n.n; ++k) {
        const DMember& m = d.members[n.a + k];
        obj.insert_or_assign(std::string(d.key(m)),
                             copy_doc(d, m.value, 0xffffffffu));
      }      return out;
    }
  }
  return Value();
}

}  // namespace

std::optional<Node> Node::find(std::string_view key) const {
  if (doc_) {
    if (sub_ != kNoSub) return std::nullopt;
    const auto& d = dn();
    if (d.kind != Kind::Object) return std::nullopt;
    for (std::uint32_t k = d.n; k-- > 0;) {
      const detail::DMember& m = doc_->members[d.a + k];
      if (m.length() == key.size() && detail::same_bytes(doc_->key(m), key))
        return Node(doc_, m.value);
    }
    return std::nullopt;
  }
  if (!val_->is_object()) return std::nullopt;
  const auto& obj = val_->get_ref<const Value::object_t&>();
  auto it = obj.find(std::string(key));
  if (it == obj.end()) return std::nullopt;
  return Node(it->second);
}

Value Node::copy() const {
  if (doc_) return copy_doc(*doc_, idx_, sub_);
  return *val_;
}

std::size_t Node::begin() const {
  if (!doc_) return npos;
  return dn().begin;
}

std::string_view Node::span() const {
  if (!doc_ || sub_ != kNoSub) return {};
  const detail::DNode& d = dn();
  return std::string_view(doc_->text).substr(d.begin, doc_->end(d) - d.begin);
}

std::size_t Node::end() const {
  if (!doc_) return npos;
  return doc_->end(dn());  // for an item of a packed array: the array's end
}

namespace detail {

std::size_t DocImpl::end(const DNode& n) const {
  const char* b = text.data();
  const char* e = b + text.size();
  const char* p = b + n.begin;
  switch (n.kind) {
    case Kind::Array:
    case Kind::Object:
      return static_cast<std::size_t>(n.u);
    case Kind::Null:
      return n.begin + 4u;
    case Kind::Bool:
      return n.begin + (n.u ? 4u : 5u);
    case Kind::String:
      if (!(n.flags & kPooled)) return static_cast<std::size_t>(n.a) + n.n + 1;
      for (++p; p < e && *p != '"'; ++p)
        if (*p == '\\') ++p;
      return static_cast<std::size_t>(p - b) + 1;
    default:  // numbers
      while (p < e && (*p == '-' || *p == '+' || *p == '.' || *p == 'e' || *p == 'E' ||
                       (*p >= '0' && *p <= '9')))
        ++p;
      return static_cast<std::size_t>(p - b);
  }
}

std::size_t DocImpl::pooled_key_end(const DMember& m) const {
  // The text between the key and its value is blanks, ':' and blanks.
  const char* b = text.data();
  const char* p = b + nodes[m.value].begin;
  while (p > b && p[-1] != '"') --p;
  return static_cast<std::size_t>(p - b);
}

void sorted_members(const DocImpl& doc, const DNode& obj, bool last_only,
                    std::vector<std::uint32_t>& out) {
  out.resize(obj.n);
  for (std::uint32_t k = 0; k < obj.n; ++k) out[k] = k;
  auto key = [&](std::uint32_t k) {
    const DMember& m = doc.members[obj.a + k];
    return doc.key(m);
  };
  std::stable_sort(out.begin(), out.end(),
                   [&](std::uint32_t x, std::uint32_t y) { return key(x) < key(y); });
  if (last_only && out.size() > 1) {
    std::size_t w = 0;
    for (std::size_t r = 0; r < out.size(); ++r) {
      if (r + 1 < out.size() && key(out[r]) == key(out[r + 1])) continue;
      out[w++] = out[r];
    }
    out.resize(w);
  }
}
}  // namespace detail

namespace {
// One spare arena per thread. The flag outlives the slot (it has no destructor), so a Doc freed
// during the thread's exit, after the slot, is simply deleted.
thread_local bool t_spare_gone = false;
struct SpareSlot {
  std::unique_ptr<DocImpl> doc;
  ~SpareSlot() { t_spare_gone = true; }
};
thread_local SpareSlot t_spare;

// Arenas smaller than this are cheap to allocate; larger ones are not kept.
constexpr std::size_t kSpareMin = 64u << 10;
constexpr std::size_t kSpareMax = 256u << 20;

std::size_t held_bytes(const DocImpl& d) {
  return d.text.capacity() + d.pool.capacity() + d.bytes.capacity() +
         d.nodes.capacity() * sizeof(DNode) + d.items.capacity() * sizeof(std::uint32_t) +
         d.members.capacity() * sizeof(DMember);
}

std::unique_ptr<DocImpl, detail::Recycle> new_impl() {
  if (!t_spare_gone && t_spare.doc) {
    DocImpl* d = t_spare.doc.release();
    d->text.clear();
    d->pool.clear();
    d->bytes.clear();
    d->nodes.clear();
    d->items.clear();
    d->members.clear();
    return std::unique_ptr<DocImpl, detail::Recycle>(d);
  }
  return std::unique_ptr<DocImpl, detail::Recycle>(new DocImpl);
}
}  // namespace

void detail::Recycle::operator()(DocImpl* d) const noexcept {
  std::unique_ptr<DocImpl> owned(d);
  if (!d || t_spare_gone) return;
  const std::size_t held = held_bytes(*d);
  if (held < kSpareMin || held > kSpareMax) return;
  if (t_spare.doc && held_bytes(*t_spare.doc) >= held) return;
  t_spare.doc = std::move(owned);
}

Result<Doc> Doc::parse(std::string_view text, int max_depth) {
  Doc doc;
  doc.impl_ = new_impl();
  doc.impl_->text.assign(text);
  return run(std::move(doc), max_depth);
}

Result<Doc> Doc::parse(std::string&& text, int max_depth) {
  Doc doc;
  doc.impl_ = new_impl();
  // A recycled arena keeps its own text buffer when the text fits: its pages are mapped.
  if (doc.impl_->text.capacity() >= text.size()) {
    doc.impl_->text.assign(text);
  } else {
    doc.impl_->text = std::move(text);
  }
  return run(std::move(doc), max_depth);
}

Result<Doc> Doc::run(Doc doc, int max_depth) {
  if (doc.impl_->text.size() >= 0xffffffffu) return Error{"input too large"};
  try {
    Parser(*doc.impl_, max_depth).run();
  } catch (const SyntaxError& e) {
    return Error{std::string(e.message) + position_suffix(doc.impl_->text, e.pos)};
  }
  return doc;
}

Result<Value> parse_value(std::string_view text) {
  auto doc = Doc::parse(text);
  if (!doc) return Error{doc.error()};
  return doc->root().copy();
}

std::string position_suffix(std::string_view text, std::size_t pos) {
  if (pos > text.size()) pos = text.size();
  std::size_t line = 1;
  std::size_t last_lf = npos;
  const char* b = text.data();
  for (const char* q = b; (q = static_cast<const char*>(std::memchr(q, '\n', pos - (q - b))));
       ++q) {
    ++line;
    last_lf = static_cast<std::size_t>(q - b);
  }
  std::size_t column = last_lf == npos ? pos : pos - last_lf - 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace json
