// The station's counters, slot states, ledger waits and spool in the
// Prometheus text format (version 0.0.4), for GET /metrics.
#pragma once

#include <string>

#include "station/Station.h"

namespace web {

constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";

std::string MetricsText(const station::Snapshot& snapshot);

}  // namespace web
