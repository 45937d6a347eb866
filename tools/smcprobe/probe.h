// probe: the whole work of smcprobe as a function of the sensor tree's root,
// so that tests can run it over a fixture.
#ifndef VESK_TOOLS_SMCPROBE_PROBE_H_
#define VESK_TOOLS_SMCPROBE_PROBE_H_

#include <string>

namespace vesk::smcprobe {

struct Reply {
  std::string line;  // compact JSON, without the line feed
  int exitStatus = 0;
};

// Counts the fan inputs under root/sys/class/hwmon and takes the largest
// speed of the first eight. No fan input at all is the failure reply.
Reply probe(const std::string& root);

}  // namespace vesk::smcprobe

#endif  // VESK_TOOLS_SMCPROBE_PROBE_H_
