// jpegDecode.cpp: JPEG files (libjpeg-turbo), the loader's JPEG row.
#include "formats.h"
#include "imageLoad.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
// After jpeglib.h: the message codes.
#include <jerror.h>
#include <sys/types.h>

#include <csetjmp>
#include <cstdint>
#include <new>

namespace zoload {

namespace {

// libjpeg reports errors through its error manager, which leaves by longjmp;
// as with libpng, the functions that call into libjpeg hold no object with a
// destructor.
struct JpegError {
  jpeg_error_mgr mgr;  // first, so that the manager's address is this one's
  std::jmp_buf jump;
  Why* why;
};

[[noreturn]] void jpegFail(j_common_ptr c) {
  auto* err = reinterpret_cast<JpegError*>(c->err);
  char msg[JMSG_LENGTH_MAX];
  c->err->format_message(c, msg);
  if (c->err->msg_code == JERR_OUT_OF_MEMORY) err->why->noMemory = true;
  err->why->set("JPEG: ", msg);
  std::longjmp(err->jump, 1);
}

// Leaves the decoder with a reason of our own.
[[noreturn]] void jpegStop(j_common_ptr c, const char* reason) {
  auto* err = reinterpret_cast<JpegError*>(c->err);
  err->why->set("JPEG: ", reason);
  std::longjmp(err->jump, 1);
}

[[noreturn]] void jpegCancelled(j_common_ptr c) {
  auto* err = reinterpret_cast<JpegError*>(c->err);
  err->why->cancelled = true;
  err->why->set("", kCancelled);
  std::longjmp(err->jump, 1);
}

// What the header phase may take: markers and tables; the segments the
// decoder does not keep (profiles, thumbnails, comments) are passed over
// unread and do not count.
constexpr uint64_t kJpegHeaderTake = 4u << 20;
// The most one scan can spend on one 8 x 8 block: 64 Huffman codes of 16
// bits with their 11-bit values, every byte stuffed, and a restart marker.
constexpr uint64_t kJpegBlockBytes = 512;

// The file as libjpeg sees it: read in blocks, segments skipped by seeking,
// and what the decoder takes counted against takeLimit.
struct JpegInput {
  jpeg_source_mgr pub;  // first, so that the manager's address is this one's
  FILE* fp = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  uint64_t taken = 0;
  uint64_t takeLimit = kJpegHeaderTake;
  uint32_t w = 0, h = 0;
  JOCTET buf[4096];
};

void jpegSourceInit(j_decompress_ptr) {}
void jpegSourceTerm(j_decompress_ptr) {}

boolean jpegFill(j_decompress_ptr cinfo) {
  auto* in = reinterpret_cast<JpegInput*>(cinfo->src);
  auto* c = reinterpret_cast<j_common_ptr>(cinfo);
  if (isSet(in->cancel)) jpegCancelled(c);
  if (in->taken >= in->takeLimit) {
    char msg[160];
    if (in->w == 0)
      std::snprintf(msg, sizeof msg, "more than %llu bytes before the first scan",
                    static_cast<unsigned long long>(kJpegHeaderTake));
    else
      std::snprintf(msg, sizeof msg, "more data than a picture of %lu x %lu pixels can need",
                    static_cast<unsigned long>(in->w), static_cast<unsigned long>(in->h));
    jpegStop(c, msg);
  }
  const uint64_t room = in->takeLimit - in->taken;
  size_t n = std::fread(in->buf, 1, room < sizeof in->buf ? size_t(room) : sizeof in->buf, in->fp);
  if (n == 0) {
    // As libjpeg's own source does: warn, then end the data with an EOI
    // marker (the warning fails the load).
    WARNMS(cinfo, JWRN_JPEG_EOF);
    in->buf[0] = 0xFF;
    in->buf[1] = JPEG_EOI;
    n = 2;
  }
  in->taken += n;
  in->pub.next_input_byte = in->buf;
  in->pub.bytes_in_buffer = n;
  return TRUE;
}

void jpegSkip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* in = reinterpret_cast<JpegInput*>(cinfo->src);
  const auto n = static_cast<unsigned long>(count);
  if (n <= in->pub.bytes_in_buffer) {
    in->pub.next_input_byte += n;
    in->pub.bytes_in_buffer -= n;
    in->taken -= n;  // in the buffer, but not taken
    return;
  }
  const unsigned long beyond = n - in->pub.bytes_in_buffer;
  in->taken -= in->pub.bytes_in_buffer;
  in->pub.bytes_in_buffer = 0;
  if (fseeko(in->fp, off_t(beyond), SEEK_CUR) != 0)
    jpegStop(reinterpret_cast<j_common_ptr>(cinfo), "cannot read the file");
}

// Called between rows of blocks while scans are read in, and between output
// rows: counts the scans and the blocks they visit, and sees a cancel.
struct JpegProgress {
  jpeg_progress_mgr pub;  // first, so that the manager's address is this one's
  const std::atomic<bool>* cancel = nullptr;
  int scan = 0;
  uint64_t visits = 0, visitLimit = 0;
};

void jpegProgress(j_common_ptr c) {
  auto* p = reinterpret_cast<JpegProgress*>(c->progress);
  if (isSet(p->cancel)) jpegCancelled(c);
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(c);
  if (cinfo->input_scan_number <= p->scan) return;
  p->scan = cinfo->input_scan_number;
  if (p->scan > ZO_maxJpegScans) {
    char msg[80];
    std::snprintf(msg, sizeof msg, "more than %d scans", ZO_maxJpegScans);
    jpegStop(c, msg);
  }
  for (int i = 0; i < cinfo->comps_in_scan; ++i)
    p->visits += uint64_t(cinfo->cur_comp_info[i]->width_in_blocks) *
                 cinfo->cur_comp_info[i]->height_in_blocks;
  if (p->visits > p->visitLimit) {
    char msg[120];
    std::snprintf(msg, sizeof msg, "the scans would read every block more than %d times over",
                  ZO_maxJpegBlockPasses);
    jpegStop(c, msg);
  }
}

// The warnings that mean pixels are missing or wrong: the file ends early,
// its entropy-coded data is corrupt, or its scans do not fit together.
// Others (stray bytes between markers, an unknown JFIF revision, a damaged
// colour profile) leave the pixels as the file holds them.
bool damaging(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

void jpegMessage(j_common_ptr c, int level) {
  if (level == -1 && damaging(c->err->msg_code)) jpegFail(c);
  if (level == -1) ++c->err->num_warnings;  // what a warning the decoder survives leaves
}

bool jpegReadHeader(jpeg_decompress_struct& cinfo, JpegError& err) {
  if (setjmp(err.jump)) return false;
  jpeg_read_header(&cinfo, TRUE);
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      cinfo.out_color_space = JCS_RGB;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo.out_color_space = JCS_CMYK;
      break;
    default:
      err.why->set("JPEG: ", "unsupported colour space");
      return false;
  }
  return true;
}

// One row of 8-bit CMYK into RGB. With the Adobe marker the samples are
// stored inverted (255 is no ink), as Adobe's programs write them.
void cmykToRgb(const JSAMPLE* in, unsigned char* out, uint32_t w, bool inverted) {
  for (uint32_t x = 0; x < w; ++x, in += 4, out += 3) {
    const unsigned k = inverted ? in[3] : 255u - in[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = inverted ? in[c] : 255u - in[c];
      out[c] = static_cast<unsigned char>((v * k + 127) / 255);
    }
  }
}

bool jpegReadPixels(jpeg_decompress_struct& cinfo, JpegError& err, unsigned char* dst, uint32_t w,
                    uint32_t h) {
  if (setjmp(err.jump)) return false;
  jpeg_start_decompress(&cinfo);
  const bool cmyk = cinfo.out_color_space == JCS_CMYK;
  if (cinfo.output_width != w || cinfo.output_height != h ||
      cinfo.output_components != (cmyk ? 4 : 3)) {
    err.why->set("JPEG: ", "unsupported pixel layout");
    return false;
  }
  JSAMPROW cmykRow = nullptr;
  if (cmyk)
    cmykRow = static_cast<JSAMPROW>((*cinfo.mem->alloc_large)(
        reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, size_t(w) * 4));
  const size_t stride = static_cast<size_t>(w) * 3;
  while (cinfo.output_scanline < h) {
    unsigned char* out = dst + size_t(cinfo.output_scanline) * stride;
    JSAMPROW row = cmyk ? cmykRow : out;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      err.why->set("JPEG: ", "the decoder gave no row");
      return false;
    }
    if (cmyk) cmykToRgb(cmykRow, out, w, cinfo.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

class JpegDecoder : public Decoder {
 public:
  JpegDecoder(FILE* fp, const std::atomic<bool>* cancel) : fp_(fp) {
    in_.fp = fp;
    in_.cancel = cancel;
    progress_.cancel = cancel;
  }
  ~JpegDecoder() override {
    if (created_) jpeg_destroy_decompress(&cinfo_);
  }

  bool header(uint32_t& w, uint32_t& h, Why& why) override {
    if (std::fseek(fp_, 0, SEEK_SET) != 0) {
      why.set("JPEG: ", "cannot read the file");
      return false;
    }
    err_.why = &why;
    cinfo_.err = jpeg_std_error(&err_.mgr);
    err_.mgr.error_exit = jpegFail;
    err_.mgr.emit_message = jpegMessage;
    if (!create()) return false;
    in_.pub.init_source = jpegSourceInit;
    in_.pub.fill_input_buffer = jpegFill;
    in_.pub.skip_input_data = jpegSkip;
    in_.pub.resync_to_restart = jpeg_resync_to_restart;
    in_.pub.term_source = jpegSourceTerm;
    cinfo_.src = &in_.pub;
    progress_.pub.progress_monitor = jpegProgress;
    cinfo_.progress = &progress_.pub;
    if (!jpegReadHeader(cinfo_, err_)) return false;
    w = cinfo_.image_width;
    h = cinfo_.image_height;
    return true;
  }

  // Huffman coding spends at least one bit on every 8 x 8 block of the
  // first scan of a component; only arithmetic coding can spend less.
  bool plausible(uint64_t fileBytes, uint32_t w, uint32_t h, Why& why) override {
    if (cinfo_.arith_code) return true;
    uint64_t fewest = UINT64_MAX;
    for (int c = 0; c < cinfo_.num_components; ++c) {
      const jpeg_component_info& ci = cinfo_.comp_info[c];
      const uint64_t blocks = uint64_t(ci.width_in_blocks) * ci.height_in_blocks;
      if (blocks < fewest) fewest = blocks;
    }
    if (fewest != UINT64_MAX && fileBytes < fewest / 8) {
      tooSmall(why, "JPEG: ", fileBytes, w, h);
      return false;
    }
    return true;
  }

  bool decode(unsigned char* dst, size_t /*room*/, uint32_t w, uint32_t h, Why& why) override {
    err_.why = &why;
    // A sequential file reads each block once; a progressive one as often
    // as its scans visit it, within the bound on visits.
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo_.num_components; ++c)
      blocks +=
          uint64_t(cinfo_.comp_info[c].width_in_blocks) * cinfo_.comp_info[c].height_in_blocks;
    const uint64_t passes = cinfo_.progressive_mode ? ZO_maxJpegBlockPasses : 1;
    progress_.visitLimit = passes * blocks;
    in_.w = w;
    in_.h = h;
    in_.takeLimit = in_.taken + kJpegHeaderTake + passes * blocks * kJpegBlockBytes;
    return jpegReadPixels(cinfo_, err_, dst, w, h);
  }

 private:
  bool create() {
    if (setjmp(err_.jump)) return false;
    jpeg_create_decompress(&cinfo_);
    created_ = true;
    return true;
  }

  FILE* fp_;
  JpegError err_{};
  JpegInput in_{};
  JpegProgress progress_{};
  jpeg_decompress_struct cinfo_{};
  bool created_ = false;
};

}  // namespace

bool isJpeg(const unsigned char* bytes, size_t n) {
  return n >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

std::unique_ptr<Decoder> jpegDecoder(FILE* fp, const std::atomic<bool>* cancel) {
  return std::unique_ptr<Decoder>(new (std::nothrow) JpegDecoder(fp, cancel));
}

}  // namespace zoload
