#pragma once

#include <utility>
#include <vector>

// Every Opus encoder setting the code under test made since the last call,
// in order, as (request, value) pairs (the test executable links with
// --wrap=opus_encoder_ctl).
std::vector<std::pair<int, int>> takeOpusEncoderSettings();
