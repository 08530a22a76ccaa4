#pragma once

#include <string>

namespace kelvane {

/// A mark that names one job request of this process and no other, on any
/// station: the machine (an id of its own for this program, not the machine
/// id itself), the process, a random number drawn once per process, and a
/// count. It goes with a Print-Job request as its document-name, which a
/// print server keeps as the job's document-name-supplied; the job name stays
/// the label's data. Stations that print as the same user on one queue, even
/// the same data at the same moment, never share one.
std::string newJobToken();

}  // namespace kelvane
