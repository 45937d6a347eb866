#include "probe.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/monitor/readers.h"

namespace vesk::smcprobe {

namespace {
// Compact, non-ASCII written as is; the fan reader looks for "ok":true
// without white space.
Reply emit(bool ok, nlohmann::json fields) {
  fields["ok"] = ok;
  Reply reply;
  try {
    reply.line = fields.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    reply.line.clear();
  }
  reply.exitStatus = ok ? 0 : 1;
  return reply;
}
}  // namespace

Reply probe(const std::string& root) {
  const auto speeds = platform::monitor::readFanSpeeds(root);
  if (speeds.count == 0) {
    // No fan sensor at all: the machine has none (or none it exposes).
    return emit(false, {{"error", "无风扇传感器"}, {"fans", 0}});
  }
  double rpm = 0;
  for (const double speed : speeds.rpm) {
    if (speed > 0) rpm = std::max(rpm, speed);
  }
  return emit(true, {{"fans", speeds.count}, {"rpm", rpm}});
}

}  // namespace vesk::smcprobe
