// rt_format: the snprintf subset that the launcher's messages and environment values use.
// Pure: no Windows calls. Directives are parsed as %[flags][width][length]conversion with the
// flags "-" and "0", a decimal width and the lengths "l" and "ll"; a directive that is not one
// of those listed in runtime.h is copied to the output as it stands.
#include "runtime/format_output.h"
#include "runtime/runtime.h"

static_assert(sizeof(long) == 4, "the launcher's %ld is 32 bits, as long is on Windows");

namespace {

struct BufferSink {
  rt_format_sink base;  // first, so the sink pointer is the BufferSink pointer
  char *buffer;
  size_t capacity;  // bytes, terminator included
  size_t length;    // bytes stored so far, below capacity
};

// Stops one byte short of the capacity to keep room for the terminator, and drops the rest
// silently. A capacity of 4 stores three bytes; a capacity of 0 stores none.
void write_to_buffer(rt_format_sink *sink, const char *bytes, size_t count) {
  BufferSink *self = reinterpret_cast<BufferSink *>(sink);
  for (size_t i = 0; i < count && self->length + 1 < self->capacity; ++i) self->buffer[self->length++] = bytes[i];
}

// Counts what went to the sink, for the return value.
struct Writer {
  rt_format_sink *sink;
  size_t total;
  void put(const char *bytes, size_t count) {
    if (count == 0) return;
    sink->write(sink, bytes, count);
    // Counts bytes the sink may have dropped too, so the total is the full length of the text even
    // when the buffer was too small.
    total += count;
  }
  // Sends the run in blocks of up to 32 bytes: 70 characters go out as 32, 32 and 6.
  void repeat(char c, size_t count) {
    char block[32];
    for (size_t i = 0; i < sizeof block; ++i) block[i] = c;
    while (count > 0) {
      size_t n = count < sizeof block ? count : sizeof block;
      put(block, n);
      count -= n;
    }
  }
};

struct Spec {
  bool left;   // "-": pad on the right
  bool zeros;  // "0": pad numbers with zeros after the sign (ignored with "-")
  size_t width;
};

// Pads `body` (after an optional sign) to the width.
void put_padded(Writer &w, const Spec &spec, const char *sign, size_t sign_length, const char *body, size_t length) {
  // With the sign "-" and the body "42", a width of 5 leaves a pad of 2: "%5d" gives two spaces
  // and "-42", "%05d" gives "-0042", "%-5d" gives "-42" and two spaces. A body wider than the
  // width is never cut.
  size_t used = sign_length + length;
  size_t pad = spec.width > used ? spec.width - used : 0;
  if (spec.left) {
    w.put(sign, sign_length);
    w.put(body, length);
    w.repeat(' ', pad);
  } else if (spec.zeros) {
    w.put(sign, sign_length);
    w.repeat('0', pad);
    w.put(body, length);
  } else {
    w.repeat(' ', pad);
    w.put(sign, sign_length);
    w.put(body, length);
  }
}

void put_number(Writer &w, const Spec &spec, bool negative, unsigned long long magnitude, unsigned base) {
  char digits[24];  // 2^64 has 20 decimal digits, 16 hexadecimal
  size_t start = sizeof digits;
  // Digits come out lowest first, so the array fills from its end. The test sits at the bottom so
  // that zero still yields one digit.
  do {
    unsigned d = static_cast<unsigned>(magnitude % base);
    digits[--start] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
    magnitude /= base;
  } while (magnitude != 0);
  put_padded(w, spec, "-", negative ? 1 : 0, digits + start, sizeof digits - start);
}

void put_text(Writer &w, const Spec &spec, const char *text) {
  if (!text) text = "(null)";
  Spec plain = spec;
  // Text is padded with spaces even when the directive carries the "0" flag.
  plain.zeros = false;
  put_padded(w, plain, "", 0, text, rt_strlen(text));
}

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD. The width counts output bytes.
size_t encode_utf8(const wchar_t *text, Writer *w) {
  size_t total = 0;
  for (const wchar_t *p = text; *p != L'\0'; ++p) {
    uint32_t c = static_cast<uint16_t>(*p);
    // Reading p[1] stays inside the string: *p is not the terminator, so p[1] is at worst the
    // terminator itself, which fails the range test.
    if (c >= 0xD800 && c <= 0xDBFF && static_cast<uint16_t>(p[1]) >= 0xDC00 && static_cast<uint16_t>(p[1]) <= 0xDFFF) {
      // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
      // written below as F0 9F 98 80. The extra step skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(p[1]) - 0xDC00);
      ++p;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    char bytes[4];
    size_t n;
    if (c < 0x80) {
      bytes[0] = static_cast<char>(c);
      n = 1;
    } else if (c < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | (c >> 6));
      bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      bytes[0] = static_cast<char>(0xE0 | (c >> 12));
      bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
      n = 3;
    } else {
      bytes[0] = static_cast<char>(0xF0 | (c >> 18));
      bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
      n = 4;
    }
    // A null writer only measures, which is how put_wide_text() learns the length.
    if (w) w->put(bytes, n);
    total += n;
  }
  return total;
}

void put_wide_text(Writer &w, const Spec &spec, const wchar_t *text) {
  if (!text) text = L"(null)";
  // Encodes twice, since padding on the left must go out before the text and depends on its length
  // in UTF-8 bytes.
  size_t length = encode_utf8(text, nullptr);
  size_t pad = spec.width > length ? spec.width - length : 0;
  if (!spec.left) w.repeat(' ', pad);
  encode_utf8(text, &w);
  if (spec.left) w.repeat(' ', pad);
}

}  // namespace

// Copies plain runs straight to the sink and parses each directive in one pass. Arguments are
// fetched only once a directive is recognised, so one that is copied as it stands consumes none,
// and the next directive reads the argument that follows the last one used.
size_t rt_format_to_sink(rt_format_sink *sink, const char *format, va_list args) {
  Writer w{sink, 0};
  const char *p = format;
  while (*p != '\0') {
    if (*p != '%') {
      const char *run = p;
      while (*p != '\0' && *p != '%') ++p;
      w.put(run, static_cast<size_t>(p - run));
      continue;
    }
    const char *directive = p++;
    Spec spec{false, false, 0};
    for (;; ++p) {
      if (*p == '-') spec.left = true;
      else if (*p == '0') spec.zeros = true;
      else break;
    }
    if (spec.left) spec.zeros = false;
    while (*p >= '0' && *p <= '9') {
      size_t digit = static_cast<size_t>(*p++ - '0');
      // A width beyond any buffer is clamped rather than wrapped.
      spec.width = spec.width > 100000000 ? spec.width : spec.width * 10 + digit;
    }
    int longs = 0;
    // A third "l" is left to be the conversion character, which no case matches: "%llld" is copied
    // as "%lll" and then "d" as plain text.
    while (*p == 'l' && longs < 2) {
      ++longs;
      ++p;
    }
    char conversion = *p;
    // Stays on the terminator when the format ends inside a directive, so the outer loop stops and
    // the default case copies the unfinished text.
    if (conversion != '\0') ++p;
    switch (conversion) {
      case 'd': {
        long long value = longs == 2 ? va_arg(args, long long) : longs == 1 ? va_arg(args, long) : va_arg(args, int);
        // Negating in unsigned arithmetic keeps the lowest value defined: -2^63 has no positive
        // counterpart in long long, but gives the magnitude 2^63 here.
        unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        put_number(w, spec, value < 0, magnitude, 10);
        break;
      }
      case 'u':
      case 'x': {
        unsigned long long value = longs == 2   ? va_arg(args, unsigned long long)
                                   : longs == 1 ? va_arg(args, unsigned long)
                                                : va_arg(args, unsigned int);
        put_number(w, spec, false, value, conversion == 'u' ? 10 : 16);
        break;
      }
      case 'c': {
        // Leaves before va_arg, so the argument stays for the next directive.
        if (longs != 0) goto unknown;
        char c = static_cast<char>(va_arg(args, int));
        Spec plain = spec;
        plain.zeros = false;
        put_padded(w, plain, "", 0, &c, 1);
        break;
      }
      case 's':
        if (longs == 0) put_text(w, spec, va_arg(args, const char *));
        else if (longs == 1) put_wide_text(w, spec, va_arg(args, const wchar_t *));
        else goto unknown;
        break;
      case '%':
        // Just the two-character "%%" gives a percent sign; with flags, width or length between,
        // as in "%5%", the directive is copied whole.
        if (p - directive != 2) goto unknown;
        w.put("%", 1);
        break;
      default:
      unknown:
        w.put(directive, static_cast<size_t>(p - directive));
        break;
    }
  }
  return w.total;
}

int rt_vformat(char *buffer, size_t capacity, const char *format, va_list args) {
  BufferSink sink{{write_to_buffer}, buffer, capacity, 0};
  size_t total = rt_format_to_sink(&sink.base, format, args);
  // write_to_buffer() keeps the length below a nonzero capacity, so the terminator fits even after
  // truncation.
  if (capacity > 0) buffer[sink.length] = '\0';
  // Returns the untruncated length, so a result equal to or above the capacity means the text was
  // cut. Totals beyond the int range are clamped, since a plain cast could turn negative.
  return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(total);
}

int rt_format(char *buffer, size_t capacity, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int result = rt_vformat(buffer, capacity, format, args);
  va_end(args);
  return result;
}
