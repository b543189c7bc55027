// results.cpp - plain, CSV and JSON writers, outlines and PNG files.
#include "results.h"

#include "safeWrite.h"

#include "ZO_largeBuffer.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>
#include <sstream>
#include <charconv>
#include <memory>

namespace pmres {

const char* methodKey(Method m) {
  return methodInfo(m).shortName;
}

// A linear search of the short names; m is left untouched when no name matches.
bool methodFromKey(const std::string& key, Method& m) {
  for (const MethodInfo& mi : kMethods)
    if (key == mi.shortName) {
      m = mi.id;
      return true;
    }
  return false;
}

Rgb methodColour(Method m) {
  return methodInfo(m).outline;
}

// The matches are copied from the engine's list into a vector in the list's own order.
std::vector<Vect2D> copyMatches(const ABFmatch& m, Method method) {
  const ZO_Dlist<Vect2D>& list = m.solutions(method);
  std::vector<Vect2D> v;
  // Room for a huge page or more once the list is long: 160,000 matches,
  // 1.3 MB, are otherwise 320 fresh small pages.
  ZO_LargeBuffer::reserveRoom(v, size_t(list.length()));
  list.forEach([&v](const Vect2D& p) { v.push_back(p); });
  return v;
}

// Flattens the matches to x, y, x, y, at most limit of them: five matches with limit 2 give four
// numbers.
std::vector<std::int64_t> positionPairs(const std::vector<Vect2D>& v, std::size_t limit) {
  const std::size_t n = std::min(v.size(), limit);
  std::vector<std::int64_t> out;
  out.reserve(2 * n);
  for (std::size_t k = 0; k < n; ++k) {
    out.push_back(v[k].x());
    out.push_back(v[k].y());
  }
  return out;
}

// The Amir-Benson-Farach search lists the last row first, each row left to
// right: a list whose rows come last first is turned round in place, and
// then each row (now right to left) turned round again. Another long list
// is dealt into its rows (a counting sort, which keeps each row's order),
// and then only rows found out of order are sorted.
void sortByPosition(std::vector<Vect2D>& v, int height) {
  const auto before = [](const Vect2D& a, const Vect2D& b) {
    return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
  };
  // Already in row-then-column order: nothing to do.
  if (std::is_sorted(v.begin(), v.end(), before)) return;
  const auto rowBelow = [](const Vect2D& a, const Vect2D& b) { return a.y() > b.y(); };
  // With rows strictly descending and ties allowed, reversing the whole list puts the rows in
  // order but turns each row around; the loop below checks and repairs each row.
  if (std::is_sorted(v.begin(), v.end(), rowBelow)) {
    std::reverse(v.begin(), v.end());
    for (auto row = v.begin(); row != v.end();) {
      const int y = row->y();
      const auto next = std::find_if(row, v.end(), [y](const Vect2D& p) { return p.y() != y; });
      // A row with x strictly descending only needs reversing; any other row that is out of order
      // is sorted.
      if (std::is_sorted(row, next, [](const Vect2D& a, const Vect2D& b) { return a.x() > b.x(); }))
        std::reverse(row, next);
      else if (!std::is_sorted(row, next, before))
        std::sort(row, next, before);
      row = next;
    }
    return;
  }
  // Short lists, or an unknown height, are simply sorted.
  if (v.size() < 4096 || height <= 0) {
    std::sort(v.begin(), v.end(), before);
    return;
  }
  std::vector<size_t> end(size_t(height) + 1, 0);  // end[y + 1]: past row y's last
  for (const Vect2D& p : v) ++end[size_t(p.y()) + 1];
  // The prefix sums turn each row's count into the end of that row, so end[y] becomes the start of
  // row y. Rows of 2 and 1 matches give end [0,2,1] and then [0,2,3].
  for (size_t y = 1; y <= size_t(height); ++y) end[y] += end[y - 1];
  std::vector<Vect2D> out(v.size());
  ZO_LargeBuffer::advise(out);
  // end[y] serves as row y's next free slot and moves one place per match; in the example, end
  // becomes [2,3,3].
  for (const Vect2D& p : v) out[end[size_t(p.y())]++] = p;
  // end[y] is now past row y's last in out; row y starts where row y - 1 ends.
  for (size_t y = 0, from = 0; y < size_t(height); from = end[y], ++y)
    if (!std::is_sorted(out.begin() + long(from), out.begin() + long(end[y]), before))
      std::sort(out.begin() + long(from), out.begin() + long(end[y]), before);
  v.swap(out);
}

// True when any method found at least one place.
bool TargetResult::found() const {
  for (const MethodRun& r : runs)
    if (!r.matches.empty()) return true;
  return false;
}

namespace {

// The optional name (followed by its nameEnd text) and method key that open each line of a run.
void prefix(std::ostream& out, const TargetResult& t, const MethodRun& r, const Layout& l) {
  if (l.withName) out << t.name << l.nameEnd;
  if (l.withMethod) out << methodKey(r.method) << ' ';
}

}  // namespace

void writePlain(std::ostream& out, const TargetResult& t, const Layout& l, bool countOnly) {
  for (const MethodRun& r : t.runs) {
    if (countOnly) {
      prefix(out, t, r, l);
      out << r.matches.size() << '\n';
      continue;
    }
    // A million lines are common (a pixel of a screenshot's background):
    // they are formatted into a buffer by to_chars and written a block at
    // a time, not number by number through the stream.
    std::ostringstream head;
    prefix(head, t, r, l);
    const std::string lead = head.str();
    // A line is the lead, two numbers of at most 11 characters, a space
    // and a newline. The buffer holds 64 KiB of lines, or all of them when
    // they are fewer (one match: a line's worth, not 64 KiB made).
    const size_t line = lead.size() + 32;
    // With a 10-character lead a line takes 42 bytes: three matches get a 126-byte buffer, and
    // 100,000 matches get 65536 bytes, never less than one line.
    const size_t size = std::max(line, std::min(size_t(1) << 16, r.matches.size() * line));
    std::unique_ptr<char[]> buf(new char[size]);
    char* const end = buf.get() + size;
    size_t used = 0;
    for (const Vect2D& v : r.matches) {
      // The buffer is flushed whenever less than a full line is left, so to_chars always has room
      // and its result is not checked.
      if (size - used < line) {
        out.write(buf.get(), std::streamsize(used));
        used = 0;
      }
      char* p = buf.get() + used;
      p = std::copy(lead.begin(), lead.end(), p);
      // to_chars returns a pointer just past the digits it wrote, where the next character goes.
      p = std::to_chars(p, end, v.x()).ptr;
      *p++ = ' ';
      p = std::to_chars(p, end, v.y()).ptr;
      *p++ = '\n';
      used = size_t(p - buf.get());
    }
    out.write(buf.get(), std::streamsize(used));
  }
}

// A field is quoted only when it holds a comma, a quote or a line break; quotes inside are
// doubled, so a"b,c becomes "a""b,c".
std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

void writeCsvHeader(std::ostream& out, bool countOnly, bool withAnnotation) {
  // The error column is always last, after the optional annotation.
  out << (countOnly ? "target,method,count" : "target,method,x,y,width,height")
      << (withAnnotation ? ",annotation" : "") << ",error\n";
}

void writeCsvRows(std::ostream& out, const TargetResult& t, int patW, int patH, bool countOnly,
                  bool withAnnotation) {
  const std::string name = csvField(t.name);
  const std::string annotation = withAnnotation ? ',' + csvField(t.annotation) : std::string();
  if (!t.ok()) {
    // A failed target gets one row with empty fields: two for method and count, or five for
    // method, x, y, width and height, so the error stays in its column.
    out << name << (countOnly ? ",," : ",,,,,") << annotation << ',' << csvField(t.error) << '\n';
    return;
  }
  // Every successful row ends with an empty error field.
  const std::string end = annotation + ",\n";
  for (const MethodRun& r : t.runs) {
    if (countOnly) {
      out << name << ',' << methodKey(r.method) << ',' << r.matches.size() << end;
      continue;
    }
    for (const Vect2D& v : r.matches)
      out << name << ',' << methodKey(r.method) << ',' << v.x() << ',' << v.y() << ',' << patW
          << ',' << patH << end;
  }
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8Length(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n;
  unsigned lo = 0x80, hi = 0xbf;  // allowed range of the second byte
  // ASCII is one byte. Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF fall to the last branch and count
  // as invalid.
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    // Narrowing the second byte's range rejects overlong three- and four-byte forms (E0, F0) and
    // code points above U+10FFFF (F4).
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string is invalid.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xbf) return 0;
  return n;
}

}  // namespace

std::string jsonString(const std::string& s) {
  std::string o = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      o += '\\';
      o += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      o += buf;
      ++i;
    } else {
      const size_t n = utf8Length(s, i);
      if (n == 0) {
        o += "\\ufffd";
        ++i;
      } else {
        o.append(s, i, n);
        i += n;
      }
    }
  }
  return o + '"';
}

std::string jsonName(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const size_t n = utf8Length(s, i);
    if (n == 0) break;
    i += n;
  }
  // A name that is entirely valid UTF-8 is written as an ordinary JSON string.
  if (i == s.size()) return jsonString(s);
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Any other name is written as an object holding the base64 of its raw bytes, so it can be
  // recovered exactly rather than with replacement characters.
  std::string b = "{\"bytes\": \"";
  for (size_t k = 0; k < s.size(); k += 3) {
    const auto byte = [&](size_t j) {
      return j < s.size() ? static_cast<unsigned>(static_cast<unsigned char>(s[j])) : 0u;
    };
    // Three bytes make 24 bits, and bytes past the end count as zero; each 6-bit group picks one
    // character.
    const unsigned v = byte(k) << 16 | byte(k + 1) << 8 | byte(k + 2);
    b += kDigits[v >> 18 & 63];
    b += kDigits[v >> 12 & 63];
    // '=' pads a group that is short of bytes: a 4-byte name gives two groups, and the second ends
    // in "==", eight characters in all.
    b += k + 1 < s.size() ? kDigits[v >> 6 & 63] : '=';
    b += k + 2 < s.size() ? kDigits[v & 63] : '=';
  }
  return b + "\"}";
}

void writeJsonTarget(std::ostream& out, const TargetResult& t, bool countOnly) {
  out << "{\"file\": " << jsonName(t.name);
  if (!t.annotation.empty()) out << ", \"annotation\": " << jsonName(t.annotation);
  // A failed target carries only its names and the error, with no sizes or methods.
  if (!t.ok()) {
    out << ", \"error\": " << jsonString(t.error) << '}';
    return;
  }
  out << ", \"width\": " << t.width << ", \"height\": " << t.height << ", \"methods\": [";
  for (size_t k = 0; k < t.runs.size(); ++k) {
    const MethodRun& r = t.runs[k];
    out << (k ? ", " : "") << "{\"method\": \"" << methodKey(r.method)
        << "\", \"name\": " << jsonString(methodInfo(r.method).name)
        << ", \"time_us\": " << r.micros << ", \"count\": " << r.matches.size();
    if (!countOnly) {
      out << ", \"matches\": [";
      for (size_t i = 0; i < r.matches.size(); ++i)
        out << (i ? ", [" : "[") << r.matches[i].x() << ", " << r.matches[i].y() << ']';
      out << ']';
    }
    out << '}';
  }
  out << "]}";
}

// Opens the document: writeJsonNext for each target with first true only for the first, then
// writeJsonClose, whose brackets close the ones opened here.
void writeJsonOpen(std::ostream& out, const std::string& patternFile, int x, int y, int w, int h) {
  out << "{\"pattern\": {\"file\": " << jsonName(patternFile) << ", \"x\": " << x
      << ", \"y\": " << y << ", \"width\": " << w << ", \"height\": " << h << "},\n \"targets\": [";
}

void writeJsonNext(std::ostream& out, const TargetResult& t, bool first, bool countOnly) {
  out << (first ? "\n  " : ",\n  ");
  writeJsonTarget(out, t, countOnly);
}

void writeJsonClose(std::ostream& out) {
  out << "\n ]}\n";
}

void writeMatchesCsv(std::ostream& out, const std::vector<MethodRun>& runs, int patW, int patH) {
  out << "method,x,y,width,height\n";
  for (const MethodRun& r : runs)
    for (const Vect2D& v : r.matches)
      out << methodKey(r.method) << ',' << v.x() << ',' << v.y() << ',' << patW << ',' << patH
          << '\n';
}

namespace {

// Points outside the image are dropped, which is what clips the outlines.
void setPixel(unsigned char* rgb, int w, int h, long x, long y, Rgb c) {
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  unsigned char* p = rgb + (static_cast<size_t>(y) * static_cast<size_t>(w) + size_t(x)) * 3;
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

// The border of the rectangle x1..x2, y1..y2 (inclusive), clipped.
void outline(unsigned char* rgb, int w, int h, long x1, long y1, long x2, long y2, Rgb c) {
  if (x2 < x1 || y2 < y1) return;
  // The loops run only over the clipped range, and setPixel drops a side that lies outside: with
  // x1 = -2, x2 = 3 and w = 10, x runs 0 to 3 and the left side is not drawn.
  const long cx1 = x1 < 0 ? 0 : x1, cx2 = x2 >= w ? w - 1 : x2;
  const long cy1 = y1 < 0 ? 0 : y1, cy2 = y2 >= h ? h - 1 : y2;
  for (long x = cx1; x <= cx2; ++x) {
    setPixel(rgb, w, h, x, y1, c);
    setPixel(rgb, w, h, x, y2, c);
  }
  for (long y = cy1; y <= cy2; ++y) {
    setPixel(rgb, w, h, x1, y, c);
    setPixel(rgb, w, h, x2, y, c);
  }
}

}  // namespace

void outlineMatches(unsigned char* rgb, int w, int h, const std::vector<MethodRun>& runs, int patW,
                    int patH) {
  // Each later run's boxes are drawn one more pixel inside, so the outlines of several methods at
  // one place stay apart. The third run draws x + 2 to x + patW - 3; a box that shrinks to nothing
  // is skipped by outline.
  long inset = 0;
  for (const MethodRun& r : runs) {
    const Rgb c = methodColour(r.method);
    for (const Vect2D& v : r.matches)
      outline(rgb, w, h, long(v.x()) + inset, long(v.y()) + inset, long(v.x()) + patW - 1 - inset,
              long(v.y()) + patH - 1 - inset, c);
    if (runs.size() > 1) ++inset;
  }
}

namespace {

// Carries the string where pngWriteError leaves its reason.
struct PngWrite {
  std::string* why;
};

// The system's reason is preferred when errno is set, as after a failed write; otherwise libpng's
// message is used. The handler never returns: png_longjmp goes back to the setjmp in pngWriteRows.
void pngWriteError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngWrite*>(png_get_error_ptr(png));
  *st->why = errno ? std::strerror(errno) : msg;
  png_longjmp(png, 1);
}

// Warnings are ignored; only errors stop the write.
void pngWriteWarning(png_structp, png_const_charp) {}

// No object with a destructor lives here: libpng leaves by longjmp.
bool pngWriteRows(png_structp png, png_infop info, FILE* fp, const unsigned char* rgb, int w,
                  int h) {
  // setjmp returns nonzero when the error handler jumps back here, and the write then counts as
  // failed.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, fp);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Fast rather than small: the pictures are for looking at.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y)
    png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * size_t(w) * 3));
  png_write_end(png, info);
  return true;
}

}  // namespace

bool writePngPart(const std::string& path, const unsigned char* rgb, int w, int h, PendingFile& f,
                  std::string& why) {
  if (w <= 0 || h <= 0 || !rgb) {
    why = "empty image";
    return false;
  }
  OutputFile out;
  if (!out.open(path, why)) return false;
  std::string reason;
  PngWrite st{&reason};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, pngWriteError, pngWriteWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    out.fail("cannot set up the PNG encoder");
  } else {
    // errno is cleared first so that a value left by an earlier call is not taken as the encoder's
    // reason.
    errno = 0;
    if (!pngWriteRows(png, info, out.stream(), rgb, w, h)) out.fail(reason);
  }
  // Both structs are freed on success and on failure alike.
  if (png) png_destroy_write_struct(&png, &info);
  if (!out.finish(why)) return false;
  // The finished part is handed to f; writePngFile passes it to commitPart at once, while other
  // callers can commit it later.
  f = PendingFile{out.release(), out.path()};
  return true;
}

bool writeTextPart(const std::string& path, const std::string& text, PendingFile& f,
                   std::string& why) {
  OutputFile out;
  if (!out.open(path, why)) return false;
  // A write failure is not checked here; the OutputFile reports it through finish.
  out.write(text.data(), text.size());
  if (!out.finish(why)) return false;
  f = PendingFile{out.release(), out.path()};
  return true;
}

bool writePngFile(const std::string& path, const unsigned char* rgb, int w, int h,
                  std::string& why) {
  PendingFile f;
  return writePngPart(path, rgb, w, h, f, why) && commitPart(f.part, f.path, why);
}

// A whole text file goes straight through writeOutput, without a separate part.
bool writeTextFile(const std::string& path, const std::string& text, std::string& why) {
  return writeOutput(path, text.data(), text.size(), why);
}

}  // namespace pmres
