// AITools: the measured data of one AI tool. Measuring and cleaning come
// with the AI-tool data feature.
#ifndef VESK_APP_AITOOLS_H_
#define VESK_APP_AITOOLS_H_

#include <QString>

namespace AITools {

// No equality: every assignment of the reports is news.
struct Report {
  QString tool;  // the tool's name
  quint64 cacheBytes = 0;
  quint64 sessionBytes = 0;
  quint64 modelBytes = 0;
  int sessionCount = 0;
  bool readable = false;
};

}  // namespace AITools

#endif  // VESK_APP_AITOOLS_H_
