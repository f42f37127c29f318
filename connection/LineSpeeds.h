// The line speeds an adapter's UART and the chip's link can run at.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace connection {

// Ascending: 1200 ... 921600.
const std::vector<uint32_t>& LineSpeeds();
// The order `--data-baud auto` tries them in: the factory speed, then the
// likely one when it is known, then the most common other one.
std::vector<uint32_t> AutoDataBaudOrder(std::optional<uint32_t> likely = std::nullopt);
std::optional<uint32_t> ParseLineSpeed(const std::string& text);
// "1200, 2400, ..., 921600", for messages.
std::string LineSpeedList();

}  // namespace connection
