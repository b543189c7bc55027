// cvMatch.cpp - matchTemplate(TM_SQDIFF) over the rasters, wrapped without
// copying.
#include "cvMatch.h"
#include "uchar.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

void cvMatchSearch(const uchar* pat, int wpat, int hpat, size_t patRowBytes, const uchar* tar,
                   int wtar, int htar, std::vector<Vect2D>& out) {
  if (wpat <= 0 || hpat <= 0 || wpat > wtar || hpat > htar) return;
  // On the calling thread only, as every other search: the benchmark
  // counts the CPU time of that thread.
  static const bool oneThread = (cv::setNumThreads(0), true);
  (void)oneThread;
  const cv::Mat t(htar, wtar, CV_8UC3, const_cast<uchar*>(tar));
  const cv::Mat p(hpat, wpat, CV_8UC3, const_cast<uchar*>(pat), patRowBytes);
  cv::Mat score;
  cv::matchTemplate(t, p, score, cv::TM_SQDIFF);
  for (int y = 0; y < score.rows; ++y) {
    const float* row = score.ptr<float>(y);
    for (int x = 0; x < score.cols; ++x)
      if (row[x] == 0.0f) out.push_back(Vect2D(x, y));
  }
}
