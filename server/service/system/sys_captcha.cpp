/*
 * Draws digit captchas with libgd and keeps their answers in a mutex-guarded in-memory map keyed
 * by random id. GenerateDigitCaptcha picks the digits and scales and shears each glyph of the
 * giant built-in font into a true-colour picture. It scatters coloured dots, encodes the PNG as a
 * base64 data URL, and only then stores the answer. Verify consumes an entry whatever the outcome.
 * Set sweeps out stale entries on every store after collect_num of them.
 */
#include "service/system/sys_captcha.h"

#include <gd.h>
#include <gdfontg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace kvz::system {

CaptchaStore::CaptchaStore(size_t collect_num, std::chrono::steady_clock::duration expiration)
    : collect_num_(collect_num), expiration_(expiration) {}

std::chrono::steady_clock::time_point CaptchaStore::Now() const {
  // Called with mu_ held; a clock set for tests replaces the steady clock.
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void CaptchaStore::SetClock(Clock clock) {
  std::lock_guard<std::mutex> lk(mu_);
  clock_ = std::move(clock);
}

void CaptchaStore::Set(const std::string& id, std::string answer) {
  std::lock_guard<std::mutex> lk(mu_);
  auto now = Now();
  // Storing under an existing id overwrites its answer and restarts its age.
  items_[id] = Entry{std::move(answer), now};
  // With the default of 10240, the 10241st store since the last sweep triggers the next one. Ages
  // are measured against the same now. Verify never looks at age, so only this sweep drops stale
  // answers.
  if (++stored_since_collect_ > collect_num_) {
    stored_since_collect_ = 0;
    for (auto it = items_.begin(); it != items_.end();) {
      if (now - it->second.stored > expiration_) it = items_.erase(it);
      else ++it;
    }
  }
}

bool CaptchaStore::Verify(const std::string& id, const std::string& answer) {
  std::lock_guard<std::mutex> lk(mu_);
  auto it = items_.find(id);
  if (it == items_.end()) return false;
  bool match = it->second.answer == answer;
  items_.erase(it);
  return match;
}

size_t CaptchaStore::Size() const {
  std::lock_guard<std::mutex> lk(mu_);
  return items_.size();
}

CaptchaStore& CaptchaAnswerStore() {
  // A function-local static, so it is built on first use with the default limits.
  static CaptchaStore store;
  return store;
}

std::string Base64StdEncode(std::string_view in) {
  static constexpr char kTab[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters per started group of three bytes: for example, 4 bytes reserve (4+2)/3*4 = 8.
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  // Each full group packs 24 bits and emits four 6-bit indices into kTab.
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += kTab[(v >> 18) & 63];
    out += kTab[(v >> 12) & 63];
    out += kTab[(v >> 6) & 63];
    out += kTab[v & 63];
  }
  // One leftover byte gives two characters plus "==", two leftover bytes give three plus "=". Five
  // bytes thus become 4 + 4 = 8 characters.
  if (i + 1 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += kTab[(v >> 18) & 63];
    out += kTab[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += kTab[(v >> 18) & 63];
    out += kTab[(v >> 12) & 63];
    out += kTab[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

namespace {

struct ImageDeleter {
  void operator()(gdImagePtr p) const { if (p) gdImageDestroy(p); }
};
using Image = std::unique_ptr<gdImage, ImageDeleter>;

// Ids and answers come from the kernel's random source; the drawing's own
// jitter needs no more than a seeded engine.
std::string RandomId(std::random_device& rd) {
  static constexpr char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Twenty characters, each an index 0..61 into the 62-symbol table.
  std::string id(20, ' ');
  std::uniform_int_distribution<int> pick(0, 61);
  for (auto& ch : id) ch = kAlnum[pick(rd)];
  return id;
}

// The glyph's set pixels in the giant built-in font.
std::vector<std::vector<bool>> Glyph(char digit) {
  gdFontPtr font = gdFontGetGiant();
  std::vector<std::vector<bool>> g(static_cast<size_t>(font->h), std::vector<bool>(static_cast<size_t>(font->w)));
  Image tmp(gdImageCreate(font->w, font->h));
  // If the scratch image cannot be made, the grid stays all false, which still has the font's
  // size.
  if (!tmp) return g;
  // In a palette image the first colour allocated becomes the background, which is why bg is
  // allocated though never used.
  int bg = gdImageColorAllocate(tmp.get(), 255, 255, 255);
  int fg = gdImageColorAllocate(tmp.get(), 0, 0, 0);
  (void)bg;
  gdImageChar(tmp.get(), font, 0, 0, digit, fg);
  for (int y = 0; y < font->h; ++y)
    for (int x = 0; x < font->w; ++x) g[static_cast<size_t>(y)][static_cast<size_t>(x)] = gdImageGetPixel(tmp.get(), x, y) == fg;
  return g;
}

}  // namespace

Result<DigitCaptcha> GenerateDigitCaptcha(CaptchaStore& store, const DigitCaptchaOptions& o) {
  // Length must be positive and each side 1..8192 pixels before any drawing starts.
  if (o.length <= 0) return Error("captcha length must be positive");
  if (o.width <= 0 || o.height <= 0 || o.width > 8192 || o.height > 8192)
    return Error("captcha picture size out of range");
  std::random_device rd;
  std::mt19937 rng(rd());
  DigitCaptcha out;
  std::uniform_int_distribution<int> digit(0, 9);
  for (int64_t i = 0; i < o.length; ++i) out.answer += static_cast<char>('0' + digit(rd));

  const int w = static_cast<int>(o.width), h = static_cast<int>(o.height);
  Image img(gdImageCreateTrueColor(w, h));
  if (!img) return Error("captcha picture could not be made");
  gdImageFilledRectangle(img.get(), 0, 0, w - 1, h - 1, gdTrueColor(255, 255, 255));

  std::uniform_int_distribution<int> shade(0, 160);
  std::uniform_real_distribution<double> skew(-o.max_skew, o.max_skew);
  // The width is split into length+1 cells and glyphs start half a cell in. For 240x80 with 6
  // digits: cell ≈ 34.3, glyph 27x56, first glyph at x0 = 17, last at x0 = 188.
  const double cell = static_cast<double>(w) / static_cast<double>(o.length + 1);
  const int glyph_h = std::max(1, static_cast<int>(h * 0.7));
  const int glyph_w = std::max(1, static_cast<int>(cell * 0.8));
  for (int64_t i = 0; i < o.length; ++i) {
    auto g = Glyph(out.answer[static_cast<size_t>(i)]);
    const int gh = static_cast<int>(g.size()), gw = gh ? static_cast<int>(g[0].size()) : 0;
    if (gh == 0 || gw == 0) return Error("captcha font missing");
    int colour = gdTrueColor(shade(rng), shade(rng), shade(rng));
    double k = skew(rng);
    int x0 = static_cast<int>(cell * 0.5 + cell * static_cast<double>(i));
    // The glyph top lands anywhere from 0 to h - glyph_h, 0..24 in that example.
    std::uniform_int_distribution<int> drop(0, std::max(0, h - glyph_h));
    int y0 = drop(rng);
    // Each target pixel maps back into the glyph, sheared by k around the
    // glyph's middle line.
    for (int y = 0; y < glyph_h; ++y) {
      // The horizontal shift grows from the middle line: with k = 0.7 and glyph_h = 56, the top
      // row shifts by -19.6 pixels.
      double shift = k * (y - glyph_h / 2.0);
      int sy = y * gh / glyph_h;
      // Scanning one glyph width on either side covers the largest shear shift.
      for (int x = -glyph_w; x < 2 * glyph_w; ++x) {
        // Maps the target column back to a source column, nearest-neighbour; the size_t cast
        // truncates it.
        double ux = (x - shift) * gw / glyph_w;
        if (ux < 0 || ux >= gw) continue;
        if (g[static_cast<size_t>(sy)][static_cast<size_t>(ux)]) gdImageSetPixel(img.get(), x0 + x, y0 + y, colour);
      }
    }
  }
  // Dot radii run from 1 to h/30, so 1..2 for a height of 80.
  std::uniform_int_distribution<int> px(0, w - 1), py(0, h - 1), rad(1, std::max(1, h / 30));
  for (int i = 0; i < o.dot_count; ++i) {
    int r = rad(rng);
    gdImageFilledEllipse(img.get(), px(rng), py(rng), 2 * r, 2 * r, gdTrueColor(shade(rng), shade(rng), shade(rng)));
  }

  int size = 0;
  void* png = gdImagePngPtr(img.get(), &size);
  // The PNG buffer is released with gdFree on both paths.
  if (!png || size <= 0) {
    if (png) gdFree(png);
    return Error("captcha picture could not be encoded");
  }
  std::string bytes(static_cast<const char*>(png), static_cast<size_t>(size));
  gdFree(png);
  out.pic_path = "data:image/png;base64," + Base64StdEncode(bytes);
  // The id is made and the answer stored last, so a failed picture leaves nothing in the store.
  out.id = RandomId(rd);
  store.Set(out.id, out.answer);
  return out;
}

}  // namespace kvz::system
