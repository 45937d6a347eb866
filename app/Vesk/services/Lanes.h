// Every lane the application runs work on, declared once: its name and how
// many of its jobs may run at once. Code reaches a lane only through these
// names (`Lane::of(lanes::cleanRun)`), so a misspelt lane does not build.
//
// One thread where jobs must keep their order or must not overlap (a run
// that acts on files, a catalogue read once); several where jobs are mostly
// waits on child processes, the disk or the network.
//
// The system monitor's sampling thread is the one thread outside the lanes:
// it lowers its own scheduling priority, which a pooled thread must not.
#ifndef VESK_APP_SERVICES_LANES_H_
#define VESK_APP_SERVICES_LANES_H_

#include "services/Lane.h"

namespace lanes {

inline constexpr LaneSpec cleanScan{"clean.scan", 8};
inline constexpr LaneSpec cleanRun{"clean.run", 1};

inline constexpr LaneSpec aitools{"aitools", 8};

inline constexpr LaneSpec softwareChildren{"software.children", 8};
inline constexpr LaneSpec softwareResidue{"software.residue", 1};
inline constexpr LaneSpec softwareUninstall{"software.uninstall", 1};
inline constexpr LaneSpec softwareLeftovers{"software.leftovers", 1};
inline constexpr LaneSpec softwareIcons{"software.icons", 1};
inline constexpr LaneSpec softwareRunning{"software.running", 1};
// The inventory's reads of entries and sizes, spread by a scan that waits
// for them: its jobs never wait on another job.
inline constexpr LaneSpec softwareInventory{"software.inventory", 8};
// The update feeds: each check overlaps its own fetches; a check started
// while another runs does not wait for it.
inline constexpr LaneSpec softwareFeeds{"software.feeds", 4};

inline constexpr LaneSpec optimizeCatalog{"optimize.catalog", 1};
inline constexpr LaneSpec optimizeRun{"optimize.run", 1};

inline constexpr LaneSpec analyzeList{"analyze.list", 8};
inline constexpr LaneSpec analyzeMeasure{"analyze.measure", 8};
inline constexpr LaneSpec analyzeTrash{"analyze.trash", 1};

inline constexpr LaneSpec statusFan{"status.fan", 1};

inline constexpr LaneSpec settingsHelper{"settings.helper", 1};

}  // namespace lanes

#endif  // VESK_APP_SERVICES_LANES_H_
